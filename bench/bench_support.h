#pragma once
// Running coroutines and waiting for conditions in the benchmark programs, on the real event loop.

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

namespace quorvane::bench {

template <typename T> QCoro::Task<> finishInto(QCoro::Task<T> task, bool *done, QEventLoop *loop)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "failed: %s\n", error.what());
        std::abort();
    }
    *done = true;
    loop->quit();
}

// Runs the event loop until `task` completes; a failure ends the program (a figure measured
// over a failure would be meaningless).
template <typename T> void run(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    bool done = false;
    finishInto(std::move(task), &done, &loop);
    if (!done)
        loop.exec();
}

// Handles events until `condition` holds (checked after every event) or `timeout` passes.
inline bool spinUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = std::chrono::hours(1))
{
    const QDeadlineTimer deadline(timeout);
    QTimer wake; // bounds each wait so the deadline is seen
    wake.start(std::chrono::milliseconds(10));
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace quorvane::bench
