#include "services/core_config.h"

#include "core/lib_core.h"
#include "data/local/core_config_storage.h"
#include "i18n/locale_settings.h"
#include "i18n/translations.h"
#include "services/app_config.h"
#include "services/core_reload.h"
#include "utils/errors.h"
#include "utils/log_file.h"

#include <array>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {
const QString coreConfigTag = u"core_config"_s;
const QString tunTag = u"tun"_s;

CoreConfig *installedInstance = nullptr;

void setLogLevel(LogLevel level)
{
    if (const auto writer = LogFileWriter::global())
        writer->setMinLevel(level);
}

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// The text form of an edit's argument: "null" where it was left out.
template <typename T, typename F> QString argText(const std::optional<T> &value, F &&form)
{
    return value ? form(*value) : u"null"_s;
}

QString coreState()
{
    return LibCore::instance().state.peek();
}

// What went wrong and what the user can do about it: where the service manager knows a command
// that prepares TUN mode by hand (Linux: polkit, pkexec or systemd may be missing), that command,
// with what to do around it when it runs the core itself; elsewhere the declined prompt can
// simply be answered again.
QString elevationFailedText()
{
    ServiceManager *manager = LibCore::instance().serviceManager();
    const QString command = manager ? manager->manualSetupCommand() : QString();
    if (command.isEmpty())
        return t().core.elevationFailed;
    return manager->manualSetupStartsCore() ? t().core.elevationFailedRunCore(command)
                                            : t().core.elevationFailedRun(command);
}
} // namespace

CoreConfig::CoreConfig(CoreConfigTiming timing)
    : _timing(timing)
{
    _reloadTimer.setSingleShot(true);
    QObject::connect(&_reloadTimer, &QTimer::timeout, [this] {
        _saveToDisk();
        writeLog(u"_scheduleReload: firing asyncProfile (tun="_s + boolText(coreConfig.peek().tunEnabled()) + u")"_s,
            tunTag, LogLevel::info);
        CoreReload::instance().asyncProfile();
    });
}

CoreConfig::~CoreConfig() = default;

CoreConfig &CoreConfig::instance()
{
    if (installedInstance != nullptr)
        return *installedInstance;
    // Never destroyed: its timer must not outlive the event loop's teardown.
    static CoreConfig *const processWide = new CoreConfig();
    return *processWide;
}

void CoreConfig::useInstance(CoreConfig *config)
{
    installedInstance = config;
}

bool CoreConfig::captureOn() const
{
    const SingboxConfig &config = coreConfig.get();
    if (appConfig().tunIf.get().value_or(false))
        return config.tunEnabled();
    return config.systemProxy.value_or(false);
}

void CoreConfig::loadStored()
{
    if (_storedRead)
        return;
    _storedRead = true;
    if (CoreConfigStorage::exists()) {
        const SingboxConfig loaded = CoreConfigStorage::load();
        _updateConfig([&loaded](const SingboxConfig &) { return loaded; });
    }
    setLogLevel(coreConfig.peek().logLevel.value_or(LogLevel::info));
    storedLoaded.set(true);
}

QCoro::Task<> CoreConfig::initCoreConfig()
{
    loadStored();
    if (_reloadWatch)
        co_return;
    // Its first run only subscribes: the settings may already be loaded with a profile selected
    // (the settings page loads them itself), and that is no change to reload for.
    _reloadWatch = std::make_unique<reactive::Effect>([this, first = true]() mutable {
        (void)coreConfig.get();
        (void)appConfig().tunStack.get();
        if (std::exchange(first, false))
            return;
        if (std::exchange(_skipReload, false))
            return;
        // The stored settings being loaded at start are no change: a core found running keeps
        // running without a restart.
        if (appConfig().loadingStoredValues())
            return;
        reactive::untracked([this] { _scheduleReload(); });
    });
    co_return;
}

void CoreConfig::_updateConfig(const std::function<SingboxConfig(const SingboxConfig &)> &change)
{
    _skipReload = true;
    SingboxConfig next = change(coreConfig.peek());
    coreConfig.set(std::move(next));
    // Without a watch nothing cleared the flag; it must not swallow a later edit's reload.
    _skipReload = false;
    _saveToDisk();
}

void CoreConfig::_saveToDisk()
{
    // A file not read yet holds the user's settings, not the defaults in memory.
    if (!_storedRead && CoreConfigStorage::exists()) {
        writeLog(u"config.json not saved: it has not been read yet"_s, coreConfigTag, LogLevel::warning);
        return;
    }
    // Neither capture mode is ever stored as on: each start decides them anew.
    SingboxConfig stored = coreConfig.peek();
    stored.tun = TunConfig {.enable = false};
    stored.systemProxy = false;
    try {
        CoreConfigStorage::save(stored);
    } catch (...) {
        writeLog(
            u"save core config failed: "_s + errorText(std::current_exception()), coreConfigTag, LogLevel::warning);
    }
}

