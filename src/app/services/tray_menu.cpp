#include "services/tray_menu.h"

#include "core/lib_core.h"
#include "engine/engine_host.h"
#include "i18n/locale_settings.h"
#include "i18n/translations.h"
#include "reactive/effect.h"
#include "services/app_config.h"
#include "services/app_exit.h"
#include "services/core_config.h"
#include "services/desktop_tray.h"
#include "services/shell_presenter.h"
#include "services/tray_availability.h"
#include "services/window_manager.h"
#include "utils/errors.h"
#include "utils/format.h"
#include "utils/log_file.h"

#include <QCoreApplication>

#include <memory>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

DesktopTray *client()
{
    return DesktopTray::existing();
}

// Background work of the tray catches and logs its own failures.
QCoro::Task<> logFailures(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        writeLog(what + u" failed: "_s + errorText(std::current_exception()), u"tray"_s, LogLevel::warning);
    }
}

QCoro::Task<> rebuildWithCurrentState()
{
    const LibCore &lib = LibCore::instance();
    co_await _rebuildMenu(_proxyEnabled(), lib.availableModes.peek(), lib.mode.peek());
}

QCoro::Task<> showErrorInDialog(QString text)
{
    if (ShellPresenter *shell = shellPresenter())
        co_await shell->showErrorDialog(std::move(text));
}

QCoro::Task<> toggleProxy(bool on)
{
    std::exception_ptr failure;
    try {
        if (appConfig().tunIf.peek().value_or(false))
            co_await CoreConfig::instance().toggleTun(on);
        else
            co_await CoreConfig::instance().toggleSystemProxy(on);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const ShellPresenter *shell = shellPresenter();
        if (shell && shell->hasContext())
            logFailures(showErrorInDialog(errorText(failure)), u"the error dialog"_s);
        else
            writeLog(u"proxy switch failed: "_s + errorText(failure), u"tray"_s, LogLevel::warning);
    }
    // The check mark shows the real state, whatever happened.
    co_await rebuildWithCurrentState();
}

class TrayHandler : public DesktopTrayListener {
public:
    void onTrayIconMouseDown() override
    {
        if (WindowManager *window = windowManager())
            window->show();
    }

    void onTrayIconRightMouseDown() override
    {
        if (DesktopTray *tray = client())
            logFailures(tray->popUpContextMenu(), u"popUpContextMenu"_s);
    }

    void onTrayMenuItemClick(const TrayMenuItem &item) override
    {
        const QString key = item.key.value_or(QString());
        if (key == u"show"_s) {
            if (WindowManager *window = windowManager())
                window->show();
        } else if (key == u"proxy"_s) {
            logFailures(toggleProxy(!item.checked.value_or(false)), u"proxy switch"_s);
        } else if (key == u"exit"_s) {
            logFailures(exitProgram(), u"exit"_s);
        } else {
            logFailures(CoreConfig::instance().changeModeStr(key), u"mode change"_s);
        }
    }
};

struct TrayService {
    TrayHandler handler;
    std::unique_ptr<reactive::Effect> stateEffect;
    std::unique_ptr<reactive::Effect> languageEffect;
    std::unique_ptr<reactive::Effect> startupNotices;
    std::unique_ptr<reactive::Effect> followTray;

    ~TrayService()
    {
        if (DesktopTray *tray = client())
            tray->removeListener(&handler);
    }
};

std::unique_ptr<TrayService> &serviceValue()
{
    static std::unique_ptr<TrayService> service;
    return service;
}

// What the tray knows of its icon: whether the plug-in shows it, why it could not at start-up
// (kept until the log writer exists), and whether the user was told that × minimises.
struct IconState {
    bool shown = false;
    std::optional<QString> startupFailure;
    bool toldMinimised = false;
};

IconState &iconState()
{
    static IconState state;
    return state;
}

void logTray(const QString &message, LogLevel level)
{
    writeLog(message, u"tray"_s, level);
}

QCoro::Task<> setIconRecorded(DesktopTray &tray)
{
    try {
        co_await tray.setIcon();
    } catch (...) {
        iconState().shown = false;
        throw;
    }
    iconState().shown = true;
}

// Lines for the log about the tray at start-up, written once the log writer exists (the tray is
// set up before it): an icon that failed, and a desktop without a tray.
std::unique_ptr<reactive::Effect> noticeStartupState()
{
    auto logged = std::make_shared<bool>(false);
    return std::make_unique<reactive::Effect>([logged] {
        if (*logged || !appConfig().appReady.get() || !LogFileWriter::global())
            return;
        *logged = true;
        if (const std::optional<QString> failure = std::exchange(iconState().startupFailure, std::nullopt))
            logTray(u"initTray failed: "_s + *failure, LogLevel::error);
        if (!trayAvailable().peek())
            logTray(u"no system tray is available: the window's close button minimises it"_s, LogLevel::warning);
    });
}

void showHiddenWindow()
{
    if (WindowManager *window = windowManager(); window && !window->isVisible())
        window->show();
}

