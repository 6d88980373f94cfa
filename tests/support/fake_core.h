#pragma once
// A scriptable stand-in for the core, serving the core pipe in-process. Script an answer per
// method (a result, an error object, a raw line, silence, each optionally delayed), push raw
// bytes, split chunks, malformed lines and notifications to the app, close the pipe, and look at
// every request received.
//
//   FakeCore core;                       // serves platform::corePipePath() (use a TempHome)
//   core.answer(u"core.queryState"_s, FakeCore::Reply::result("running"));
//   core.answer(u"core.stop"_s, FakeCore::Reply::none());
//   core.notify(u"event.stateUpdate"_s, Json{{"state", "running"}});
//
// Methods without a script get the error -32601 "Method not found".

#include "utils/json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace quorvane::test {

class FakeCore : public QObject {
    Q_OBJECT
public:
    struct Reply {
        enum class Kind { result, error, raw, none };
        Kind kind = Kind::result;
        Json value; // the result (a fixed one is kept only as `encoded`)
        int code = 0;
        QString message;
        QByteArray bytes; // written as given for raw (add the line feed yourself)
        std::shared_ptr<const std::string> encoded; // `value` as compact JSON, made once for a fixed reply
        std::chrono::milliseconds delay {0};

        static Reply result(Json value);
        static Reply error(int code, QString message);
        static Reply raw(QByteArray bytes);
        static Reply none();
        Reply after(std::chrono::milliseconds wait) const;
    };
    using Handler = std::function<Reply(const Json &request)>;

    struct Request {
        int connection = 0; // 1 for the first accepted connection, and so on
        QByteArray line; // as received, without the line feed
        Json message; // null when the line was not JSON
        QString method() const;
        Json params() const; // null when absent
        Json id() const;
    };

    // Starts listening at once; the path defaults to the app's core pipe path.
    explicit FakeCore(QString path = {}, QObject *parent = nullptr);
    ~FakeCore() override;

    bool isListening() const;
    const QString &path() const { return _path; }
    // Stops accepting connections (open ones stay); listen() starts again.
    void stopListening();
    bool listen();

    void answer(const QString &method, Reply reply);
    void answer(const QString &method, Handler handler);

    // To every open connection, or only to connection number `connection` when it is not 0:
    // raw bytes; each chunk as its own write, `gap` apart; one notification line ("params" left
    // out when absent).
    void send(const QByteArray &bytes, int connection = 0);
    void sendChunks(const QList<QByteArray> &chunks, std::chrono::milliseconds gap = std::chrono::milliseconds(5));
    void notify(const QString &method, std::optional<Json> params = std::nullopt, int connection = 0);
    // Closes every open connection after writing what is queued.
    void closeConnections();

    int connectionCount() const; // open connections
    int acceptedCount() const { return _accepted; }
    const std::vector<Request> &requests() const { return _requests; }
    std::vector<Request> requestsFor(const QString &method) const;
    void clearRequests() { _requests.clear(); }
    // Runs the event loop until `count` requests arrived in total.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // A compact JSON line with its line feed.
    static QByteArray line(const Json &message);

private:
    struct Connection;
    void accept();
    void readFrom(Connection *connection);
    void handle(Connection *connection, QByteArray line);
    void reply(Connection *connection, const Json &id, const Reply &reply);

    QString _path;
    QLocalServer *_server = nullptr;
    std::vector<std::unique_ptr<Connection>> _connections;
    std::map<QString, Handler> _handlers;
    std::vector<Request> _requests;
    int _accepted = 0;
};

} // namespace quorvane::test
