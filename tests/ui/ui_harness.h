#pragma once
// The real window in a test: the QML shell offscreen, a fake core on the pipe, a temporary home,
// fakes for the clipboard, the URL launcher and the file dialogs, and real mouse and key events.
// One UiHarness stands for one process start of the program.

#include "core/lib_core.h"
#include "presentation/app_window.h"
#include "presentation/platform_services.h"
#include "services/core_config.h"
#include "services/core_reload.h"
#include "support/core_timings.h"
#include "support/fake_core.h"
#include "support/fake_service_manager.h"
#include "support/temp_home.h"

#include <QFileDialog>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace quorvane::test {

class FakeClipboard : public Clipboard {
public:
    void setText(const QString &text) override { contents = text; }
    QString text() const override { return contents; }
    QString contents;
};

class FakeUrlLauncher : public UrlLauncher {
public:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// Answers each dialog with the next queued answer (nothing: cancelled).
class FakeFileDialogs : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList extensions) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) override;
    QList<std::optional<QString>> answers;
    QStringList lastExtensions;
    QString lastSuggestedName;
    int opened = 0;
};

struct UiOptions {
    // The core's answers before start; the defaults are a core that reports "initialized" with
    // no modes and no groups.
    QString coreState = QStringLiteral("initialized");
    QStringList deviceLocales {QStringLiteral("en_US")};
    QSize windowSize = AppWindow::defaultSize;
    // The controller's waits: short for the fake core (a busy machine can miss a 60 ms heartbeat);
    // a real core wants the production ones.
    LibCoreTimings coreTimings = fastCoreTimings();
};

// The real file dialog on screen (Qt's widget dialog), or null.
QFileDialog *shownFileDialog();
// Types `name` into the shown file dialog's name field and presses Return, as a user would.
void typeIntoFileDialog(QFileDialog *dialog, const QString &name);
// Presses `key` in the shown file dialog (Escape cancels it).
void pressInFileDialog(QFileDialog *dialog, Qt::Key key);

// The first item named `name` below `item` (visible or not), or null.
QQuickItem *descendantNamed(QQuickItem *item, const QString &name);

class UiHarness {
public:
    explicit UiHarness(UiOptions options = {});
    ~UiHarness();
    UiHarness(const UiHarness &) = delete;
    UiHarness &operator=(const UiHarness &) = delete;

    // Runs the entry with `arguments` until it has started its last step, then lets the window
    // lay itself out.
    void start(const QStringList &arguments = {});
    // Starts the entry without waiting for it; startedUp() tells when it has ended.
    void startInBackground(const QStringList &arguments = {});
    bool startedUp() const { return _startedUp; }

    QQuickWindow *window() const;
    FakeCore &core() { return *_core; }
    // Whether starting the core (through the service manager) fails from now on.
    void setCoreStartFails(bool fails) { _coreStartFails = fails; }
    LibCore &lib() { return *_lib; }
    // The service manager the controller made (null before start).
    FakeServiceManager *serviceManager() { return _manager; }
    TempHome &home() { return _home; }
    QString supportDir() const;
    FakeClipboard &clipboard() { return *_clipboard; }
    FakeUrlLauncher &urlLauncher() { return *_urlLauncher; }
    FakeFileDialogs &fileDialogs() { return *_fileDialogs; }

    // The visible item with this object name (popups included), or null.
    QQuickItem *find(const QString &objectName) const;
    // Every visible item with this object name.
    QList<QQuickItem *> findAll(const QString &objectName) const;
    // The visible item whose "text" property is `text` (a tooltip, a label without a name), or null.
    QQuickItem *findText(const QString &text) const;
    // The text of a visible item's "text" property.
    QString textOf(const QString &objectName) const;

    // Real mouse events at the item's centre (or at `offset` inside it).
    void click(QQuickItem *item, std::optional<QPointF> offset = std::nullopt);
    void click(const QString &objectName);
    void doubleClick(QQuickItem *item);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    // Spins the event loop until `condition` holds; false on timeout.
    bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Lets pending events, bindings and animations settle.
    void settle(std::chrono::milliseconds duration = std::chrono::milliseconds(50));
    void resize(QSize size);
    QImage grab();

private:
    TempHome _home;
    std::unique_ptr<FakeCore> _core;
    FakeServiceManager *_manager = nullptr;
    std::unique_ptr<LibCore> _lib;
    std::unique_ptr<CoreConfig> _coreConfig;
    std::unique_ptr<CoreReload> _reload;
    std::shared_ptr<FakeClipboard> _clipboard;
    std::shared_ptr<FakeUrlLauncher> _urlLauncher;
    std::shared_ptr<FakeFileDialogs> _fileDialogs;
    UiOptions _options;
    bool _startedUp = false;
    bool _coreStartFails = false;
};

} // namespace quorvane::test
