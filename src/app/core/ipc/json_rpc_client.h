#pragma once
// JSON-RPC 2.0 over the core's local pipe: one compact JSON object per line in each direction.
// One client serves one connection; ids start at 1 and are never reused. Responses are matched
// by id, notifications go to per-method broadcast streams. Everything runs on the event loop.

#include "core/ipc/line_buffer.h"
#include "core/ipc/notification_stream.h"
#include "utils/json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QLocalSocket;

namespace quorvane {

struct RpcError {
    int code = 0;
    QString message;
    // "RpcError(" + code + "): " + message
    QString text() const;
};

// Durations the client waits; tests shorten them.
struct JsonRpcTimings {
    std::chrono::milliseconds defaultTimeout {5000};
    std::chrono::milliseconds longTimeout {30000};
    std::chrono::milliseconds connectTimeout {10000}; // bound on the whole connect
    std::chrono::milliseconds connectRetryInterval {20}; // while the pipe is busy or absent
    std::chrono::milliseconds connectRetryWindow {5000};
    // A line that grows past this without a line feed is dropped (well above any real message).
    qsizetype maxLineBytes = qsizetype(256) * 1024 * 1024;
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
    void _onData(QByteArrayView bytes);

private:
    struct PendingCall;
    struct CallAwaiter;
    friend struct JsonRpcClientProbe; // test access

    using Clock = std::chrono::steady_clock;
    using DeadlineMap = std::multimap<Clock::time_point, std::shared_ptr<PendingCall>>;

    QCoro::Task<QLocalSocket *> openSocket();
    void attach(QLocalSocket *socket);
    // The request line without its line feed; fails when `params` cannot be encoded.
    static std::string encodeRequest(const QString &method, const std::optional<Json> &params, std::int64_t id);
    // Queues the request line; an encoding or write failure is logged and the call left to its
    // response or timeout.
    void _send(const QString &method, const std::optional<Json> &params, std::int64_t id);
    void _handleMessage(Json &message);
    void _onError(const QString &error);
    void _onDone();
    void readAvailable();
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
    std::uint64_t _bufferEpoch = 0; // bumped when the buffer is emptied under a running _onData
    bool _connected = false;
    bool _closing = false;
    QString _pipePath;
    JsonRpcTimings _timings;
    std::set<QString> _longRunningMethods;
    DeadlineMap _deadlines; // every unfinished call, by when it times out
    QTimer _deadlineTimer;
    Clock::time_point _timerDue;
    bool _ended = false; // end of the connection already handled
};

} // namespace quorvane
