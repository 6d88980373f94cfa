/*
 * Answers HTTP requests on loopback sockets from a table of paths. Bytes collect per socket in
 * `_pending` until a blank line ends the request head; readFrom then records the request, picks
 * the answer and, after its delay, passes a copy to respond, which writes the head and either the
 * whole body or the first of a timed series of chunks. It all runs in the event loop of the
 * server's thread, so that loop must keep turning while a client waits.
 */
#include "support/http_test_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quorvane::test {

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

QByteArray chunk(const QByteArray &data)
{
    // The size is in hexadecimal: 5 bytes of "hello" become "5\r\nhello\r\n", and 65536 bytes
    // start with "10000". Empty data would produce the end mark of a chunked body, which is why
    // sendChunks skips an empty piece.
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

HttpTestServer::Response HttpTestServer::Response::ok(QByteArray body, QList<QPair<QByteArray, QByteArray>> headers)
{
    Response response;
    response.body = std::move(body);
    response.headers = std::move(headers);
    return response;
}

HttpTestServer::Response HttpTestServer::Response::withStatus(int status, QByteArray body)
{
    Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

HttpTestServer::Response HttpTestServer::Response::redirect(int status, QByteArray location)
{
    Response response;
    response.status = status;
    response.headers = {{"Location", std::move(location)}};
    return response;
}

HttpTestServer::HttpTestServer(QObject *parent)
    : QObject(parent)
{
    connect(&_server, &QTcpServer::newConnection, this, &HttpTestServer::accept);
    // Port 0 lets the system choose a free port, so servers can run side by side; url() reads the
    // chosen one back.
    _server.listen(QHostAddress::LocalHost, 0);
}

HttpTestServer::~HttpTestServer() = default;

void HttpTestServer::route(const QByteArray &path, Response response)
{
    // A second call for the same path replaces the earlier answer.
    _routes.insert(path, std::move(response));
}

QUrl HttpTestServer::url(const QString &pathAndQuery) const
{
    return QUrl(u"http://127.0.0.1:"_s + QString::number(_server.serverPort()) + pathAndQuery);
}

void HttpTestServer::accept()
{
    while (QTcpSocket *socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Drops the buffer with its socket, so a new socket at the same address cannot inherit old
        // bytes.
        connect(socket, &QObject::destroyed, this, [this, socket] { _pending.remove(socket); });
    }
}

void HttpTestServer::readFrom(QTcpSocket *socket)
{
    QByteArray &buffer = _pending[socket];
    // A head may arrive in several reads, so the bytes are appended and an incomplete head waits
    // here for the next signal.
    buffer += socket->readAll();
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Splitting at the line feed leaves a carriage return on the lines; the trimming below
        // removes it.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        buffer.remove(0, end + 4);
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        _requests.push_back(request);
        if (request.method == "CONNECT") {
            // Playing the proxy and the server at once: the request in the tunnel is served here.
            socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
            continue;
        }
        QByteArray path = request.target;
        if (path.startsWith("http://")) { // the absolute form a client sends to a proxy
            const qsizetype slash = path.indexOf('/', 7);
            path = slash < 0 ? QByteArray("/") : path.mid(slash);
        }
        if (const qsizetype query = path.indexOf('?'); query >= 0)
            path.truncate(query);
        Response response;
        if (const auto found = _routes.constFind(path); found != _routes.constEnd())
            response = *found;
        else
            response.status = 404;
        // The socket stays open without an answer, so the client runs into its own timeout.
        if (response.silent)
            return;
        // The client may leave during the delay and the socket be deleted; the guard is then null
        // and the answer is dropped.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(response.headDelay, this, [this, guard, response] {
            if (guard)
                respond(guard, response);
        });
        // One answer per connection, matching the "Connection: close" header that respond sends.
        return;
    }
}

void HttpTestServer::respond(QTcpSocket *socket, const Response &response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n";
    const bool chunked = response.chunked || response.endless;
    if (chunked)
        head += "Transfer-Encoding: chunked\r\n";
    else
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += "\r\n";
    socket->write(head);
    if (!chunked) {
        socket->write(response.body);
        // Closes only after the queued bytes are written, so the body is not cut short.
        socket->disconnectFromHost();
        return;
    }
    sendChunks(socket, response, 0);
}

void HttpTestServer::sendChunks(QTcpSocket *socket, Response response, qsizetype offset)
{
    if (response.endless) {
        socket->write(chunk(response.body));
    } else {
        // A 10-byte body with a `chunkSize` of 4 goes out as 4, 4 and 2 bytes, and the end mark
        // follows the last piece in the same call. `chunkSize` must not be 0, or `offset` would
        // never advance.
        const QByteArray piece = response.body.mid(offset, response.chunkSize);
        offset += piece.size();
        if (!piece.isEmpty())
            socket->write(chunk(piece));
        if (offset >= response.body.size()) {
            socket->write("0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
    }
    QPointer<QTcpSocket> guard(socket);
    // Even a gap of 0 returns to the event loop between chunks, which lets an endless body notice
    // that the client has left. The lambda holds its own copy of the response, so changing the
    // route does not affect a body under way.
    QTimer::singleShot(response.gap, this, [this, guard, response, offset] {
        if (guard && guard->state() == QAbstractSocket::ConnectedState)
            sendChunks(guard, response, offset);
    });
}

} // namespace quorvane::test
