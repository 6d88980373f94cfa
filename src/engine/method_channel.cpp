/*
 * Turns method calls and their answers into messages and back. invokeMethod() encodes a call and
 * wraps onReply in a decoder; on the other end the wrapper installed by setMethodCallHandler()
 * decodes the call and gives the handler a MethodResult, whose first answer is encoded and sent
 * back. Codec errors on incoming bytes become error replies, and exceptions from the handler or
 * from onReply on a delivered reply end here.
 */
#include "engine/method_channel.h"

#include <optional>

namespace quorvane::engine {

MethodResult::MethodResult(BinaryReply reply)
    : _reply(std::move(reply))
{ }

MethodResult::~MethodResult()
{
    if (!_answered)
        error("NO_REPLY", "The method handler ended without an answer");
}

void MethodResult::answer(const ByteBuffer &bytes)
{
    if (_answered)
        return;
    // Set before the call, so a reply that leads back here cannot answer twice.
    _answered = true;
    if (_reply)
        _reply(bytes);
}

void MethodResult::success(const EncodableValue &result)
{
    if (_answered)
        return;
    // Encoding happens before answer() marks the result as answered, so when it throws, the
    // fallback error can still be sent.
    try {
        answer(encodeSuccessEnvelope(result));
    } catch (const CodecError &e) {
        answer(encodeErrorEnvelope("ENCODING_FAILED", e.what(), {}));
    }
}

void MethodResult::error(const std::string &code, const std::string &message, const EncodableValue &details)
{
    if (_answered)
        return;
    try {
        answer(encodeErrorEnvelope(code, message, details));
    } catch (const CodecError &e) {
        answer(encodeErrorEnvelope("ENCODING_FAILED", e.what(), {}));
    }
}

void MethodResult::notImplemented()
{
    answer({});
}

MethodChannel::MethodChannel(BinaryMessenger &messenger, std::string name)
    : _messenger(&messenger)
    , _messengerLifetime(messenger.lifetime())
    , _name(std::move(name))
{ }

BinaryMessenger *MethodChannel::messenger() const
{
    return _messengerLifetime.expired() ? nullptr : _messenger;
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    BinaryMessenger *target = messenger();
    if (!target)
        return;
    if (!handler) {
        target->setMessageHandler(_name, {});
        return;
    }
    // The wrapper owns the handler and refers to nothing in this MethodChannel, so it does not
    // depend on the channel object staying alive.
    target->setMessageHandler(_name, [handler = std::move(handler)](const ByteBuffer &message, BinaryReply reply) {
        MethodCall call;
        try {
            call = decodeMethodCall(message);
        } catch (const CodecError &e) {
            if (reply)
                reply(encodeErrorEnvelope("MALFORMED_CALL", e.what(), {}));
            return;
        }
        // A handler that throws drops its result, which answers "NO_REPLY". Whatever it throws
        // (plug-ins have error types of their own) stops here, so it never unwinds through a
        // window procedure or the event loop.
        try {
            handler(call, std::make_unique<MethodResult>(std::move(reply)));
        } catch (...) { }
    });
}

void MethodChannel::invokeMethod(const std::string &method, const EncodableValue &arguments, MethodReplyHandler onReply)
{
    BinaryMessenger *target = messenger();
    if (!target) {
        // Here onReply runs before invokeMethod() returns, and what it throws reaches the caller.
        if (onReply)
            onReply(MethodReply::error("CHANNEL_CLOSED", "The engine host of channel \"" + _name + "\" is gone"));
        return;
    }
    // Encoded before anything is sent, so an exception from here reaches the caller and no call
    // goes out.
    ByteBuffer message = encodeMethodCall({method, arguments});
    BinaryReply reply;
    if (onReply) {
        reply = [onReply = std::move(onReply)](const ByteBuffer &bytes) {
            std::optional<MethodReply> decoded;
            try {
                decoded = decodeEnvelope(bytes);
            } catch (const CodecError &e) {
                // An undecodable reply still reaches onReply, as an error, so the caller is not
                // left waiting.
                decoded = MethodReply::error("MALFORMED_REPLY", e.what());
            }
            // The reply is delivered from the event loop: nothing the caller throws may reach it.
            try {
                onReply(*decoded);
            } catch (...) { }
        };
    }
    target->send(_name, std::move(message), std::move(reply));
}

} // namespace quorvane::engine
