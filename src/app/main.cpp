// The entry of the app logic and the start-up sequence (see app_main.h).
#include "app_main.h"

#include "core/lib_core.h"
#include "data/local/core_config_storage.h"
#include "data/local/home_files.h"
#include "i18n/locale_settings.h"
#include "i18n/relative_time.h"
#include "services/app_config.h"
#include "services/autostart.h"
#include "services/core_config.h"
#include "services/core_reload.h"
#include "services/migration.h"
#include "services/startup_checks.h"
#include "utils/async.h"
#include "utils/constants.h"
#include "utils/errors.h"
#include "utils/log_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <exception>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quorvane {

namespace {

StartupFlags &flagsValue()
{
    static StartupFlags flags;
    return flags;
}

QStringList &argumentsValue()
{
    static QStringList arguments;
    return arguments;
}

AppShellSeams &seamsValue()
{
    static AppShellSeams seams;
    return seams;
}

// Whether this start has run the stages after the core controller (settings, hook, selection
// watch). The settings may have been loaded by a screen without them.
bool &startupCompleted()
{
    static bool completed = false;
    return completed;
}

QString coreState()
{
    return LibCore::instance().state.peek();
}

QString elapsedText(const QElapsedTimer &stopwatch)
{
    return QString::number(stopwatch.elapsed()) + u"ms"_s;
}

bool tunPreferred()
{
    return appConfig().tunIf.peek() == true;
}

// The controller's hook after a new core process came up: the selected profile runs again with
// the preferred capture mode.
QCoro::Task<> reactivateSelectedProfile()
{
    if (!appConfig().selectedFile.peek().has_value())
        co_return;
    CoreConfig::instance().ensureProxyMode(tunPreferred());
    const bool activated = co_await CoreReload::instance().asyncProfile();
    if (!activated)
        _logStartup(u"[startup] profile reactivation after a core restart failed"_s);
}

QCoro::Task<> connectCapture(bool tun)
{
    if (tun)
        co_await CoreConfig::instance().toggleTun(true);
    else
        co_await CoreConfig::instance().toggleSystemProxy(true);
}

} // namespace

StartupFlags parseStartupFlags(const QStringList &arguments)
{
    StartupFlags flags;
    flags.autoStartFromArgs = arguments.contains(u"--autostart"_s, Qt::CaseSensitive);
    flags.enableAutostartRequested = arguments.contains(u"--enable-autostart"_s, Qt::CaseSensitive);
    return flags;
}

const QStringList &launchArguments()
{
    return argumentsValue();
}

const StartupFlags &startupFlags()
{
    return flagsValue();
}

void setStartupFlags(StartupFlags flags)
{
    flagsValue() = flags;
}

void setAppShellSeams(AppShellSeams seams)
{
    seamsValue() = std::move(seams);
}

const AppShellSeams &appShellSeams()
{
    return seamsValue();
}

QString defaultApplicationSupportDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (path.isEmpty())
        path = QDir::home().filePath(u".quorvane"_s);
    return path;
}

void _logStartup(const QString &message)
{
    writeLog(message, u"startup"_s, LogLevel::info);
}

QCoro::Task<> _initApp()
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    AppConfig &config = appConfig();
    LibCore &lib = LibCore::instance();

    // 1-3: the core controller; without it nothing else can work.
    try {
        co_await lib.init();
    } catch (...) {
        const QString error = errorText(std::current_exception());
        _logStartup(u"[startup] LibCore.init failed: "_s + error);
        config.initError.set(t().core.connectionFailed(error));
    }
    _logStartup(u"[startup] LibCore.init: "_s + elapsedText(stopwatch) + u" state="_s + coreState());
    if (config.initError.peek().has_value()) {
        config.appReady.set(true);
        co_return;
    }
    co_await _completeStartup(stopwatch);
}

