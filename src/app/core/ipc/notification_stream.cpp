/*
 * Hands each notification to the listeners registered at that moment and gives every listener a
 * movable handle that ends its registration. A handle finds its entry by id through a weak
 * pointer, so it may outlive the stream; id 0 marks an empty handle, since real ids start at 1.
 * The stream has to be owned by a shared_ptr, because listen() and add() take pointers to it from
 * itself.
 */
#include "core/ipc/notification_stream.h"

#include <algorithm>

namespace quorvane {

NotificationSubscription::NotificationSubscription(std::weak_ptr<NotificationStream> stream, std::uint64_t id)
    : _stream(std::move(stream))
    , _id(id)
{ }

NotificationSubscription::NotificationSubscription(NotificationSubscription &&other) noexcept
    : _stream(std::move(other._stream))
    , _id(std::exchange(other._id, 0))
{ }

NotificationSubscription &NotificationSubscription::operator=(NotificationSubscription &&other) noexcept
{
    if (this != &other) {
        // The old subscription ends before it is overwritten; otherwise its listener would stay
        // registered with no handle left to remove it.
        cancel();
        _stream = std::move(other._stream);
        _id = std::exchange(other._id, 0);
    }
    return *this;
}

void NotificationSubscription::cancel()
{
    if (auto stream = _stream.lock())
        stream->remove(_id);
    _stream.reset();
    _id = 0;
}

bool NotificationSubscription::active() const
{
    auto stream = _stream.lock();
    return stream && stream->contains(_id);
}

NotificationSubscription NotificationStream::listen(Listener listener)
{
    if (_closed)
        return {};
    const std::uint64_t id = _nextId++;
    // Held by shared_ptr so that erasing the entry during a call does not destroy the running
    // function.
    _listeners.push_back({id, std::make_shared<Listener>(std::move(listener))});
    return NotificationSubscription(weak_from_this(), id);
}

void NotificationStream::add(const RpcNotification &notification)
{
    if (_closed || _listeners.empty())
        return;
    if (_listeners.size() == 1) {
        // The common case; the copy keeps the listener alive if it cancels itself.
        const auto listener = _listeners.front().listener;
        (*listener)(notification);
        return;
    }
    // Listeners may subscribe or cancel while being called: work on a snapshot and skip any
    // that were cancelled meanwhile.
    const auto self = shared_from_this();
    // A listener added during this pass is not in the snapshot and gets only later notifications.
    const std::vector<Entry> snapshot = _listeners;
    for (const Entry &entry : snapshot) {
        if (_closed)
            return;
        if (contains(entry.id))
            (*entry.listener)(notification);
    }
}

void NotificationStream::close()
{
    _closed = true;
    _listeners.clear();
}

void NotificationStream::remove(std::uint64_t id)
{
    std::erase_if(_listeners, [id](const Entry &entry) { return entry.id == id; });
}

bool NotificationStream::contains(std::uint64_t id) const
{
    return std::any_of(_listeners.begin(), _listeners.end(), [id](const Entry &entry) { return entry.id == id; });
}

} // namespace quorvane
