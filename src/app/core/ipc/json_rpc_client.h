#pragma once
// JSON-RPC 2.0 over the core's local pipe: one compact JSON object per line in each direction.
// One client serves one connection; ids start at 1 and are never reused. Responses are matched
// by id, notifications go to per-method broadcast streams. Everything runs on the event loop,
// except that large lines are parsed, and large requests encoded, on a worker thread; messages
// are still handled, and requests written, in their order.

#include "core/ipc/line_buffer.h"
#include "core/ipc/notification_stream.h"
#include "core/ipc/result_decoder.h"
#include "core/ipc/socket_writer.h"
#include "utils/json.h"
#include "utils/off_loop.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <any>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

class QLocalSocket;

namespace quorvane {

struct RpcError {
    int code = 0;
    QString message;
    // "RpcError(" + code + "): " + message
    QString text() const;
};

// Durations and sizes the client works with; tests change them.
struct JsonRpcTimings {
    std::chrono::milliseconds defaultTimeout {5000};
    std::chrono::milliseconds longTimeout {30000};
    std::chrono::milliseconds connectTimeout {10000}; // bound on the whole connect
    std::chrono::milliseconds connectRetryInterval {20}; // while the pipe is busy or absent
    std::chrono::milliseconds connectRetryWindow {5000};
    // A line that grows past this without a line feed is dropped (well above any real message).
    qsizetype maxLineBytes = qsizetype(256) * 1024 * 1024;
    // Received lines and request parameters of at least this size are parsed and encoded on a
    // worker thread: below it the hand-over costs more than the work.
    qsizetype offLoopBytes = qsizetype(256) * 1024;
};

class JsonRpcClient : public QObject {
    Q_OBJECT
public:
    explicit JsonRpcClient(QString pipePath, JsonRpcTimings timings = {}, QObject *parent = nullptr);
    ~JsonRpcClient() override;

    // Opens the pipe; does nothing when connected. Fails with the connection error or a
    // TimeoutException after connectTimeout.
    QCoro::Task<> connect();
    // Sends a request and returns its "result" (null when absent). Fails with StateError
    // "Not connected", JsonRpcException, TimeoutException "Request <method> timed out", or the
    // reason the connection ended.
    QCoro::Task<Json> call(QString method, std::optional<Json> params = std::nullopt);
    // The same, with the result read by `decoder` (which must outlive the call) into its record.
    QCoro::Task<std::any> call(QString method, std::optional<Json> params, const ResultDecoder &decoder);
    // The stream for `method`, created on first request.
    std::shared_ptr<NotificationStream> notifications(const QString &method);
    // Closes the connection locally; waiting calls fail with StateError "Disconnected" and
    // onDisconnected is not raised.
    QCoro::Task<> disconnect();
    // Closes every notification stream and forgets them.
    void dispose();

    bool connected() const { return _connected; }
    const QString &pipePath() const { return _pipePath; }
    std::chrono::milliseconds timeoutFor(const QString &method) const;

    // Raised when the peer ended the connection (never after a local disconnect).
    std::function<void()> onDisconnected;

    // The receive path: bytes read from the pipe, in order. Public so a fuzz target can drive it.
    void _onData(QByteArray bytes);

private:
    struct PendingCall;
    struct CallAwaiter;
    struct ReceivedLine;
    struct OutgoingLine;
    friend struct JsonRpcClientProbe; // test access

    using Clock = std::chrono::steady_clock;
    using DeadlineMap = std::multimap<Clock::time_point, std::shared_ptr<PendingCall>>;

    // Registers the call and sends its request; fails with StateError "Not connected".
    std::shared_ptr<PendingCall> startCall(QString method, std::optional<Json> params, const ResultDecoder *decoder);
    QCoro::Task<QLocalSocket *> openSocket();
    void attach(QLocalSocket *socket);
    // Queues the request line; an encoding or write failure is logged and the call left to its
    // response or timeout.
    void _send(const QString &method, std::optional<Json> params, std::int64_t id);
    // Writes the queued request lines that are encoded, in order.
    // Runs `work` on a worker thread, then `onLoop` on the event loop unless the queues were
    // emptied in between.
    void runOffLoop(std::function<void()> work, std::function<void()> onLoop);
    void flushOutgoing();
    // Handles the received lines that are parsed, in arrival order.
    void drainReceived();
    void _handleMessage(Json &message);
    void handleLine(ReceivedLine &line);
    void _onError(const QString &error);
    void _onDone();
    // Runs `step` once every line received before it has been handled.
    void afterReceived(std::function<void()> step);
    // Reads a bounded amount; the rest in a later turn.
    void readAvailable();
    // Reads all that has arrived (the end of the stream).
    void readEverything();
    void failAll(const std::exception_ptr &error);
    void addDeadline(const std::shared_ptr<PendingCall> &call);
    void removeDeadline(PendingCall &call);
    void expireDeadlines();
    void scheduleDeadlineTimer();

    QPointer<QLocalSocket> _socket;
    std::int64_t _nextId = 1;
    std::map<std::int64_t, std::shared_ptr<PendingCall>> _pending; // ids grow: key order = insertion order
    std::map<QString, std::shared_ptr<NotificationStream>> _notificationControllers;
    LineBuffer _buffer;
    std::deque<std::shared_ptr<ReceivedLine>> _received; // complete lines not yet handled
    std::deque<std::shared_ptr<OutgoingLine>> _outgoing; // requests not yet written
    SocketWriter _writer; // the requests of one event-loop turn go out in one write
    std::string _encoded; // the request line being written, reused
    std::deque<std::function<void()>> _afterReceived; // end-of-stream steps waiting for _received
    bool _draining = false;
    std::uint64_t _epoch = 0; // bumped when the queues are emptied: later hand-backs are stale
    bool _connected = false;
    bool _closing = false;
    QString _pipePath;
    JsonRpcTimings _timings;
    std::set<QString> _longRunningMethods;
    DeadlineMap _deadlines; // every unfinished call, by when it times out
    QTimer _deadlineTimer;
    QTimer _readMore; // bytes were left for the next turn
    Clock::time_point _timerDue;
    bool _ended = false; // end of the connection already handled
    OffLoopRunner _offLoop {this};
};

} // namespace quorvane
