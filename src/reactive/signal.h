#pragma once
// Signal<T>: an observable value cell. get() subscribes the running Effect, peek() does not,
// set() stores and notifies. Values with operator== notify only when they really change; values
// without it always notify. Containers are replaced as a whole, never changed in place.

#include "reactive/effect.h"
#include "reactive/tracking.h"

#include <concepts>
#include <utility>

namespace reactive {

template <typename T> class Signal {
public:
    Signal() = default;
    explicit Signal(T initial)
        : _value(std::move(initial))
    { }
    Signal(const Signal &) = delete;
    Signal &operator=(const Signal &) = delete;

    const T &get() const
    {
        Effect::track(_node);
        return _value;
    }

    const T &peek() const { return _value; }

    void set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (_value == value)
                return;
        }
        _value = std::move(value);
        _node.notify();
    }

private:
    T _value {};
    mutable detail::SignalNode _node;
};

} // namespace reactive
