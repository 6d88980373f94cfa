#include "core/ipc/json_rpc_client.h"

#include "core/ipc/json_rpc_wire.h"
#include "core/ipc/response_reader.h"

#include "utils/async.h"
#include "utils/errors.h"
#include "utils/log_file.h"

#include <QCoroSignal>
#include <QElapsedTimer>
#include <QLocalSocket>

#include <algorithm>
#include <coroutine>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {
const QString ipcTag = u"ipc"_s;
// Bytes read from the pipe in one turn of the event loop: each fresh page the copy touches costs.
constexpr qint64 readChunkBytes = 64 * 1024;

} // namespace

QString RpcError::text() const
{
    return u"RpcError("_s + QString::number(code) + u"): "_s + message;
}

// A call waiting for its response. The calling coroutine holds it alive; the client holds it
// in _pending (until a response or the end) and in _deadlines (until it finishes).
struct JsonRpcClient::PendingCall {
    std::int64_t id = 0;
    QString method;
    std::chrono::milliseconds timeout {0};
    DeadlineMap::iterator deadline;
    bool hasDeadline = false;
    bool finished = false;
    const ResultDecoder *decoder = nullptr; // read the result into a record
    Json result; // without a decoder
    std::any decoded; // with a decoder
    std::exception_ptr error;
    std::coroutine_handle<> waiter;

    void finish()
    {
        finished = true;
        if (auto handle = std::exchange(waiter, nullptr))
            handle.resume();
    }
};

// A complete received line: parsed (`ready`) or still being parsed on a worker thread, which
// writes only `message` and `error`.
struct JsonRpcClient::ReceivedLine {
    bool ready = false;
    Json message;
    std::exception_ptr error;
    std::optional<DecodedResponse> decoded; // read by a call's decoder instead of into `message`
};

// A request line: encoded (`ready`) or still being encoded on a worker thread, which writes only
// `bytes` and `error`.
struct JsonRpcClient::OutgoingLine {
    bool ready = false;
    std::string bytes;
    std::exception_ptr error;
};

// Plain pointer only: g++ 12 may destroy a temporary awaiter twice.
struct JsonRpcClient::CallAwaiter {
    PendingCall *call;
    bool await_ready() const noexcept { return call->finished; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { call->waiter = handle; }
    void await_resume() const noexcept { }
};

JsonRpcClient::JsonRpcClient(QString pipePath, JsonRpcTimings timings, QObject *parent)
    : QObject(parent)
    , _buffer(timings.maxLineBytes)
    , _pipePath(std::move(pipePath))
    , _timings(timings)
    , _longRunningMethods {u"core.startWithContent"_s, u"core.stop"_s, u"core.testDelay"_s, u"core.testGroupDelay"_s}
{
    _deadlineTimer.setSingleShot(true);
    _deadlineTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&_deadlineTimer, &QTimer::timeout, this, [this] { expireDeadlines(); });
    _readMore.setSingleShot(true);
    _readMore.setInterval(0);
    QObject::connect(&_readMore, &QTimer::timeout, this, [this] { readAvailable(); });
}

JsonRpcClient::~JsonRpcClient()
{
    if (_socket) {
        QObject::disconnect(_socket, nullptr, this, nullptr);
        _socket->abort();
        delete _socket.data();
    }
    // Nobody may wait forever on a client that is gone.
    _closing = true;
    _connected = false;
    const auto error = std::make_exception_ptr(StateError(u"Disconnected"_s));
    failAll(error);
    const DeadlineMap rest = std::exchange(_deadlines, {});
    for (const auto &[when, call] : rest) {
        call->hasDeadline = false;
        call->error = error;
        call->finish();
    }
}

std::chrono::milliseconds JsonRpcClient::timeoutFor(const QString &method) const
{
    return _longRunningMethods.contains(method) ? _timings.longTimeout : _timings.defaultTimeout;
}

QCoro::Task<> JsonRpcClient::connect()
{
    if (_connected)
        co_return;
    QElapsedTimer stopwatch;
    stopwatch.start();
    QPointer<JsonRpcClient> self(this);
    QLocalSocket *socket = nullptr;
    std::exception_ptr failure;
    try {
        socket = co_await openSocket();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        if (failure)
            std::rethrow_exception(failure);
        throw StateError(u"Disconnected"_s);
    }
    if (failure) {
        _connected = false;
        writeLog(
            u"IPC connect failed: "_s + _pipePath + u" ("_s + errorText(failure) + u")"_s, ipcTag, LogLevel::warning);
        std::rethrow_exception(failure);
    }
    attach(socket);
    writeLog(u"IPC connected: "_s + _pipePath + u" ("_s + QString::number(stopwatch.elapsed()) + u"ms)"_s, ipcTag);
}