// A tray that comes up later gets the icon again (the plug-in makes it anew for that tray); a tray
// that goes away while the window is hidden gives the window back.
std::unique_ptr<reactive::Effect> followTrayAvailability()
{
    auto previous = std::make_shared<bool>(trayAvailable().peek());
    return std::make_unique<reactive::Effect>([previous] {
        const bool available = trayAvailable().get();
        if (available == std::exchange(*previous, available))
            return;
        if (!available) {
            logTray(u"the system tray went away"_s, LogLevel::warning);
            showHiddenWindow();
            return;
        }
        logTray(u"a system tray appeared: setting the icon again"_s, LogLevel::info);
        if (DesktopTray *tray = client())
            logFailures(setIconRecorded(*tray), u"setIcon"_s);
    });
}

} // namespace

bool trayReachable()
{
    return iconState().shown && trayAvailable().peek();
}

void closeToTray()
{
    WindowManager *window = windowManager();
    if (!window)
        return;
    if (trayReachable()) {
        window->hide();
        return;
    }
    // Hidden without a tray, the window could only come back by starting the program again.
    window->minimize();
    if (std::exchange(iconState().toldMinimised, true))
        return;
    logTray(u"no tray icon to bring the window back: the window was minimised instead of hidden"_s, LogLevel::info);
    if (ShellPresenter *shell = shellPresenter())
        shell->showMessage(t().tray.minimisedNoTray);
}

bool _proxyEnabled()
{
    return CoreConfig::instance().captureOn();
}

QCoro::Task<> _rebuildMenu(bool proxyEnabled, QStringList modes, QString mode)
{
    // Read before the first wait, so an effect that starts a rebuild also follows these values.
    const bool ready = appConfig().appReady.get();
    const bool tun = appConfig().tunIf.get().value_or(false);
    const Translations &texts = t();

    TrayMenu menu;
    menu.items.append(TrayMenuItem(TrayMenuItemType::normal, texts.tray.showWindow, u"show"_s));
    if (ready) {
        menu.items.append(TrayMenuItem::separator());
        menu.items.append(TrayMenuItem(
            TrayMenuItemType::checkbox, tun ? texts.tray.tunMode : texts.tray.systemProxy, u"proxy"_s, proxyEnabled));
        if (!modes.isEmpty()) {
            menu.items.append(TrayMenuItem::separator());
            for (const QString &name : modes)
                menu.items.append(TrayMenuItem(TrayMenuItemType::checkbox, modeLabel(name), name, name == mode));
        }
    }
    menu.items.append(TrayMenuItem::separator());
    menu.items.append(TrayMenuItem(TrayMenuItemType::normal, texts.tray.exit, u"exit"_s));

    DesktopTray *tray = client();
    if (!tray)
        co_return;
    co_await tray->setContextMenu(std::move(menu));
}

QCoro::Task<> initTray(engine::BinaryMessenger &messenger)
{
    // The client is made before the service is first touched: static objects go in reverse
    // order, so a service still held at the process's end removes its listener from a live client.
    DesktopTray &tray = DesktopTray::instance(messenger);
    shutdownTray();
    iconState() = {};
    // The menu's effects read the app's state: they end with the event loop, while it all lives.
    static const QMetaObject::Connection teardown
        = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { shutdownTray(); });
    (void)teardown;
    watchTrayAvailability();

    // The listener and the menu come first, so a tray that appears after a failed icon finds them.
    auto service = std::make_unique<TrayService>();
    tray.addListener(&service->handler);
    service->stateEffect = std::make_unique<reactive::Effect>([] {
        const LibCore &lib = LibCore::instance();
        const bool enabled = _proxyEnabled();
        logFailures(_rebuildMenu(enabled, lib.availableModes.get(), lib.mode.get()), u"menu rebuild"_s);
    });
    service->languageEffect = std::make_unique<reactive::Effect>([] {
        (void)appConfig().localeVersion.get();
        // The catalogue's own language as well: the menu follows it whichever is set first.
        (void)LocaleSettings::instance().locale().get();
        const LibCore &lib = LibCore::instance();
        const bool enabled = _proxyEnabled();
        logFailures(_rebuildMenu(enabled, lib.availableModes.peek(), lib.mode.peek()), u"menu rebuild"_s);
    });
    service->startupNotices = noticeStartupState();
    service->followTray = followTrayAvailability();
    serviceValue() = std::move(service);
    co_await setIconRecorded(tray);
}

QCoro::Task<> initTrayOnHost(engine::EngineHost *host)
{
    if (!host)
        co_return;
    try {
        co_await initTray(host->appMessenger());
    } catch (...) {
        // Without an icon the program still starts. The log writer does not exist yet: the
        // failure is written once it does.
        const QString error = errorText(std::current_exception());
        qWarning("the tray icon could not be set up: %s", qPrintable(error));
        iconState().startupFailure = error;
    }
    // A start at login leaves the window hidden for the tray: without one, it is shown.
    if (!trayReachable())
        showHiddenWindow();
}

void shutdownTray()
{
    serviceValue().reset();
}

} // namespace quorvane
