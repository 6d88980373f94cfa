#pragma once
// Starts a task without waiting and records how it ended, so a test can look at several calls
// in flight:  auto call = test::start(client.call(...)); spinUntil([&] { return call->done; });

#include "utils/errors.h"

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace quorvane::test {

template <typename T> struct Outcome {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    int order = 0; // 1 for the first outcome recorded through the same counter, and so on

    // The failure's text form ("" when it succeeded or is still running).
    QString errorText() const { return error ? quorvane::errorText(error) : QString(); }
};

namespace detail {
template <typename T> QCoro::Task<> track(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out, int *counter)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            out->value.emplace(true);
        } else {
            out->value.emplace(co_await std::move(task));
        }
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
    if (counter)
        out->order = ++*counter;
}
} // namespace detail

// `counter`, when given, numbers the outcomes in the order they finish.
template <typename T> std::shared_ptr<Outcome<T>> start(QCoro::Task<T> &&task, int *counter = nullptr)
{
    auto out = std::make_shared<Outcome<T>>();
    detail::track(std::move(task), out, counter);
    return out;
}

} // namespace quorvane::test