void JsonRpcClient::attach(QLocalSocket *socket)
{
    _socket = socket;
    _writer.setSocket(socket);
    _connected = true;
    _closing = false;
    _ended = false;
    QObject::connect(socket, &QLocalSocket::readyRead, this, [this] { readAvailable(); });
    QObject::connect(socket, &QLocalSocket::disconnected, this, [this] { _onDone(); });
    QObject::connect(socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError error) {
        // The peer closing is the end of the stream, reported by disconnected().
        if (error == QLocalSocket::PeerClosedError)
            return;
        _onError(_socket ? _socket->errorString() : u"Socket error"_s);
    });
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this] { readAvailable(); });
}

void JsonRpcClient::readAvailable()
{
    // A bounded amount per turn: a burst of many megabytes is read over several turns, with the
    // loop's other work in between, and never copied into one growing array here.
    if (!_socket || _socket->bytesAvailable() <= 0)
        return;
    QPointer<JsonRpcClient> self(this);
    _onData(_socket->read(readChunkBytes));
    if (self && _socket && _socket->bytesAvailable() > 0 && !_readMore.isActive())
        _readMore.start();
}

void JsonRpcClient::readEverything()
{
    QPointer<JsonRpcClient> self(this);
    while (self && _socket && _socket->bytesAvailable() > 0)
        _onData(_socket->read(readChunkBytes));
}

std::shared_ptr<JsonRpcClient::PendingCall> JsonRpcClient::startCall(
    QString method, std::optional<Json> params, const ResultDecoder *decoder)
{
    if (!_connected)
        throw StateError(u"Not connected"_s);
    const std::int64_t id = _nextId++;
    auto pending = std::make_shared<PendingCall>();
    pending->id = id;
    pending->method = method;
    pending->timeout = timeoutFor(method);
    pending->decoder = decoder;
    _pending.emplace(id, pending);
    addDeadline(pending);
    _send(method, std::move(params), id);
    return pending;
}

QCoro::Task<Json> JsonRpcClient::call(QString method, std::optional<Json> params)
{
    const std::shared_ptr<PendingCall> pending = startCall(std::move(method), std::move(params), nullptr);
    CallAwaiter awaiter {pending.get()};
    co_await awaiter;
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return std::move(pending->result);
}

QCoro::Task<std::any> JsonRpcClient::call(QString method, std::optional<Json> params, const ResultDecoder &decoder)
{
    const std::shared_ptr<PendingCall> pending = startCall(std::move(method), std::move(params), &decoder);
    CallAwaiter awaiter {pending.get()};
    co_await awaiter;
    if (pending->error)
        std::rethrow_exception(pending->error);
    co_return std::move(pending->decoded);
}

void JsonRpcClient::_send(const QString &method, std::optional<Json> params, std::int64_t id)
{
    if (!_connected || !_socket)
        return;
    const bool offLoop = params && approximateJsonSize(*params) >= static_cast<std::size_t>(_timings.offLoopBytes);
    if (!offLoop && _outgoing.empty()) {
        // Nothing waits for a worker thread: the line goes straight to this turn's write.
        _encoded.clear();
        try {
            appendRequest(_encoded, method.toStdString(), params, id);
            _writer.queue(_encoded);
            // The only call outstanding waits for nothing else: it goes out at once instead of
            // when the turn ends.
            if (_pending.size() == 1)
                _writer.flush();
        } catch (...) {
            writeLog(u"IPC write failed: "_s + errorText(std::current_exception()), ipcTag, LogLevel::warning);
        }
        return;
    }
    auto line = std::make_shared<OutgoingLine>();
    if (offLoop) {
        runOffLoop(
            [line, method = method.toStdString(), params = std::move(params), id] {
                try {
                    appendRequest(line->bytes, method, params, id);
                } catch (...) {
                    line->error = std::current_exception();
                }
            },
            [this, line] {
                line->ready = true;
                flushOutgoing();
            });
    } else {
        try {
            appendRequest(line->bytes, method.toStdString(), params, id);
        } catch (...) {
            line->error = std::current_exception();
        }
        line->ready = true;
    }
    _outgoing.push_back(std::move(line));
    flushOutgoing();
}

void JsonRpcClient::runOffLoop(std::function<void()> work, std::function<void()> onLoop)
{
    // A hand-back after the queues were emptied (disconnect) belongs to no line any more.
    _offLoop.run(std::move(work), [this, epoch = _epoch, onLoop = std::move(onLoop)] {
        if (epoch == _epoch)
            onLoop();
    });
}

