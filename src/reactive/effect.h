#pragma once
// Effect: runs a function, records the signals it read, and re-runs synchronously whenever one of
// them changes. Dependencies are collected afresh on every run, so a signal the function stopped
// reading no longer triggers it. The effect ends when destroyed.

#include "reactive/tracking.h"

#include <functional>
#include <utility>

namespace reactive {

class Effect final : private detail::EffectNode {
public:
    explicit Effect(std::function<void()> body)
        : _body(std::move(body))
    {
        run();
    }
    Effect(const Effect &) = delete;
    Effect &operator=(const Effect &) = delete;
    ~Effect() override = default;

    // Subscribes the running effect to a signal (called by Signal::get).
    static void track(detail::SignalNode &signal)
    {
        if (Effect *effect = detail::currentEffect())
            signal.subscribe(effect);
    }

private:
    void dependencyChanged() override
    {
        if (_running) {
            // The body changed one of its own inputs: run once more after it returns.
            _rerunRequested = true;
            return;
        }
        run();
    }

    void run()
    {
        // A body that keeps changing its own inputs would loop forever; give up after a bound.
        constexpr int maxPasses = 100;
        int passes = 0;
        do {
            _rerunRequested = false;
            unlinkAll();
            Effect *previous = std::exchange(detail::currentEffect(), this);
            _running = true;
            struct Restore {
                Effect *self;
                Effect *previous;
                ~Restore()
                {
                    self->_running = false;
                    detail::currentEffect() = previous;
                }
            } restore {this, previous};
            _body();
        } while (_rerunRequested && ++passes < maxPasses);
    }

    std::function<void()> _body;
    bool _running = false;
    bool _rerunRequested = false;
};

// Reads signals inside `body` without subscribing the running effect.
template <typename F> decltype(auto) untracked(F &&body)
{
    struct Restore {
        Effect *previous;
        ~Restore() { detail::currentEffect() = previous; }
    } restore {std::exchange(detail::currentEffect(), nullptr)};
    return std::forward<F>(body)();
}

} // namespace reactive