void CoreConfig::_scheduleReload()
{
    const std::optional<QString> selection = appConfig().selectedFile.peek();
    if (!selection)
        return;
    writeLog(u"_scheduleReload: scheduled (file="_s + *selection + u", tun="_s
            + boolText(coreConfig.peek().tunEnabled()) + u", state="_s + coreState() + u")"_s,
        tunTag, LogLevel::info);
    _reloadTimer.start(_timing.reloadDelay);
}

void CoreConfig::updateCoreConfig(const SingboxConfig &changes)
{
    const auto number = [](std::int64_t value) { return QString::number(value); };
    const auto text = [](const QString &value) { return value; };
    const auto mode = [](Mode value) { return textForm(value); };
    const auto level = [](LogLevel value) { return textForm(value); };
    writeLog(u"updateCoreConfig: port="_s + argText(changes.mixedPort, number) + u" allowLan="_s
            + argText(changes.allowLan, boolText) + u" mode="_s + argText(changes.mode, mode) + u" logLevel="_s
            + argText(changes.logLevel, level) + u" ipv6="_s + argText(changes.ipv6, boolText) + u" api="_s
            + argText(changes.externalController, boolText) + u" apiAddr="_s
            + argText(changes.externalControllerAddr, text) + u" portEnabled="_s
            + argText(changes.portEnabled, boolText) + u" systemProxy="_s + argText(changes.systemProxy, boolText),
        coreConfigTag, LogLevel::info);
    SingboxConfig edit = changes;
    edit.tun.reset();
    // Assigned directly so the reload watch schedules a debounced reload.
    coreConfig.set(coreConfig.peek().copyWith(edit));
    if (changes.logLevel)
        setLogLevel(*changes.logLevel);
    _saveToDisk();
}

