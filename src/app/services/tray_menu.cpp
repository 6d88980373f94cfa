#include "services/tray_menu.h"

#include "core/lib_core.h"
#include "engine/engine_host.h"
#include "i18n/locale_settings.h"
#include "i18n/translations.h"
#include "presentation/app_exit.h"
#include "presentation/dialog_host.h"
#include "presentation/window_manager.h"
#include "reactive/effect.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "services/desktop_tray.h"
#include "utils/errors.h"
#include "utils/format.h"
#include "utils/log_file.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>

#include <memory>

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
    co_await DialogHost::instance().showErrorDialog(std::move(text));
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
        DialogHost &dialogs = DialogHost::instance();
        if (dialogs.hasContext())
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
    std::unique_ptr<reactive::Effect> noTrayNotice;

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

// Where the desktop shows no tray the window is reached by starting the program again; the log
// says so once, when the log writer exists (after start-up).
std::unique_ptr<reactive::Effect> noticeMissingTray()
{
    auto logged = std::make_shared<bool>(false);
    return std::make_unique<reactive::Effect>([logged] {
        if (*logged || !appConfig().appReady.get() || QSystemTrayIcon::isSystemTrayAvailable())
            return;
        *logged = true;
        writeLog(
            u"no system tray is available: start Quorvane again to show its window"_s, u"tray"_s, LogLevel::warning);
    });
}

} // namespace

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
    // The menu's effects read the app's state: they end with the event loop, while it all lives.
    static const QMetaObject::Connection teardown
        = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { shutdownTray(); });
    (void)teardown;
    co_await tray.setIcon();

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
    service->noTrayNotice = noticeMissingTray();
    serviceValue() = std::move(service);
}

QCoro::Task<> initTrayOnHost(engine::EngineHost *host)
{
    if (!host)
        co_return;
    try {
        co_await initTray(host->appMessenger());
    } catch (...) {
        // Without an icon the program still starts: it stays reachable by starting it again.
        const QString error = errorText(std::current_exception());
        qWarning("the tray icon could not be set up: %s", qPrintable(error));
        writeLog(u"initTray failed: "_s + error, u"tray"_s, LogLevel::error);
    }
}

void shutdownTray()
{
    serviceValue().reset();
}

} // namespace quorvane
