#pragma once
// Helpers for QCoro tasks on the event loop: a pause that never blocks, and a bound on how long
// a caller waits for a task.

#include "utils/errors.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace quorvane {

// Completes after `duration` on the event loop.
inline QCoro::Task<> delay(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

namespace detail {

template <typename T> struct RaceState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool finished = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    QObject timerContext; // dropping the state cancels the pending timer

    void resumeWaiter()
    {
        if (auto handle = std::exchange(waiter, nullptr))
            handle.resume();
    }
};

template <typename T> QCoro::Task<> runToCompletion(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value.emplace();
        } else {
            state->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    if (!state->timedOut)
        state->resumeWaiter();
}

// Holds plain pointers only: g++ 12 may destroy a temporary awaiter twice, so nothing in it may
// own a resource.
template <typename T> struct RaceAwaiter {
    const std::shared_ptr<RaceState<T>> *state;
    std::chrono::milliseconds duration;

    bool await_ready() const noexcept { return (*state)->finished; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        (*state)->waiter = handle;
        std::weak_ptr<RaceState<T>> weak = *state;
        QTimer::singleShot(duration, &(*state)->timerContext, [weak] {
            if (auto s = weak.lock(); s && !s->finished) {
                s->timedOut = true;
                s->resumeWaiter();
            }
        });
    }
    void await_resume() const noexcept { }
};

} // namespace detail

// Awaits `task` for at most `duration`. When the bound passes first, fails with
// TimeoutException(duration, message) and leaves the task running to its end.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds duration, QString message)
{
    auto state = std::make_shared<detail::RaceState<T>>();
    detail::runToCompletion(std::move(task), state);
    detail::RaceAwaiter<T> awaiter {&state, duration};
    co_await awaiter;
    if (!state->finished)
        throw TimeoutException(duration, std::move(message));
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

} // namespace quorvane
