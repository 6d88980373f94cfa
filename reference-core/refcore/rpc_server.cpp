/*
 * Serves JSON-RPC over a local socket. onNewConnection adopts each client and gives it a buffer;
 * onReadyRead cuts the buffer into lines, parses them and passes requests to the handler with an
 * RpcReply. The handler may keep that reply and answer later, since the reply tracks whether its
 * socket still exists. Adopted sockets are children of the server, and that child list is what
 * broadcast, close and clientCount work on.
 */
#include "refcore/rpc_server.h"

#include "refcore/core_log.h"

#include <QFile>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvane::refcore {

// A message for a null or disconnected client is dropped silently, so callers need no check of
// their own.
void sendLine(QLocalSocket *client, const Json &message)
{
    if (!client || client->state() != QLocalSocket::ConnectedState)
        return;
    std::string line = compactJson(message);
    line.push_back('\n');
    client->write(line.data(), static_cast<qint64>(line.size()));
}

RpcReply::RpcReply(QLocalSocket *client, Json id, bool wanted)
    : _client(client)
    , _id(std::move(id))
    , _wanted(wanted)
{ }

void RpcReply::result(Json value)
{
    // The first answer wins: a later result or error is ignored, which keeps it to one response
    // per request. A notification is marked done too, but sends nothing.
    if (_done)
        return;
    _done = true;
    if (_wanted)
        send(rpcResult(_id, std::move(value)));
}

void RpcReply::error(int code, const std::string &message)
{
    if (_done)
        return;
    _done = true;
    if (_wanted)
        send(rpcErrorResponse(_id, code, message));
}

void RpcReply::send(const Json &message)
{
    // The QPointer becomes null when the socket is deleted, so a late answer goes nowhere instead
    // of to freed memory.
    if (_client)
        sendLine(_client.data(), message);
}

RpcServer::RpcServer(Handler handler, qsizetype maxLineBytes, QObject *parent)
    : QObject(parent)
    , _handler(std::move(handler))
    , _maxLineBytes(maxLineBytes)
{
    connect(&_server, &QLocalServer::newConnection, this, &RpcServer::onNewConnection);
}

bool RpcServer::endpointAnswers(const QString &path)
{
    // A plain connect: refused at once for a stale socket file, accepted by a live server.
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    // Using >= keeps room for the terminating zero left by the zeroed struct; a path that does not
    // fit counts as not answering.
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool live = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return live;
}

bool RpcServer::listen(const QString &path, std::string &error)
{
    // The probe must come before the removal, or the socket file of a running core would be
    // deleted.
    if (endpointAnswers(path)) {
        error = "another core is already serving " + path.toStdString();
        return false;
    }
    if (QFile::exists(path))
        QLocalServer::removeServer(path); // stale: nobody answers there
    // Must be set before listen, which applies it when creating the socket; it limits access to
    // the same user.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server.listen(path)) {
        error = "cannot listen on " + path.toStdString() + ": " + _server.errorString().toStdString();
        return false;
    }
    return true;
}

void RpcServer::close()
{
    _server.close();
    for (QLocalSocket *client : findChildren<QLocalSocket *>()) {
        client->flush();
        client->disconnectFromServer();
    }
}

void RpcServer::broadcast(const std::string &method, const Json &params)
{
    const Json message = rpcNotification(method, params);
    for (QLocalSocket *client : findChildren<QLocalSocket *>())
        sendLine(client, message);
}

int RpcServer::clientCount() const
{
    return static_cast<int>(findChildren<QLocalSocket *>().size());
}

void RpcServer::onNewConnection()
{
    while (QLocalSocket *client = _server.nextPendingConnection()) {
        client->setParent(this);
        _buffers[client];
        connect(client, &QObject::destroyed, this, [this, client] { _buffers.erase(client); });
        connect(client, &QLocalSocket::readyRead, this, [this, client] { onReadyRead(client); });
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // Bytes that came before readyRead was connected may raise no further signal, so they are
        // read here.
        if (client->bytesAvailable() > 0)
            onReadyRead(client);
    }
}

void RpcServer::onReadyRead(QLocalSocket *client)
{
    auto found = _buffers.find(client);
    if (found == _buffers.end())
        return;
    // Elements of an unordered_map stay put when others are added, so this pointer survives new
    // clients during a handler call.
    LineBuffer *buffer = &found->second;
    buffer->bytes += client->readAll();
    qsizetype start = 0;
    while (true) {
        // Bytes already searched are skipped, so a huge line arriving in many pieces is scanned
        // once, not again with each piece.
        const qsizetype newline = buffer->bytes.indexOf('\n', std::max(start, buffer->scanned));
        if (newline < 0)
            break;
        // The view points into the buffer, so processed lines are removed only after the loop.
        const std::string_view line(buffer->bytes.constData() + start, static_cast<std::size_t>(newline - start));
        RpcLine parsed = parseRpcLine(line);
        start = newline + 1;
        buffer->scanned = start;
        if (parsed.error) {
            sendLine(client, *parsed.error);
        } else if (parsed.request) {
            auto reply = std::make_shared<RpcReply>(client, parsed.request->id, parsed.request->hasId);
            _handler(*parsed.request, reply);
        }
        // The handler may have closed this connection; the lines still buffered are then not run.
        if (client->state() != QLocalSocket::ConnectedState)
            return;
    }
    buffer->bytes.remove(0, start);
    // With "A\nBC", A is handled, BC stays, and scanned becomes 2 because the rest is known to
    // hold no line feed.
    buffer->scanned = buffer->bytes.size();
    // Just the unfinished rest is measured, so many short lines in one read do not reach the limit
    // together.
    if (buffer->bytes.size() > _maxLineBytes) {
        logWarn("pipe: a client sent a line longer than " + std::to_string(_maxLineBytes) + " bytes; disconnected");
        sendLine(client, rpcErrorResponse(nullptr, rpc::invalidRequest, "Invalid request: line too long"));
        client->flush();
        buffer->bytes.clear();
        client->disconnectFromServer();
    }
}

} // namespace quorvane::refcore
