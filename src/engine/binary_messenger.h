#pragma once
// A binary messenger carries encoded messages between the app logic and the native plug-ins, one
// handler per channel name on each end. Nothing but bytes crosses it.

#include "engine/standard_codec.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvane::engine {

// Answers one message. An empty reply means "no handler" (the method codec's not-implemented reply).
using BinaryReply = std::function<void(const ByteBuffer &reply)>;
using BinaryMessageHandler = std::function<void(const ByteBuffer &message, BinaryReply reply)>;

class BinaryMessenger {
public:
    BinaryMessenger() = default;
    virtual ~BinaryMessenger() = default;
    BinaryMessenger(const BinaryMessenger &) = delete;
    BinaryMessenger &operator=(const BinaryMessenger &) = delete;

    // Expires when this messenger is destroyed. Objects that may outlive the engine host (a
    // process-wide channel) hold this instead of trusting a plain reference.
    std::weak_ptr<const void> lifetime() const { return _lifetime; }

    // Sends a message to the handler of `channel` on the other end; `reply` (optional) gets its answer.
    virtual void send(const std::string &channel, ByteBuffer message, BinaryReply reply = {}) = 0;
    // Sets (or with an empty function removes) this end's handler for `channel`.
    virtual void setMessageHandler(const std::string &channel, BinaryMessageHandler handler) = 0;

private:
    std::shared_ptr<const char> _lifetime = std::make_shared<const char>('\0');
};

// Two connected messenger ends: what one end sends reaches the handlers of the other.
// Delivery goes through `post`, which runs a function later (an event loop) or, when empty, at once.
// Every message and every reply is delivered through `post`, so a sender never re-enters itself
// when the poster queues. Deliveries pending when the link is destroyed are dropped.
class MessengerLink {
public:
    using Poster = std::function<void(std::function<void()>)>;

    explicit MessengerLink(Poster post = {});
    ~MessengerLink();
    MessengerLink(const MessengerLink &) = delete;
    MessengerLink &operator=(const MessengerLink &) = delete;

    BinaryMessenger &appEnd();
    BinaryMessenger &pluginEnd();

private:
    struct State;
    class End;
    std::shared_ptr<State> _state;
    std::unique_ptr<End> _app;
    std::unique_ptr<End> _plugin;
};

} // namespace quorvane::engine