QCoro::Task<> _completeStartup(QElapsedTimer stopwatch)
{
    startupCompleted() = true;
    AppConfig &config = appConfig();
    LibCore &lib = LibCore::instance();

    // 4-5: core initialisation, bounded; start-up goes on whatever happens.
    try {
        co_await withTimeout(lib.initCore(Constants::homeDir()), 10s, u"initCore"_s);
    } catch (const TimeoutException &) {
        config.initError.set(t().core.initTimeout);
    } catch (...) {
        config.initError.set(t().core.initFailed(errorText(std::current_exception())));
    }
    _logStartup(u"[startup] initCore: "_s + elapsedText(stopwatch) + u" state="_s + coreState());

    // 6-8: files and settings.
    co_await migrateLegacy();
    _logStartup(u"[startup] migrateLegacy: "_s + elapsedText(stopwatch));
    co_await CoreConfig::instance().initCoreConfig();
    _logStartup(u"[startup] initCoreConfig: "_s + elapsedText(stopwatch));
    initAppConfig();
    _logStartup(u"[startup] initAppConfig: "_s + elapsedText(stopwatch));

    // 9: launch at login, when asked for on the command line.
    if (startupFlags().enableAutostartRequested) {
        bool registered = false;
        try {
            co_await autostart::setAutoStart(true);
            registered = true;
        } catch (...) {
            _logStartup(u"[startup] enable-autostart failed: "_s + errorText(std::current_exception()));
        }
        if (registered)
            config.autoStart.set(true);
    }

    // 10-11: a core that already runs gets the preferred capture mode; every new core process
    // gets the selected profile again.
    _logStartup(u"[startup] desktop state after syncKernelState: "_s + coreState());
    if (coreState() == u"running"_s)
        CoreConfig::instance().ensureProxyMode(tunPreferred());
    lib.onProcessReady = reactivateSelectedProfile;

    // 12: launched at login with a profile: connect by itself.
    if (startupFlags().autoStartFromArgs && config.selectedFile.peek().has_value()) {
        try {
            co_await connectCapture(tunPreferred());
        } catch (...) {
            writeLog(
                u"开机自启连接代理失败: "_s + errorText(std::current_exception()), u"autostart"_s, LogLevel::error);
        }
    }

    // 13-16: the selection watch activates the selected profile.
    CoreReload::instance().startWatchingSelectedFile();
    const std::optional<QString> selected = config.selectedFile.peek();
    _logStartup(u"[startup] startWatchingSelectedFile: "_s + elapsedText(stopwatch) + u" file="_s
        + selected.value_or(u"null"_s) + u" state="_s + coreState());
    if (!selected.has_value() && coreState() == u"created"_s)
        lib.state.set(u"initialized"_s);
    _logStartup(u"[startup] done: "_s + elapsedText(stopwatch) + u" finalState="_s + coreState());
}

QCoro::Task<> reconnectCore()
{
    // Only one reconnect completes the start-up; a second one meanwhile only restarts the core.
    static bool completing = false;
    co_await LibCore::instance().restart();
    if (startupCompleted() || completing)
        co_return;
    completing = true;
    QElapsedTimer stopwatch;
    stopwatch.start();
    std::exception_ptr failure;
    try {
        // The failed start never got as far as opening the log file.
        if (!LogFileWriter::global())
            co_await LogFileWriter::init(Constants::homeDir() + u"/quorvane.log"_s);
        co_await _completeStartup(stopwatch);
    } catch (...) {
        failure = std::current_exception();
    }
    completing = false;
    if (failure) {
        const QString error = errorText(failure);
        _logStartup(u"[startup] completing start-up after a reconnect failed: "_s + error);
        appConfig().initError.set(error);
    }
}

QCoro::Task<> quorvaneAppMain(QStringList arguments)
{
    const AppShellSeams &seams = appShellSeams();
    startupCompleted() = false;
    argumentsValue() = arguments;
    setStartupFlags(parseStartupFlags(arguments));
    Defaults::init();
    LocaleSettings::instance().useDeviceLocale();
    appConfig().switchLanguage = [](const QString &code) { LocaleSettings::instance().setLocaleRaw(code); };

    if (seams.prepareWindow)
        co_await seams.prepareWindow(startupFlags().autoStartFromArgs);
    registerChineseRelativeTime();
    const QString home = seams.applicationSupportDirectory ? seams.applicationSupportDirectory()
                                                           : defaultApplicationSupportDirectory();
    Constants::setHomeDir(home);
    prepareHomeDirectory(home);
    CoreConfigStorage::createDefault();
    if (seams.startUi)
        seams.startUi();
    if (seams.initTray)
        co_await seams.initTray();
    if (seams.registerWindowListener)
        seams.registerWindowListener();

    std::exception_ptr failure;
    try {
        co_await _initApp();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // No portable stack trace exists for a C++ exception: the line names its type instead.
        const QString error = errorText(failure);
        _logStartup(u"[startup] _initApp failed: "_s + error + u"\n"_s + errorTypeName(failure));
        if (!appConfig().initError.peek().has_value())
            appConfig().initError.set(error);
    }

    appConfig().appReady.set(true);
    LibCore::instance().startHeartbeat();
    runStartupChecks();
    if (seams.initDeepLinks)
        seams.initDeepLinks();
}

} // namespace quorvane
