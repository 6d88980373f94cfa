#include "presentation/platform_services.h"

#include "presentation/theme.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QStandardPaths>
#include <QWindow>

#include <qcorosignal.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

class QtClipboard : public Clipboard {
public:
    void setText(const QString &text) override
    {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
    }
    QString text() const override
    {
        QClipboard *clipboard = QGuiApplication::clipboard();
        return clipboard ? clipboard->text() : QString();
    }
};

class QtUrlLauncher : public UrlLauncher {
public:
    bool open(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

// The window's colours for Qt's widget file dialog, so it is light or dark as the window is.
// (A platform's own dialog follows the desktop instead.)
QPalette dialogPalette()
{
    const Theme &theme = Theme::instance();
    const Theme::Scheme &scheme = theme.dark() ? Theme::darkScheme() : Theme::lightScheme();
    const std::pair<QPalette::ColorRole, Theme::Role> roles[] = {
        {QPalette::Window, Theme::surfaceRole},
        {QPalette::WindowText, Theme::onSurfaceRole},
        {QPalette::Base, Theme::surfaceContainerLowRole},
        {QPalette::AlternateBase, Theme::surfaceContainerRole},
        {QPalette::Text, Theme::onSurfaceRole},
        {QPalette::PlaceholderText, Theme::onSurfaceVariantRole},
        {QPalette::Button, Theme::surfaceContainerHighRole},
        {QPalette::ButtonText, Theme::onSurfaceRole},
        {QPalette::Highlight, Theme::primaryRole},
        {QPalette::HighlightedText, Theme::onPrimaryRole},
        {QPalette::ToolTipBase, Theme::inverseSurfaceRole},
        {QPalette::ToolTipText, Theme::inverseOnSurfaceRole},
        {QPalette::Link, Theme::primaryRole},
    };
    QPalette palette;
    for (const auto &[role, colour] : roles)
        palette.setColor(role, scheme[colour]);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, theme.disabled());
    return palette;
}

// The standard folder where it exists, else the user's home; never the process's working folder.
QString userFolder(QStandardPaths::StandardLocation location)
{
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        return folder;
    return QDir::homePath();
}

// Qt's file dialogs, opened modal without a nested event loop. The dialog is deleted only after
// its answer has been read: deleting it on close would drop the queued "finished" that resumes
// the waiting coroutine, and the dialog would never answer.
class QtFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList extensions) override
    {
        QStringList patterns;
        for (const QString &extension : extensions)
            patterns.append(u"*."_s + extension);
        auto *dialog = create(title, userFolder(QStandardPaths::HomeLocation));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(title + u" ("_s + patterns.join(u' ') + u")"_s);
        co_return co_await run(dialog);
    }

    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) override
    {
        const QString folder = userFolder(QStandardPaths::DownloadLocation);
        auto *dialog = create(title, folder);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->selectFile(QDir(folder).filePath(suggestedName));
        co_return co_await run(dialog);
    }

private:
    static QFileDialog *create(const QString &title, const QString &folder)
    {
        auto *dialog = new QFileDialog(nullptr, title, folder);
        dialog->setObjectName(u"quorvaneFileDialog"_s);
        dialog->setPalette(dialogPalette());
        return dialog;
    }

    static QCoro::Task<std::optional<QString>> run(QFileDialog *dialog)
    {
        QPointer<QFileDialog> guard(dialog);
        // The window the dialog was opened from gets the input focus back when it closes, so the
        // next click there reaches its control instead of only activating the window.
        const QPointer<QWindow> opener = QGuiApplication::focusWindow();
        dialog->open();
        const int result = co_await qCoro(dialog, &QFileDialog::finished);
        if (opener)
            opener->requestActivate();
        if (!guard)
            co_return std::nullopt;
        const QStringList files = dialog->selectedFiles();
        dialog->deleteLater();
        if (result != QDialog::Accepted || files.isEmpty())
            co_return std::nullopt;
        co_return files.constFirst();
    }
};

} // namespace

PlatformServices &PlatformServices::instance()
{
    static PlatformServices services;
    return services;
}

PlatformServices::PlatformServices()
    : _clipboard(std::make_shared<QtClipboard>())
    , _urlLauncher(std::make_shared<QtUrlLauncher>())
    , _fileDialogs(std::make_shared<QtFileDialogs>())
    , _haptics(std::make_shared<Haptics>())
{ }

void PlatformServices::setClipboard(std::shared_ptr<Clipboard> clipboard)
{
    _clipboard = clipboard ? std::move(clipboard) : std::make_shared<QtClipboard>();
}

void PlatformServices::setUrlLauncher(std::shared_ptr<UrlLauncher> launcher)
{
    _urlLauncher = launcher ? std::move(launcher) : std::make_shared<QtUrlLauncher>();
}

void PlatformServices::setFileDialogs(std::shared_ptr<FileDialogs> dialogs)
{
    _fileDialogs = dialogs ? std::move(dialogs) : std::make_shared<QtFileDialogs>();
}

void PlatformServices::setHaptics(std::shared_ptr<Haptics> haptics)
{
    _haptics = haptics ? std::move(haptics) : std::make_shared<Haptics>();
}

} // namespace quorvane
