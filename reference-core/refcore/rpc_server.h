#pragma once
// The pipe endpoint: a local server with any number of clients, one JSON-RPC object per line in
// each direction. Responses go to the asking client by id; notifications go to every client. A
// malformed line is answered with an error and never closes the pipe; a client whose line grows
// past the limit without a line feed is cut off.

#include "refcore/json.h"
#include "refcore/rpc_protocol.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace quorvane::refcore {

class RpcReply {
public:
    RpcReply(QLocalSocket *client, Json id, bool wanted);
    void result(Json value);
    void error(int code, const std::string &message);
    bool done() const { return _done; }

private:
    void send(const Json &message);
    QPointer<QLocalSocket> _client;
    Json _id;
    bool _wanted;
    bool _done = false;
};
using ReplyPtr = std::shared_ptr<RpcReply>;

class RpcServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(const RpcRequest &request, ReplyPtr reply)>;

    static constexpr qsizetype defaultMaxLineBytes = qsizetype(256) * 1024 * 1024;

    explicit RpcServer(Handler handler, qsizetype maxLineBytes = defaultMaxLineBytes, QObject *parent = nullptr);

    // Listens on `path`. A live endpoint there (another core answers) fails with a message; a stale
    // socket file is replaced.
    bool listen(const QString &path, std::string &error);
    static bool endpointAnswers(const QString &path);
    void close();
    void broadcast(const std::string &method, const Json &params);
    int clientCount() const;

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *client);

    struct LineBuffer {
        QByteArray bytes;
        qsizetype scanned = 0; // bytes already known to hold no line feed
    };

    Handler _handler;
    qsizetype _maxLineBytes;
    QLocalServer _server;
    std::unordered_map<QLocalSocket *, LineBuffer> _buffers;
};

void sendLine(QLocalSocket *client, const Json &message);

} // namespace quorvane::refcore
