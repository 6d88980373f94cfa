#pragma once
// A broadcast stream of one notification method. Listeners receive what arrives while they are
// subscribed; a notification that arrives while nobody listens is lost. Nothing is queued.

#include "utils/json.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

struct RpcNotification {
    std::optional<Json> params; // absent when the message had no "params"
};

class NotificationStream;

// Ends one listener's subscription when cancelled or destroyed.
class NotificationSubscription {
public:
    NotificationSubscription() = default;
    NotificationSubscription(std::weak_ptr<NotificationStream> stream, std::uint64_t id);
    NotificationSubscription(NotificationSubscription &&other) noexcept;
    NotificationSubscription &operator=(NotificationSubscription &&other) noexcept;
    NotificationSubscription(const NotificationSubscription &) = delete;
    NotificationSubscription &operator=(const NotificationSubscription &) = delete;
    ~NotificationSubscription() { cancel(); }

    void cancel();
    bool active() const;

private:
    std::weak_ptr<NotificationStream> _stream;
    std::uint64_t _id = 0;
};

class NotificationStream : public std::enable_shared_from_this<NotificationStream> {
public:
    using Listener = std::function<void(const RpcNotification &)>;

    // A closed stream gives an inactive subscription.
    NotificationSubscription listen(Listener listener);
    // Delivers to every current listener, in subscription order; does nothing once closed.
    void add(const RpcNotification &notification);
    // Ends every subscription; later adds and listens do nothing.
    void close();
    bool isClosed() const { return _closed; }
    bool hasListeners() const { return !_listeners.empty(); }

private:
    friend class NotificationSubscription;
    void remove(std::uint64_t id);
    bool contains(std::uint64_t id) const;

    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Listener> listener;
    };
    std::vector<Entry> _listeners;
    std::uint64_t _nextId = 1;
    bool _closed = false;
};

} // namespace quorvane
