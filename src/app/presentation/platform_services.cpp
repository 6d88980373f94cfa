#include "presentation/platform_services.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QPointer>

#include <qcorosignal.h>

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

// Qt's file dialogs, opened window-modal without a nested event loop.
class QtFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList extensions) override
    {
        QStringList patterns;
        for (const QString &extension : extensions)
            patterns.append(u"*."_s + extension);
        auto *dialog = new QFileDialog(nullptr, title);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setNameFilter(title + u" ("_s + patterns.join(u' ') + u")"_s);
        co_return co_await run(dialog);
    }

    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) override
    {
        auto *dialog = new QFileDialog(nullptr, title);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->selectFile(suggestedName);
        co_return co_await run(dialog);
    }

private:
    static QCoro::Task<std::optional<QString>> run(QFileDialog *dialog)
    {
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QFileDialog> guard(dialog);
        dialog->open();
        const int result = co_await qCoro(dialog, &QFileDialog::finished);
        if (!guard || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            co_return std::nullopt;
        co_return dialog->selectedFiles().constFirst();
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
