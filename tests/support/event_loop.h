#pragma once
// Running coroutines from a test on the real event loop.

#include <QCoroTask>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <functional>

namespace quorvane::test {

namespace detail {
template <typename T>
QCoro::Task<> runAndQuit(QCoro::Task<T> task, QEventLoop *loop, bool *done, std::exception_ptr *error,
                         std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> *result)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result->emplace(true);
        } else {
            result->emplace(co_await std::move(task));
        }
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
} // namespace detail

// Runs the event loop until `task` completes and returns its result, rethrowing its failure.
// (QCoro::waitFor never returns when the task throws.)
template <typename T> T await(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    detail::runAndQuit(std::move(task), &loop, &done, &error, &result);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

// Runs the event loop until `condition` holds or `timeout` passes; returns the condition.
inline bool spinUntil(const std::function<bool()> &condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5))
{
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop tick;
        QTimer::singleShot(std::chrono::milliseconds(2), &tick, &QEventLoop::quit);
        tick.exec();
    }
    return true;
}

// Runs the event loop for `duration`.
inline void spinFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace quorvane::test
