#pragma once
// A one-shot completion that coroutines can wait for. Waiters resume from the event loop after
// complete(), not inside it, so whoever completes finishes its own work first.

#include <QCoreApplication>
#include <QCoroTask>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <vector>

namespace quorvane {

class Completion : public std::enable_shared_from_this<Completion> {
public:
    bool isCompleted() const { return _completed; }

    QCoro::Task<> wait()
    {
        Awaiter awaiter {this};
        co_await awaiter;
    }

    void complete()
    {
        if (_completed)
            return;
        _completed = true;
        std::vector<std::coroutine_handle<>> waiters = std::move(_waiters);
        if (waiters.empty())
            return;
        QTimer::singleShot(0, QCoreApplication::instance(), [waiters] {
            for (std::coroutine_handle<> waiter : waiters)
                waiter.resume();
        });
    }

private:
    struct Awaiter {
        Completion *completion;
        bool await_ready() const noexcept { return completion->_completed; }
        void await_suspend(std::coroutine_handle<> handle) { completion->_waiters.push_back(handle); }
        void await_resume() const noexcept { }
    };

    bool _completed = false;
    std::vector<std::coroutine_handle<>> _waiters;
};

} // namespace quorvane