void JsonRpcClient::flushOutgoing()
{
    while (!_outgoing.empty() && _outgoing.front()->ready) {
        const std::shared_ptr<OutgoingLine> line = std::move(_outgoing.front());
        _outgoing.pop_front();
        if (!_connected || !_socket)
            continue; // dropped: the call ends by its timeout or the end of the connection
        if (line->error) {
            writeLog(u"IPC write failed: "_s + errorText(line->error), ipcTag, LogLevel::warning);
            continue;
        }
        _writer.queue(std::move(line->bytes)); // a large line is handed over, not copied
    }
}

void JsonRpcClient::_onData(QByteArray bytes)
{
    _buffer.append(std::move(bytes));
    while (auto item = _buffer.next()) {
        auto line = std::make_shared<ReceivedLine>();
        if (item->kind == LineBuffer::Item::Kind::tooLong) {
            line->error = std::make_exception_ptr(FormatException(
                u"Line longer than "_s + QString::number(_buffer.maxLineBytes()) + u" bytes dropped"_s));
            line->ready = true;
        } else if (item->size >= _timings.offLoopBytes) {
            // The calls waiting now are the only ones this line can answer.
            std::map<std::int64_t, const ResultDecoder *> decoders;
            for (const auto &[id, call] : _pending) {
                if (call->decoder)
                    decoders.emplace(id, call->decoder);
            }
            // The line's pieces are joined there too: a copy of many megabytes.
            runOffLoop(
                [line, pieces = std::move(*item), decoders = std::move(decoders)] {
                    try {
                        const QByteArray bytes = pieces.joined();
                        line->decoded = readDecodedResponse(bytes, decoders);
                        if (!line->decoded)
                            line->message = parseLine(bytes);
                    } catch (...) {
                        line->error = std::current_exception();
                    }
                },
                [this, line] {
                    line->ready = true;
                    drainReceived();
                });
        } else {
            try {
                line->message = parseLine(item->joined());
            } catch (...) {
                line->error = std::current_exception();
            }
            line->ready = true;
        }
        _received.push_back(std::move(line));
    }
    drainReceived();
}

void JsonRpcClient::drainReceived()
{
    if (_draining)
        return; // the drain further up the stack goes on with the rest
    QPointer<JsonRpcClient> self(this);
    _draining = true;
    while (!_received.empty() && _received.front()->ready) {
        const std::shared_ptr<ReceivedLine> line = std::move(_received.front());
        _received.pop_front();
        handleLine(*line);
        // A handler may have destroyed this client (a disconnect empties _received).
        if (!self)
            return;
    }
    _draining = false;
    while (_received.empty() && !_afterReceived.empty()) {
        const std::function<void()> step = std::move(_afterReceived.front());
        _afterReceived.pop_front();
        step();
        if (!self)
            return;
    }
}

void JsonRpcClient::handleLine(ReceivedLine &line)
{
    try {
        if (line.error)
            std::rethrow_exception(line.error);
        if (!line.decoded) {
            _handleMessage(line.message);
            return;
        }
        const auto found = _pending.find(line.decoded->id);
        if (found == _pending.end())
            return; // timed out meanwhile
        const std::shared_ptr<PendingCall> call = found->second;
        _pending.erase(found);
        removeDeadline(*call);
        call->decoded = std::move(line.decoded->value);
        call->error = line.decoded->error;
        call->finish();
    } catch (...) {
        writeLog(u"IPC malformed JSON: "_s + errorText(std::current_exception()), ipcTag, LogLevel::warning);
    }
}

void JsonRpcClient::afterReceived(std::function<void()> step)
{
    _afterReceived.push_back(std::move(step));
    drainReceived();
}

void JsonRpcClient::_handleMessage(Json &message)
{
    const auto methodIt = message.find("method");
    const auto idIt = message.find("id");
    if (idIt != message.end() && methodIt == message.end()) {
        if (idIt->is_null())
            return;
        const std::int64_t id = jsonToInt(*idIt);
        const auto found = _pending.find(id);
        if (found == _pending.end())
            return;
        const std::shared_ptr<PendingCall> call = found->second;
        _pending.erase(found);
        // A malformed error leaves the call to its timeout: it is no longer pending.
        std::optional<RpcError> error;
        if (const Json *errorObject = optObject(message, "error")) {
            const auto code = errorObject->find("code");
            if (code == errorObject->end() || !(code->is_number_integer() || code->is_number_unsigned()))
                throw FormatException(u"RPC error without an integer \"code\""_s);
            error = RpcError {static_cast<int>(jsonToInt(*code)), readString(*errorObject, "message")};
        }
        removeDeadline(*call);
        if (error) {
            call->error = std::make_exception_ptr(JsonRpcException(error->code, error->message));
        } else {
            const auto result = message.find("result");
            // Moved, not copied: results can be many megabytes.
            call->result = result == message.end() ? Json() : std::move(*result);
            if (call->decoder) {
                try {
                    call->decoded = call->decoder->fromJson(call->result);
                } catch (...) {
                    call->error = std::current_exception(); // the caller's failure, not a malformed line
                }
            }
        }
        call->finish();
        return;
    }
    if (methodIt != message.end()) {
        if (!methodIt->is_string())
            throw FormatException(u"Expected a string for \"method\", got "_s + jsonTypeName(*methodIt));
        const auto stream = _notificationControllers.find(toQString(methodIt->get_ref<const std::string &>()));
        if (stream == _notificationControllers.end() || stream->second->isClosed())
            return;
        RpcNotification notification;
        if (const auto params = message.find("params"); params != message.end())
            notification.params = *params;
        const std::shared_ptr<NotificationStream> keep = stream->second;
        keep->add(notification);
    }
}

