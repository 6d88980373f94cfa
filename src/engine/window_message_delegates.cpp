/*
 * Keeps the delegates in a map under rising ids and offers a message to them in that order until
 * one returns a value.
 */
#include "engine/window_message_delegates.h"

#include <vector>

namespace quorvane::engine {

int WindowMessageDelegates::add(WindowProcDelegate delegate)
{
    // Because ids rise, the map's key order is the order of adding.
    const int id = _nextId++;
    _delegates.emplace(id, std::move(delegate));
    return id;
}

void WindowMessageDelegates::remove(int id)
{
    _delegates.erase(id);
}

std::optional<WindowMessageResult> WindowMessageDelegates::offer(
    NativeWindow window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // The loop runs over a copy of the ids, so delegates can change the map meanwhile; one added
    // during an offer first sees the next message.
    std::vector<int> ids;
    ids.reserve(_delegates.size());
    for (const auto &entry : _delegates)
        ids.push_back(entry.first);
    for (const int id : ids) {
        const auto it = _delegates.find(id);
        if (it == _delegates.end())
            continue;
        const WindowProcDelegate delegate = it->second; // it may remove itself while it runs
        std::optional<WindowMessageResult> result;
        try {
            result = delegate(window, message, wParam, lParam);
        } catch (...) {
            // Nothing may unwind through the window procedure: a throwing delegate passes.
        }
        if (result)
            return result;
    }
    return std::nullopt;
}

} // namespace quorvane::engine
