#pragma once
// Runs the app logic's entry without a window, the way the runner would, and exits the way the
// tray's Exit does. Each HeadlessApp stands for one process start: it brings fresh controller,
// core settings and activation instances and clears what a new process would not have.
#include "core/lib_core.h"
#include "services/core_config.h"
#include "services/core_reload.h"

#include <QStringList>

#include <memory>
#include <optional>

namespace quorvane::test {

class HeadlessApp {
public:
    HeadlessApp();
    ~HeadlessApp();
    HeadlessApp(const HeadlessApp &) = delete;
    HeadlessApp &operator=(const HeadlessApp &) = delete;

    // Runs the entry with `arguments` until it has started its last step.
    void start(const QStringList &arguments);
    // The tray's Exit: settings saved, the controller disposed ("core.stop"), the log closed.
    void exitLikeTray();

    LibCore &core() { return *_core; }
    // Whether the window was left hidden; unset until the window step ran.
    std::optional<bool> windowHidden() const { return _windowHidden; }

private:
    std::unique_ptr<LibCore> _core;
    std::unique_ptr<CoreConfig> _coreConfig;
    std::unique_ptr<CoreReload> _reload;
    std::optional<bool> _windowHidden;
};

} // namespace quorvane::test