QCoro::Task<> CoreConfig::_runCaptureSwitch(std::function<QCoro::Task<>()> action)
{
    // A second tap (home page or tray) while the first switch is still under way would only start
    // another elevation or activation behind it.
    if (captureSwitch.peek() != CaptureSwitchStep::idle) {
        writeLog(u"a capture switch is already under way; this one is ignored"_s, coreConfigTag, LogLevel::info);
        co_return;
    }
    captureSwitch.set(CaptureSwitchStep::switching);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    captureSwitch.set(CaptureSwitchStep::idle);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> CoreConfig::toggleSystemProxy(bool on)
{
    co_await _runCaptureSwitch([this, on]() -> QCoro::Task<> {
        if (on)
            co_await enableSystemProxy();
        else
            co_await disableSystemProxy();
    });
}

QCoro::Task<> CoreConfig::enableSystemProxy()
{
    _updateConfig([](const SingboxConfig &current) {
        SingboxConfig next = current;
        next.systemProxy = true;
        next.tun = TunConfig {.enable = false};
        return next;
    });
    co_await CoreReload::instance().asyncProfile();
}

QCoro::Task<> CoreConfig::disableSystemProxy()
{
    _updateConfig([](const SingboxConfig &current) {
        SingboxConfig next = current;
        next.systemProxy = false;
        return next;
    });
    co_await CoreReload::instance().asyncProfile();
}

QCoro::Task<> CoreConfig::toggleTun(bool on)
{
    co_await _runCaptureSwitch([this, on]() -> QCoro::Task<> {
        if (on)
            co_await enableTun();
        else
            co_await disableTun();
    });
}

QCoro::Task<> CoreConfig::enableTun()
{
    co_await _enableTunDesktop();
}

QCoro::Task<> CoreConfig::disableTun()
{
    co_await _disableTunDesktop();
}

void CoreConfig::_applyTunConfig(bool on)
{
    _updateConfig([on](const SingboxConfig &current) {
        SingboxConfig next = current;
        next.tun = TunConfig {.enable = on};
        if (on)
            next.systemProxy = false;
        return next;
    });
}

QCoro::Task<> CoreConfig::_enableTunDesktop()
{
    LibCore &core = LibCore::instance();
    ServiceManager *manager = core.serviceManager();
    bool installed = true;
    if (manager != nullptr)
        installed = co_await manager->isReady();
    if (installed) {
        _applyTunConfig(true);
        // Awaited, so the switch shows progress until the core has taken TUN or refused it (a
        // refusal restores the flags and reports itself in profileError).
        co_await CoreReload::instance().asyncProfile();
        co_return;
    }
    const bool switching = captureSwitch.peek() != CaptureSwitchStep::idle;
    if (switching)
        captureSwitch.set(CaptureSwitchStep::elevating);
    bool elevated = false;
    std::exception_ptr refusal;
    try {
        elevated = co_await core.elevateService();
    } catch (...) {
        refusal = std::current_exception();
    }
    // Where the core itself is started with the rights (a portable copy, no service manager), the
    // prompt comes with the restart below: the switch keeps saying that it waits for it.
    if (switching && !(elevated && manager->manualSetupStartsCore()))
        captureSwitch.set(CaptureSwitchStep::switching);
    if (!elevated) {
        // The attempt closed the connection (and may have stopped the core): bring back what ran
        // before now, rather than let the heartbeat's recovery try TUN again.
        co_await _restartWithoutTun();
        if (refusal)
            std::rethrow_exception(refusal);
        throw TunElevationException(elevationFailedText());
    }
    try {
        co_await core.restart();
    } catch (const StateError &error) {
        throw TunElevationException(error.message());
    }
    // The restart ends in the controller's onProcessReady hook, which aligns the settings with
    // the preferred capture mode and activates the selected profile.
}

QCoro::Task<> CoreConfig::_disableTunDesktop()
{
    _applyTunConfig(false);
    const QString state = coreState();
    if (state == u"starting"_s || state == u"running"_s)
        CoreReload::instance().asyncProfile();
    co_return;
}

QCoro::Task<> CoreConfig::_restartWithoutTun()
{
    _holdCapture = true;
    try {
        co_await LibCore::instance().restart();
    } catch (...) {
        writeLog(u"restarting the core after a refused elevation failed: "_s + errorText(std::current_exception()),
            tunTag, LogLevel::warning);
    }
    _holdCapture = false;
}

CaptureFlags CoreConfig::capture() const
{
    const SingboxConfig &current = coreConfig.peek();
    return {.tun = current.tunEnabled(), .systemProxy = current.systemProxy.value_or(false)};
}

void CoreConfig::restoreCapture(CaptureFlags running)
{
    if (capture() == running)
        return;
    writeLog(u"capture set back to what the core runs: tun="_s + boolText(running.tun) + u" systemProxy="_s
            + boolText(running.systemProxy),
        coreConfigTag, LogLevel::info);
    _updateConfig([running](const SingboxConfig &config) {
        SingboxConfig next = config;
        next.tun = TunConfig {.enable = running.tun};
        next.systemProxy = running.systemProxy;
        return next;
    });
}

void CoreConfig::ensureProxyMode(bool tun)
{
    // The restart after a refused elevation brings back what ran, not the TUN it could not get.
    if (_holdCapture)
        return;
    const SingboxConfig &current = coreConfig.peek();
    if (current.tunEnabled() == tun && current.systemProxy.value_or(false) == !tun)
        return;
    _updateConfig([tun](const SingboxConfig &config) {
        SingboxConfig next = config;
        next.tun = TunConfig {.enable = tun};
        next.systemProxy = !tun;
        return next;
    });
}

QCoro::Task<> CoreConfig::changeModeStr(const QString &name)
{
    const std::optional<Mode> mode = modeFromName(name);
    if (mode)
        co_await changeMode(*mode);
}

QCoro::Task<> CoreConfig::changeMode(Mode mode)
{
    if (coreState() == u"running"_s)
        co_await _syncModeToCore(mode);
}

QCoro::Task<> CoreConfig::_syncModeToCore(Mode mode)
{
    LibCore &core = LibCore::instance();
    std::exception_ptr failure;
    try {
        co_await core.setMode(singboxName(mode));
        _updateConfig([mode](const SingboxConfig &current) {
            SingboxConfig next = current;
            next.mode = mode;
            return next;
        });
        core.mode.set(memberName(mode));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString error = errorText(failure);
        writeLog(u"setMode failed: "_s + error, coreConfigTag, LogLevel::error);
        appConfig().profileError.set(t().core.modeSwitchFailed(error));
    }
}

QString mergeProfileConfig(const QByteArray &profile)
{
    const std::string merged
        = mergeProfileConfig(std::string_view(profile.constData(), static_cast<std::size_t>(profile.size())),
            CoreConfig::instance().coreConfig.peek(), appConfig().tunStack.peek());
    return QString::fromUtf8(merged.data(), static_cast<qsizetype>(merged.size()));
}

} // namespace quorvane
