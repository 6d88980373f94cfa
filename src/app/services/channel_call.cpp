/*
 * Turns a channel's reply callback into something a coroutine can await. The state of a call is
 * shared by the waiting coroutine and a guard held by the reply handler, so either a reply or the
 * handler's destruction ends the wait. callMethod then maps the kind of reply to a result or an
 * exception.
 */
#include "services/channel_call.h"

#include "utils/completion.h"

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

struct PendingCall {
    std::optional<engine::MethodReply> reply;
    std::shared_ptr<Completion> done = std::make_shared<Completion>();

    void answer(engine::MethodReply value)
    {
        // The first answer wins: the guard's destructor also runs after a normal reply, and its
        // CHANNEL_CLOSED must not replace that.
        if (reply)
            return;
        // Stored before completing, since callMethod reads the reply unchecked once it resumes.
        reply = std::move(value);
        done->complete();
    }
};

// Travels with the reply handler. The messenger drops the handler unanswered when the host goes
// away with the call still in flight; the caller then gets CHANNEL_CLOSED.
struct ReplyGuard {
    std::shared_ptr<PendingCall> call;
    ~ReplyGuard()
    {
        if (call)
            call->answer(engine::MethodReply::error("CHANNEL_CLOSED", "The channel closed before the reply came"));
    }
};

} // namespace

// The base is built first, so the text still reads `code` before it is moved into _code.
ChannelCallException::ChannelCallException(std::string code, const std::string &message)
    : Exception(QString::fromStdString(message.empty() ? code : code + ": " + message))
    , _code(std::move(code))
{ }

QString ChannelCallException::typeName() const
{
    return u"ChannelCallException"_s;
}

QString ChannelCallException::prefix() const
{
    return u"ChannelCallException: "_s;
}

QCoro::Task<engine::EncodableValue> callMethod(
    engine::MethodChannel &channel, std::string method, engine::EncodableValue arguments)
{
    auto call = std::make_shared<PendingCall>();
    {
        // The block drops this coroutine's own reference before the wait; held any longer, it
        // would keep the guard alive and a dropped handler would never answer.
        auto guard = std::make_shared<ReplyGuard>();
        guard->call = call;
        channel.invokeMethod(
            method, arguments, [guard](const engine::MethodReply &reply) { guard->call->answer(reply); });
    }
    co_await call->done->wait();
    engine::MethodReply reply = std::move(*call->reply);
    switch (reply.kind) {
    case engine::MethodReply::Kind::success: co_return std::move(reply.result);
    case engine::MethodReply::Kind::error: throw ChannelCallException(reply.errorCode, reply.errorMessage);
    case engine::MethodReply::Kind::notImplemented: break;
    }
    throw ChannelCallException("NOT_IMPLEMENTED", "\"" + method + "\" is not implemented by the other end");
}

} // namespace quorvane
