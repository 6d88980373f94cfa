/*
 * Plays the core's side of the JSON-RPC pipe inside the test process, with answers set per method.
 * Data flows from accept() to readFrom(), which splits it into lines, then to handle(), which
 * records each request, picks a reply and has reply() queue it. Queued text leaves only on a
 * flush, done once per read, after a delayed reply, or by send(). Everything depends on the event
 * loop running, so a test must spin it for requests to arrive.
 */
#include "support/fake_core.h"

#include "core/ipc/line_buffer.h"
#include "core/ipc/socket_writer.h"
#include "platform/pipe_path.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quorvane::test {

// Stays in the list after its socket is gone, so the raw pointers held by signal handlers and
// timers remain valid. The QPointer turns null when the socket is deleted, which is how the other
// methods notice.
struct FakeCore::Connection {
    int number = 0;
    QPointer<QLocalSocket> socket;
    LineBuffer lines {qsizetype(1) << 30};
    SocketWriter writer; // the answers to the lines of one read go out in one write
};

FakeCore::Reply FakeCore::Reply::result(Json value)
{
    Reply reply;
    reply.value = std::move(value);
    return reply;
}

FakeCore::Reply FakeCore::Reply::error(int code, QString message)
{
    Reply reply;
    reply.kind = Kind::error;
    reply.code = code;
    reply.message = std::move(message);
    return reply;
}

// The bytes are sent as they are, without id or newline, so a test can produce malformed or
// partial answers.
FakeCore::Reply FakeCore::Reply::raw(QByteArray bytes)
{
    Reply reply;
    reply.kind = Kind::raw;
    reply.bytes = std::move(bytes);
    return reply;
}

FakeCore::Reply FakeCore::Reply::none()
{
    Reply reply;
    reply.kind = Kind::none;
    return reply;
}

// Works on a copy, so one reply can be registered both with and without a delay.
FakeCore::Reply FakeCore::Reply::after(std::chrono::milliseconds wait) const
{
    Reply copy = *this;
    copy.delay = wait;
    return copy;
}

QString FakeCore::Request::method() const
{
    // A line that could not be parsed leaves a null message, for which the method is empty and
    // params and id are null.
    if (!message.is_object())
        return {};
    const auto it = message.find("method");
    return it != message.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

Json FakeCore::Request::params() const
{
    if (!message.is_object())
        return nullptr;
    const auto it = message.find("params");
    return it != message.end() ? *it : Json();
}

Json FakeCore::Request::id() const
{
    if (!message.is_object())
        return nullptr;
    const auto it = message.find("id");
    return it != message.end() ? *it : Json();
}

FakeCore::FakeCore(QString path, QObject *parent)
    : QObject(parent)
    , _path(path.isEmpty() ? QString::fromStdString(platform::corePipePath()) : std::move(path))
{
    listen();
}

FakeCore::~FakeCore()
{
    for (auto &connection : _connections) {
        if (connection->socket) {
            // Handlers of this object are cut off first, so abort() cannot call back into it.
            // Deleting the socket also cancels the delayed replies that use it as context.
            QObject::disconnect(connection->socket, nullptr, this, nullptr);
            connection->socket->abort();
            delete connection->socket.data();
        }
    }
    if (_server)
        _server->close();
}

bool FakeCore::listen()
{
    if (isListening())
        return true;
    if (!_server) {
        _server = new QLocalServer(this);
        _server->setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(_server, &QLocalServer::newConnection, this, [this] { accept(); });
    }
    // A socket file left by an earlier server would make listen() fail, even when nobody serves it
    // any more.
    QLocalServer::removeServer(_path);
    return _server->listen(_path);
}

bool FakeCore::isListening() const
{
    return _server && _server->isListening();
}

void FakeCore::stopListening()
{
    // Only new connections are refused; open ones go on being served until closeConnections() or
    // the client ends them.
    if (_server)
        _server->close();
}

void FakeCore::answer(const QString &method, Reply reply)
{
    if (reply.kind == Reply::Kind::result) {
        // Encoded once: a large fixed answer is not copied and encoded again for every request.
        reply.encoded = std::make_shared<const std::string>(toCompactJson(reply.value));
        // The handler returns a copy of the reply per request, which now shares the encoded text
        // and carries no value.
        reply.value = nullptr;
    }
    _handlers[method] = [reply](const Json &) { return reply; };
}

void FakeCore::answer(const QString &method, Handler handler)
{
    // Replaces an earlier answer for the method. The handler is given the whole message, not just
    // its params.
    _handlers[method] = std::move(handler);
}

void FakeCore::accept()
{
    while (QLocalSocket *socket = _server->nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->number = ++_accepted;
        connection->socket = socket;
        connection->writer.setSocket(socket);
        Connection *raw = connection.get();
        _connections.push_back(std::move(connection));
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, raw] { readFrom(raw); });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Data may have arrived before readyRead was connected, and no signal would follow for it.
        readFrom(raw);
    }
}

