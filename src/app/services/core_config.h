#pragma once
// The live core settings and every operation that changes them: the system proxy and TUN
// switches (TUN may first need the elevated core service), the preferred capture mode, the
// outbound mode of the running core, and the settings page's edits. Changes are saved to
// "config.json" at once; changes that alter what the core must run activate the selected profile
// again, directly or one second after the last of a burst of edits.

#include "domain/enums.h"
#include "domain/singbox_config.h"
#include "reactive/effect.h"
#include "reactive/signal.h"
#include "services/core_config_merge.h"

#include <QCoroTask>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvane {

struct CoreConfigTiming {
    std::chrono::milliseconds reloadDelay {1000}; // debounce of _scheduleReload
};

// Which capture modes a configuration switches on.
struct CaptureFlags {
    bool tun = false;
    bool systemProxy = false;
    bool operator==(const CaptureFlags &) const = default;
};

// What a capture switch (toggleTun, toggleSystemProxy) is doing: nothing, activating, or waiting
// for the administrator rights TUN mode needs.
enum class CaptureSwitchStep { idle, switching, elevating };

class CoreConfig {
public:
    explicit CoreConfig(CoreConfigTiming timing = {});
    ~CoreConfig();
    CoreConfig(const CoreConfig &) = delete;
    CoreConfig &operator=(const CoreConfig &) = delete;

    // The process-wide instance, created on first use; useInstance(nullptr) restores it.
    static CoreConfig &instance();
    static void useInstance(CoreConfig *config);

    reactive::Signal<SingboxConfig> coreConfig {SingboxConfig::defaults()};
    // True once "config.json" has been read into coreConfig (or found absent). Until then the
    // values are defaults, and writing them would replace the user's settings.
    reactive::Signal<bool> storedLoaded {false};
    // The capture switch under way; a second one meanwhile is ignored.
    reactive::Signal<CaptureSwitchStep> captureSwitch {CaptureSwitchStep::idle};

    // Whether traffic is captured as the home page and the tray show it: TUN on where the
    // preferred mode (tunIf) is TUN, else the system proxy on. Subscribes the running effect.
    bool captureOn() const;

    // Loads "config.json" (unless loadStored already did), sets the log writer's level and starts
    // the reload watch.
    QCoro::Task<> initCoreConfig();
    // Reads "config.json" into coreConfig once, writing it back in normalised form.
    void loadStored();

    // The capture modes the current settings switch on.
    CaptureFlags capture() const;
    // Sets the capture flags to what the core really runs after a failed switch, without reload.
    void restoreCapture(CaptureFlags running);

    QCoro::Task<> toggleSystemProxy(bool on);
    QCoro::Task<> enableSystemProxy();
    QCoro::Task<> disableSystemProxy();
    // toggleTun(true) may fail with TunElevationException.
    QCoro::Task<> toggleTun(bool on);
    QCoro::Task<> enableTun();
    QCoro::Task<> disableTun();
    // Makes TUN and the system proxy match the preferred capture mode, without a reload.
    void ensureProxyMode(bool tun);
    // Only while the core is "running"; failures end in profileError.
    QCoro::Task<> changeMode(Mode mode);
    QCoro::Task<> changeModeStr(const QString &name);
    // Settings-page edits: every field set in `changes` replaces the current one (`tun` is
    // ignored); the reload follows debounced.
    void updateCoreConfig(const SingboxConfig &changes);

    // Assigns the changed record without scheduling a reload, then saves.
    void _updateConfig(const std::function<SingboxConfig(const SingboxConfig &)> &change);
    void _saveToDisk();
    void _scheduleReload();
    void _applyTunConfig(bool on);
    QCoro::Task<> _enableTunDesktop();
    QCoro::Task<> _disableTunDesktop();
    QCoro::Task<> _syncModeToCore(Mode mode);

    bool reloadScheduled() const { return _reloadTimer.isActive(); }

private:
    // Runs one capture switch, marking it under way; does nothing while another one is.
    QCoro::Task<> _runCaptureSwitch(std::function<QCoro::Task<>()> action);
    // After a refused elevation: the core (stopped for the service set-up) runs again with the
    // capture it ran before, not with TUN.
    QCoro::Task<> _restartWithoutTun();

    CoreConfigTiming _timing;
    bool _storedRead = false;
    bool _holdCapture = false; // ensureProxyMode leaves the capture flags alone
    bool _skipReload = false;
    QTimer _reloadTimer;
    std::unique_ptr<reactive::Effect> _reloadWatch; // last: ends before the values it reads
};

// The current core settings and TUN stack imposed on a profile (see core_config_merge.h).
QString mergeProfileConfig(const QByteArray &profile);

} // namespace quorvane
