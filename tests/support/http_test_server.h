#pragma once
// A loopback HTTP/1.1 server for fault tests: fixed answers per path with any status and
// headers, bodies sent whole, in chunks with pauses, never ending, or not at all. It also serves
// as an HTTP proxy for any host name: requests in the absolute form and requests inside a
// CONNECT tunnel get the answers of their path.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <vector>

class QTcpSocket;

namespace quorvane::test {

class HttpTestServer : public QObject {
public:
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        std::chrono::milliseconds headDelay {0}; // pause before the status line
        bool chunked = false; // Transfer-Encoding: chunked, in pieces of chunkSize
        qsizetype chunkSize = 64 * 1024;
        std::chrono::milliseconds gap {0}; // pause between chunks
        bool endless = false; // chunked body that repeats `body` until the client leaves
        bool silent = false; // accept the connection and never answer

        static Response ok(QByteArray body, QList<QPair<QByteArray, QByteArray>> headers = {});
        static Response withStatus(int status, QByteArray body = {});
        static Response redirect(int status, QByteArray location);
    };

    struct Request {
        QByteArray method;
        QByteArray target; // as sent: path and query, an absolute URL, or CONNECT's host:port
        QHash<QByteArray, QByteArray> headers; // names lower case
    };

    explicit HttpTestServer(QObject *parent = nullptr);
    ~HttpTestServer() override;

    // Every request for `path` (the part of the target before "?") gets `response`.
    void route(const QByteArray &path, Response response);
    // `url("/sub")` is http://127.0.0.1:PORT/sub.
    QUrl url(const QString &pathAndQuery) const;
    quint16 port() const { return _server.serverPort(); }
    const std::vector<Request> &requests() const { return _requests; }

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const Response &response);
    void sendChunks(QTcpSocket *socket, Response response, qsizetype offset);

    QTcpServer _server;
    QHash<QByteArray, Response> _routes;
    std::vector<Request> _requests;
    QHash<QTcpSocket *, QByteArray> _pending;
};

} // namespace quorvane::test
