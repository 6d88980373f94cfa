#pragma once
// Awaitable calls over an engine method channel: the coroutine resumes when the other end's reply
// arrives. Calls into a plug-in that is gone (the engine host was torn down) fail instead of
// leaving the caller waiting forever.

#include "engine/method_channel.h"
#include "utils/errors.h"

#include <QCoroTask>

#include <string>

namespace quorvane {

// An error reply from the other end of a channel: its code and message, e.g.
// "ChannelCallException: ICON_LOAD_FAILED: Failed to load tray icon from: /x.ico".
class ChannelCallException : public Exception {
public:
    ChannelCallException(std::string code, const std::string &message);
    const std::string &code() const { return _code; }
    QString typeName() const override;

protected:
    QString prefix() const override;

private:
    std::string _code;
};

// Sends `method` with `arguments` and completes with the reply's result. An error reply fails with
// ChannelCallException carrying its code; so do a not-implemented reply ("NOT_IMPLEMENTED") and a
// reply that can never come because the host went away ("CHANNEL_CLOSED").
QCoro::Task<engine::EncodableValue> callMethod(
    engine::MethodChannel &channel, std::string method, engine::EncodableValue arguments = {});

} // namespace quorvane