void FakeCore::readFrom(Connection *connection)
{
    if (!connection->socket)
        return;
    connection->lines.append(connection->socket->readAll());
    while (auto item = connection->lines.next()) {
        handle(connection, item->joined());
        // Handling a line can run test code that deletes the socket; the remaining lines then have
        // nobody to answer.
        if (!connection->socket)
            return;
    }
    connection->writer.flush();
}

void FakeCore::handle(Connection *connection, QByteArray bytes)
{
    Request request;
    request.connection = connection->number;
    try {
        request.message = parseJson(bytes);
    } catch (const Exception &) { }
    request.line = std::move(bytes);
    // Recorded before the handler runs, so the handler already finds its own request in the list,
    // and notifications are kept too.
    _requests.push_back(request);
    const QString method = request.method();
    const Json id = request.id();
    if (method.isEmpty() || id.is_null())
        return;
    const auto handler = _handlers.find(method);
    // -32601 is the JSON-RPC code for an unknown method.
    const Reply reply = handler != _handlers.end() ? handler->second(request.message)
                                                   : Reply::error(-32601, u"Method not found: "_s + method);
    if (reply.kind == Reply::Kind::none)
        return;
    if (reply.delay.count() > 0) {
        // The socket as context drops the reply if the client leaves first. The flush of
        // readFrom() is long past by then, so this path needs its own. Later requests may be
        // answered before a delayed one.
        QTimer::singleShot(reply.delay, connection->socket, [this, connection, id, reply] {
            this->reply(connection, id, reply);
            connection->writer.flush();
        });
    } else {
        this->reply(connection, id, reply);
    }
}

void FakeCore::reply(Connection *connection, const Json &id, const Reply &reply)
{
    SocketWriter &writer = connection->writer;
    if (reply.kind == Reply::Kind::raw) {
        writer.queue(std::string_view(reply.bytes.constData(), static_cast<std::size_t>(reply.bytes.size())));
        return;
    }
    if (reply.kind == Reply::Kind::result && reply.encoded) {
        // The response is put together as text around the encoded result: id 7 and [] give
        // {"jsonrpc":"2.0","id":7,"result":[]}. Results from a custom handler have no encoded text
        // and take the path below.
        std::string text = R"({"jsonrpc":"2.0","id":)" + toCompactJson(id) + R"(,"result":)";
        text += *reply.encoded;
        text += "}\n";
        writer.queue(text);
        return;
    }
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["id"] = id;
    if (reply.kind == Reply::Kind::error)
        message["error"] = Json {{"code", reply.code}, {"message", reply.message.toStdString()}};
    else
        message["result"] = reply.value;
    std::string text = toCompactJson(message);
    text.push_back('\n');
    writer.queue(text);
}

QByteArray FakeCore::line(const Json &message)
{
    std::string text = toCompactJson(message);
    text.push_back('\n');
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void FakeCore::send(const QByteArray &bytes, int number)
{
    for (auto &connection : _connections) {
        // Number 0 addresses every open connection; others count from 1 in the order of
        // acceptance.
        if ((number == 0 || connection->number == number) && connection->socket
            && connection->socket->state() == QLocalSocket::ConnectedState) {
            connection->writer.queue(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            connection->writer.flush();
        }
    }
}

void FakeCore::sendChunks(const QList<QByteArray> &chunks, std::chrono::milliseconds gap)
{
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const QByteArray chunk = chunks[i];
        // The first chunk leaves at once and chunk i after i gaps: with 10 ms, three chunks go at
        // 0, 10 and 20 ms. Each goes to the connections open at that moment.
        if (i == 0)
            send(chunk);
        else
            QTimer::singleShot(gap * i, this, [this, chunk] { send(chunk); });
    }
}

void FakeCore::notify(const QString &method, std::optional<Json> params, int connection)
{
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = method.toStdString();
    // No value leaves "params" out, while a null Json sends it as null.
    if (params)
        message["params"] = std::move(*params);
    send(line(message), connection);
}

void FakeCore::closeConnections()
{
    for (auto &connection : _connections) {
        if (connection->socket) {
            // Replies still queued must reach the socket before it starts to close.
            connection->writer.flush();
            connection->socket->disconnectFromServer();
        }
    }
}

int FakeCore::connectionCount() const
{
    int open = 0;
    // Closed connections stay in the list, so its size would count too many.
    for (const auto &connection : _connections)
        open += connection->socket && connection->socket->state() == QLocalSocket::ConnectedState ? 1 : 0;
    return open;
}

std::vector<FakeCore::Request> FakeCore::requestsFor(const QString &method) const
{
    std::vector<Request> out;
    for (const Request &request : _requests) {
        if (request.method() == method)
            out.push_back(request);
    }
    return out;
}

// The count covers all requests recorded so far, not just new ones, so earlier requests can
// satisfy it without any waiting.
bool FakeCore::waitForRequests(std::size_t count, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (_requests.size() < count) {
        if (deadline.hasExpired())
            return false;
        QEventLoop tick;
        QTimer::singleShot(std::chrono::milliseconds(1), &tick, &QEventLoop::quit);
        tick.exec();
    }
    return true;
}

} // namespace quorvane::test
