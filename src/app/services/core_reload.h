#pragma once
// Turns the selected profile into a running core: read, merge, have the core validate, start,
// and put the previous configuration back when the start fails. Activations never overlap; one
// requested while the core is still starting is parked and replayed once it runs. A watch on the
// selection activates every newly selected profile.

#include "reactive/effect.h"
#include "reactive/signal.h"
#include "services/core_config.h"
#include "utils/completion.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace quorvane {

class CoreReload {
public:
    CoreReload();
    ~CoreReload();
    CoreReload(const CoreReload &) = delete;
    CoreReload &operator=(const CoreReload &) = delete;

    // The process-wide instance, created on first use; useInstance(nullptr) restores it.
    static CoreReload &instance();
    static void useInstance(CoreReload *reload);

    // The configuration the core was last started with or found running: the rollback target.
    reactive::Signal<std::optional<QString>> lastMergedConfig;

    // Activates the selected profile: true when started, adopted, parked or nothing is selected.
    QCoro::Task<bool> asyncProfile();
    // Installs the selection watch and the controller's onKernelRunning hook.
    void startWatchingSelectedFile();
    // Replays a parked activation, without waiting for it.
    void flushPendingReload();
    void recordMergedConfig(const QString &text);
    // Writes "cache-tun.json" in the home directory; a failure is logged.
    static QCoro::Task<> writeTunConfigCache(QString text);
    // The file of a selection: an absolute path as it is, a bare name inside the profiles
    // directory; nullopt for any other relative name.
    static std::optional<QString> profilePath(const QString &selection);

    const std::optional<QString> &pendingReload() const { return _pendingReload; }
    bool activationInFlight() const { return _inFlight != nullptr; }

    QCoro::Task<bool> _activateProfile(QString path);
    QCoro::Task<bool> _doActivateProfile(QString path);
    QCoro::Task<> _rollbackToPreviousConfig(QString failed);

private:
    void _onSelectionChanged();
    // Sets the core to the outbound mode of the core settings, where one was chosen.
    QCoro::Task<> _reapplyMode();

    std::optional<QString> _pendingReload;
    // The capture of the configuration the core last started or was found running with.
    std::optional<CaptureFlags> _runningCapture;
    std::shared_ptr<Completion> _inFlight; // completes when the latest activation ends
    std::unique_ptr<reactive::Effect> _watch;
    // Expires with this object: an activation still in flight then ends at its next step and
    // touches nothing of it.
    std::shared_ptr<const bool> _alive = std::make_shared<const bool>(true);
};

} // namespace quorvane