std::shared_ptr<NotificationStream> JsonRpcClient::notifications(const QString &method)
{
    auto &stream = _notificationControllers[method];
    if (!stream)
        stream = std::make_shared<NotificationStream>();
    return stream;
}

void JsonRpcClient::_onDone()
{
    if (_ended)
        return;
    // Lines that arrived with the end of the stream come first.
    QPointer<JsonRpcClient> self(this);
    readEverything();
    if (!self || _ended)
        return;
    _ended = true;
    _connected = false;
    afterReceived([this] {
        QPointer<JsonRpcClient> self(this);
        failAll(std::make_exception_ptr(StateError(u"Connection closed"_s)));
        if (!self || _closing)
            return;
        writeLog(u"IPC connection closed unexpectedly: "_s + _pipePath, ipcTag, LogLevel::warning);
        if (onDisconnected)
            onDisconnected();
    });
}

void JsonRpcClient::_onError(const QString &error)
{
    _connected = false;
    afterReceived([this, error] { failAll(std::make_exception_ptr(Exception(error))); });
}

QCoro::Task<> JsonRpcClient::disconnect()
{
    _closing = true;
    _connected = false;
    if (_socket)
        QObject::disconnect(_socket, nullptr, this, nullptr);
    // Lines still being parsed or encoded are dropped when they come back.
    _readMore.stop();
    _buffer.clear();
    _received.clear();
    _outgoing.clear();
    _writer.setSocket(nullptr);
    _afterReceived.clear();
    ++_epoch;
    QPointer<JsonRpcClient> self(this);
    failAll(std::make_exception_ptr(StateError(u"Disconnected"_s)));
    if (!self)
        co_return;
    if (_socket) {
        _socket->abort();
        _socket->deleteLater();
        _socket = nullptr;
    }
}

void JsonRpcClient::dispose()
{
    const auto streams = std::exchange(_notificationControllers, {});
    for (const auto &[method, stream] : streams)
        stream->close();
}

void JsonRpcClient::failAll(const std::exception_ptr &error)
{
    const auto calls = std::exchange(_pending, {});
    for (const auto &[id, call] : calls)
        removeDeadline(*call);
    for (const auto &[id, call] : calls) {
        call->error = error;
        call->finish();
    }
}

void JsonRpcClient::addDeadline(const std::shared_ptr<PendingCall> &call)
{
    const auto when = Clock::now() + call->timeout;
    call->deadline = _deadlines.emplace(when, call);
    call->hasDeadline = true;
    // The timer only has to fire no later than the earliest deadline; an early firing reschedules.
    if (!_deadlineTimer.isActive() || when < _timerDue)
        scheduleDeadlineTimer();
}

void JsonRpcClient::removeDeadline(PendingCall &call)
{
    if (!call.hasDeadline)
        return;
    call.hasDeadline = false;
    _deadlines.erase(call.deadline);
}

void JsonRpcClient::expireDeadlines()
{
    QPointer<JsonRpcClient> self(this);
    while (!_deadlines.empty() && _deadlines.begin()->first <= Clock::now()) {
        const std::shared_ptr<PendingCall> call = _deadlines.begin()->second;
        _deadlines.erase(_deadlines.begin());
        call->hasDeadline = false;
        if (const auto found = _pending.find(call->id); found != _pending.end() && found->second == call)
            _pending.erase(found);
        call->error
            = std::make_exception_ptr(TimeoutException(call->timeout, u"Request "_s + call->method + u" timed out"_s));
        call->finish();
        if (!self)
            return;
    }
    scheduleDeadlineTimer();
}

void JsonRpcClient::scheduleDeadlineTimer()
{
    if (_deadlines.empty()) {
        _deadlineTimer.stop();
        return;
    }
    _timerDue = _deadlines.begin()->first;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(_timerDue - Clock::now());
    _deadlineTimer.start(std::max(wait, std::chrono::milliseconds(0)));
}

} // namespace quorvane
