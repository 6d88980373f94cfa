#pragma once
// A named method channel on a binary messenger, speaking the standard method codec.

#include "engine/binary_messenger.h"
#include "engine/standard_codec.h"

#include <functional>
#include <memory>
#include <string>

namespace quorvane::engine {

// The answer to one incoming method call. Exactly one answer is sent: later ones are ignored, and a
// result dropped without an answer sends the error "NO_REPLY" so the caller never waits forever.
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply);
    ~MethodResult();
    MethodResult(const MethodResult &) = delete;
    MethodResult &operator=(const MethodResult &) = delete;

    void success(const EncodableValue &result = {});
    void error(const std::string &code, const std::string &message = {}, const EncodableValue &details = {});
    void notImplemented();
    bool answered() const { return _answered; }

private:
    void answer(const ByteBuffer &bytes);
    BinaryReply _reply;
    bool _answered = false;
};

using MethodCallHandler = std::function<void(const MethodCall &call, std::unique_ptr<MethodResult> result)>;
using MethodReplyHandler = std::function<void(const MethodReply &reply)>;

// A channel may outlive its messenger (the engine host is torn down with the window while a
// process-wide client keeps its channel): once the messenger is gone, handlers are no longer set
// and a call is answered at once with the error "CHANNEL_CLOSED" instead of touching freed memory.
class MethodChannel {
public:
    MethodChannel(BinaryMessenger &messenger, std::string name);

    const std::string &name() const { return _name; }

    // Sets the handler of calls arriving on this channel; an empty handler removes it (calls then get
    // the not-implemented reply). A call that does not decode is answered with the error
    // "MALFORMED_CALL"; a handler that throws loses its result, which answers "NO_REPLY".
    void setMethodCallHandler(MethodCallHandler handler);

    // Calls `method` on the other end. Without `onReply` the answer is not awaited.
    void invokeMethod(const std::string &method, const EncodableValue &arguments = {}, MethodReplyHandler onReply = {});

    // False once the messenger this channel was made on has been destroyed.
    bool isOpen() const { return !_messengerLifetime.expired(); }

private:
    // Null once the messenger is gone; single-threaded, so a check is good until the next call out.
    BinaryMessenger *messenger() const;

    BinaryMessenger *_messenger;
    std::weak_ptr<const void> _messengerLifetime;
    std::string _name;
};

} // namespace quorvane::engine
