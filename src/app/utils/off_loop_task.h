#pragma once
// A step of many megabytes (a text conversion, a JSON merge, a file write) awaited as a task: it
// runs on the off-loop worker threads while the event loop goes on, and the awaiting coroutine
// resumes on the event loop with the step's result, or with the step's exception rethrown.

#include "utils/completion.h"
#include "utils/off_loop.h"

#include <QCoroTask>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorvane {

namespace detail {
template <typename Work> struct OffLoopStep {
    using Result = std::invoke_result_t<Work &>;
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;

    template <typename From>
    explicit OffLoopStep(From &&step)
        : work(std::forward<From>(step))
    { }

    // Runs on the worker; the step's inputs are released there too.
    void run()
    {
        try {
            if constexpr (std::is_void_v<Result>) {
                work->operator()();
                value.emplace(true);
            } else {
                value.emplace(work->operator()());
            }
        } catch (...) {
            error = std::current_exception();
        }
        work.reset();
    }

    std::optional<Work> work;
    std::optional<Stored> value;
    std::exception_ptr error;
    Completion done;
};

template <typename Step> QCoro::Task<typename Step::Result> awaitStep(std::shared_ptr<Step> step)
{
    // The completion comes back only while this frame lives: the runner detaches when it ends.
    QObject owner;
    OffLoopRunner runner(&owner);
    runner.run([step] { step->run(); }, [step] { step->done.complete(); });
    co_await step->done.wait();
    if (step->error)
        std::rethrow_exception(step->error);
    if constexpr (!std::is_void_v<typename Step::Result>)
        co_return std::move(*step->value);
}
} // namespace detail

// Runs `work` (taking no arguments; its captures move with it) on a worker thread. Whatever it
// touches must be its own: captured by value or moved in. Pass a named lambda: g++ 12 may
// destroy a temporary in a co_await expression twice.
template <typename Work> QCoro::Task<std::invoke_result_t<std::decay_t<Work> &>> awaitOffLoop(Work &&work)
{
    using Step = detail::OffLoopStep<std::decay_t<Work>>;
    return detail::awaitStep(std::make_shared<Step>(std::forward<Work>(work)));
}

} // namespace quorvane
