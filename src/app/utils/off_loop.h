#pragma once
// Work that must not stall the event loop (parsing or encoding a message of many megabytes) runs
// on a small pool of worker threads; its completion runs back on the thread of an owner object.
// An owner detaches before it goes away, so no completion ever reaches a destroyed object.

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace quorvane {

class OffLoopRunner {
public:
    // `owner` receives the completions on its thread.
    explicit OffLoopRunner(QObject *owner);
    ~OffLoopRunner(); // detaches
    OffLoopRunner(const OffLoopRunner &) = delete;
    OffLoopRunner &operator=(const OffLoopRunner &) = delete;

    // Runs `work` on a worker thread, then `done` on the owner's thread unless the runner has
    // been destroyed meanwhile. Whatever the two share must be handed over through their
    // captures (the hand-over to the owner's thread orders the worker's writes before `done`).
    void run(std::function<void()> work, std::function<void()> done);

    // Waits until no work runs or waits on any runner (tests and fuzz targets only: it blocks).
    static bool waitForIdle(int timeoutMs);

private:
    struct Link {
        std::mutex mutex;
        QObject *owner = nullptr;
    };
    std::shared_ptr<Link> _link;
};

} // namespace quorvane
