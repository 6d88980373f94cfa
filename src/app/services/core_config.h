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

    // Whether traffic is captured as the home page and the tray show it: TUN on where the
    // preferred mode (tunIf) is TUN, else the system proxy on. Subscribes the running effect.
    bool captureOn() const;

    // Loads "config.json", sets the log writer's level and starts the reload watch.
    QCoro::Task<> initCoreConfig();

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
    CoreConfigTiming _timing;
    bool _skipReload = false;
    QTimer _reloadTimer;
    std::unique_ptr<reactive::Effect> _reloadWatch; // last: ends before the values it reads
};

// The current core settings and TUN stack imposed on a profile (see core_config_merge.h).
QString mergeProfileConfig(const QByteArray &profile);

} // namespace quorvane
