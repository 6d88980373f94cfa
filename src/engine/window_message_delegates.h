#pragma once
// Top-level window-message delegates: the host offers every message of its main window to them
// before its own handling. A delegate returns a value to consume the message (the value is the
// message's result) or nothing to let it pass on; a delegate that throws lets it pass on too.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace quorvane::engine {

using NativeWindow = void *; // HWND on Windows
using WindowMessageResult = std::intptr_t; // LRESULT

using WindowProcDelegate = std::function<std::optional<WindowMessageResult>(
    NativeWindow window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)>;

class WindowMessageDelegates {
public:
    // Returns the delegate's id (never -1).
    int add(WindowProcDelegate delegate);
    void remove(int id);
    bool empty() const { return _delegates.empty(); }

    // Offers the message to the delegates in the order they were added; the first that returns a
    // value wins. Delegates may add or remove delegates while they run; a removed one is not called.
    std::optional<WindowMessageResult> offer(
        NativeWindow window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

private:
    std::map<int, WindowProcDelegate> _delegates;
    int _nextId = 1;
};

} // namespace quorvane::engine
