/*
 * Runs the real helper processes and sockets of a test on the test's own event loop. The waits go
 * mostly through spinUntil, so socket handlers and timers in the same thread keep working while a
 * test waits for a process or a message. CoreProcess and LineClient meet only through the pipe
 * path, which both build from XDG_RUNTIME_DIR when start() and connect() run, so that variable
 * must not change between the two calls. Bytes from the core pass through readLines() into one
 * message list, from which waitResponse() and waitEvent() take what they match.
 */
#include "support/core_harness.h"

#include "core/service_manager.h"
#include "platform/core_host.h"
#include "support/event_loop.h"

#include "refcore/rpc_server.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace quorvane::test {

CoreProcess::CoreProcess(QString homeDir, QStringList extraArgs, QString pathPrefix)
    : _home(std::move(homeDir))
    , _extra(std::move(extraArgs))
    , _pathPrefix(std::move(pathPrefix))
{ }

CoreProcess::~CoreProcess()
{
    // A core that still runs gets the chance to shut down in order before the QProcess member is
    // destroyed.
    if (_process.state() != QProcess::NotRunning)
        terminate();
}

bool CoreProcess::start()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The prefix goes in front, so a program in it hides one of the same name further on: "/t/bin"
    // and "/usr/bin" give "/t/bin:/usr/bin".
    if (!_pathPrefix.isEmpty())
        env.insert(u"PATH"_s, _pathPrefix + u":"_s + env.value(u"PATH"_s));
    // Leaks found at exit by an AddressSanitizer build would change the exit code that terminate()
    // returns. This replaces any inherited value of the variable.
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    _process.setProcessEnvironment(env);
    // Only stderr is passed on to the test's output; stdout stays readable through process().
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // These cores run in the tests' own network: without CAP_NET_ADMIN (even when the tests run
    // as root) a TUN inbound is refused and can never change that network.
    _process.setChildProcessModifier([] { ::prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN, 0, 0, 0); });
    _process.start(
        QStringLiteral(QUORVANE_BIN_DIR "/quorvane-core"), QStringList {u"ipc"_s, u"--home"_s, _home} + _extra);
    // This wait only shows that the program was launched. The pipe appears later, which the
    // probing below covers.
    if (!_process.waitForStarted(5000))
        return false;
    const QString pipe = qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/quorvane.sock"_s;
    // The wait also ends when the process exits, so a core that fails early does not cost the full
    // 15 seconds. In that case spinUntil returns true, and the last state check turns the result
    // into false.
    return spinUntil(
               [&] {
                   if (_process.state() == QProcess::NotRunning)
                       return true;
                   // Each attempt uses a new socket and drops it at once, so the core sees
                   // short-lived clients before the test's own.
                   QLocalSocket probe;
                   probe.connectToServer(pipe);
                   return probe.waitForConnected(50);
               },
               std::chrono::seconds(15))
        && _process.state() == QProcess::Running;
}

// Returns -1 for a core that had to be killed or that died by a signal, so a test can tell both
// from a regular exit code.
int CoreProcess::terminate()
{
    _process.terminate();
    // The event loop runs during the shutdown, so clients and servers in the test can still react
    // to the core closing its connections.
    spinUntil([&] { return _process.state() == QProcess::NotRunning; }, std::chrono::seconds(15));
    if (_process.state() != QProcess::NotRunning) {
        _process.kill();
        _process.waitForFinished(5000);
        return -1;
    }
    return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
}

void CoreProcess::kill()
{
    _process.kill();
    // Waiting here leaves the state at NotRunning, so a later start() is possible and the
    // destructor has nothing left to stop.
    _process.waitForFinished(5000);
}

LineClient::LineClient()
{
    QObject::connect(&_socket, &QLocalSocket::readyRead, &_socket, [this] { readLines(); });
}

bool LineClient::connect(std::chrono::milliseconds timeout)
{
    _socket.connectToServer(qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/quorvane.sock"_s);
    return spinUntil([&] { return _socket.state() == QLocalSocket::ConnectedState; }, timeout);
}

void LineClient::sendRaw(const QByteArray &bytes)
{
    // The bytes go out as given, with no newline added, so a test can send half a line, several
    // lines or broken JSON.
    _socket.write(bytes);
    _socket.flush();
}

void LineClient::readLines()
{
    // A read can end in the middle of a line, so the tail stays in the buffer. After reading
    // {"a":1}\n{"b" one message is stored; the next read, :2}\n, completes the second.
    _buffer += _socket.readAll();
    qsizetype newline;
    while ((newline = _buffer.indexOf('\n')) >= 0) {
        const QByteArray line = _buffer.left(newline);
        _buffer.remove(0, newline + 1);
        // An empty line is not valid JSON, and parsing it would throw.
        if (line.isEmpty())
            continue;
        _messages.push_back(Json::parse(line.toStdString()));
    }
}

// The search covers messages that came before the call too. Only the match is removed, so other
// responses and notifications keep their order for later waits.
std::optional<Json> LineClient::waitResponse(const Json &id, std::chrono::milliseconds timeout)
{
    std::optional<Json> found;
    spinUntil(
        [&] {
            for (auto it = _messages.begin(); it != _messages.end(); ++it) {
                // The "id" test keeps a wait for a null id from matching a message without one,
                // and must come before the [] access, which would insert the missing key.
                if (!it->contains("method") && it->contains("id") && (*it)["id"] == id) {
                    found = *it;
                    _messages.erase(it);
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

Json LineClient::request(const std::string &method, const Json &params, std::chrono::milliseconds timeout)
{
    // Ids are not reused within a client, so a late response to a request that timed out cannot be
    // taken for the answer to the next one.
    const std::int64_t id = _nextId++;
    Json message = Json::object();
    message["jsonrpc"] = "2.0";
    message["method"] = method;
    // Null stands for no params: the member is left out instead of being sent as null.
    if (!params.is_null())
        message["params"] = params;
    message["id"] = id;
    sendRaw(QByteArray::fromStdString(message.dump() + "\n"));
    auto response = waitResponse(id, timeout);
    // A timeout marks the test as failed but lets it run on, and call() then turns the empty
    // object into a null result.
    if (!response) {
        ADD_FAILURE() << "no response to " << method;
        return Json::object();
    }
    return *response;
}

Json LineClient::call(const std::string &method, const Json &params, std::chrono::milliseconds timeout)
{
    Json response = request(method, params, timeout);
    EXPECT_FALSE(response.contains("error")) << method << ": " << response.dump();
    // An error response has no "result", so the caller gets null after the failure is recorded.
    return response.value("result", Json());
}

std::optional<Json> LineClient::waitEvent(
    const std::string &method, const std::function<bool(const Json &)> &predicate, std::chrono::milliseconds timeout)
{
    std::optional<Json> found;
    spinUntil(
        [&] {
            for (auto it = _messages.begin(); it != _messages.end(); ++it) {
                // Responses carry no method and are passed over here.
                if (it->value("method", "") != method)
                    continue;
                const Json params = it->value("params", Json());
                if (!predicate || predicate(params)) {
                    found = params;
                    // Everything up to the match goes, responses included. With event A, response
                    // 7 and event B stored, waiting for B empties the list, so response 7 must be
                    // fetched before that.
                    _messages.erase(_messages.begin(), it + 1);
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

TestHttpServer::TestHttpServer()
{
    // Port 0 lets the system pick a free port, which port() then reports.
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, hence the loop.
        while (QTcpSocket *socket = _server.nextPendingConnection())
            serve(socket);
    });
}

void TestHttpServer::serve(QTcpSocket *socket)
{
    socket->setParent(this);
    // Shared by the copies of the read handler, because a request head can arrive over several
    // reads.
    auto buffer = std::make_shared<QByteArray>();
    // Runs after the delay and reads status and bodySize only then, so a change made while a
    // request waits still applies to it.
    auto respond = [this, socket] {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Test\r\nContent-Length: "
            + QByteArray::number(status == 204 ? 0 : bodySize) + "\r\nConnection: close\r\n\r\n";
        socket->write(head);
        bytesSent += head.size();
        if (status != 204) {
            const QByteArray chunk(64 * 1024, 'x');
            // The body goes out in blocks of 64 KiB: 150000 bytes become 65536, 65536 and 18928.
            // The last step takes left below zero, which ends the loop.
            for (qint64 left = bodySize; left > 0; left -= chunk.size()) {
                const qint64 n = std::min<qint64>(left, chunk.size());
                socket->write(chunk.constData(), n);
                bytesSent += n;
            }
        }
        // Pending data is still sent before the socket closes, so a large body is not cut off.
        socket->disconnectFromHost();
    };
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, respond] {
        const QByteArray data = socket->readAll();
        // Counts raw bytes, including heads, CONNECT requests and what follows in a tunnel.
        bytesReceived += data.size();
        *buffer += data;
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer->left(end);
        buffer->remove(0, end + 4);
        // The socket stays open after a CONNECT, and the next head on it is handled as a plain
        // request. One request through the proxy thus adds one to both counters.
        if (actAsConnectProxy && head.startsWith("CONNECT ")) {
            ++connectRequests;
            QTimer::singleShot(
                connectDelayMs, socket, [socket] { socket->write("HTTP/1.1 200 Connection established\r\n\r\n"); });
            return;
        }
        ++requests;
        // The socket is the timer's context, so no response is attempted once a client has gone
        // and its socket is deleted.
        QTimer::singleShot(responseDelayMs, socket, respond);
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

std::pair<int, QByteArray> runCurl(const QStringList &args, std::chrono::milliseconds timeout)
{
    QProcess curl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited proxy settings would redirect the request or bypass a proxy under test; only what
    // args say should count.
    for (const char *name :
        {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"})
        env.remove(QString::fromLatin1(name));
    curl.setProcessEnvironment(env);
    curl.start(u"curl"_s, QStringList {u"-sS"_s, u"--max-time"_s, u"15"_s} + args);
    // A blocking wait would stall a TestHttpServer in this thread, and curl would never get its
    // answer.
    spinUntil([&] { return curl.state() == QProcess::NotRunning; }, timeout);
    if (curl.state() != QProcess::NotRunning) {
        curl.kill();
        curl.waitForFinished();
        return {-1, {}};
    }
    return {curl.exitStatus() == QProcess::NormalExit ? curl.exitCode() : -1, curl.readAllStandardOutput()};
}

Microsocks::Microsocks(const QString &user, const QString &password, const QString &bindAddress)
    : _port(freePort())
{
    QStringList args {u"-i"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(_port)};
    // The password is passed only along with a user name.
    if (!user.isEmpty())
        args << u"-u"_s << user << u"-P"_s << password;
    if (!bindAddress.isEmpty())
        args << u"-b"_s << bindAddress;
    _process.start(u"microsocks"_s, args);
    _process.waitForStarted(5000);
    // A started process may not listen yet, so the constructor probes the port before a test uses
    // it.
    spinUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, _port);
            return probe.waitForConnected(50);
        },
        std::chrono::seconds(5));
}

Microsocks::~Microsocks()
{
    _process.kill();
    _process.waitForFinished(5000);
}

FakeGsettings::FakeGsettings()
{
    QDir(_dir.path()).mkpath(u"bin"_s);
    QDir(_dir.path()).mkpath(u"store"_s);
    QFile script(binDir() + u"/gsettings"_s);
    script.open(QIODevice::WriteOnly);
    // Each key is one file named schema.key in the store folder beside the script's own. As an
    // example, "set org.gnome.system.proxy mode" writes store/org.gnome.system.proxy.mode. Setting
    // a key without a file fails, so a key must first be created through setValue().
    script.write("#!/bin/sh\n"
                 "store=\"$(dirname \"$0\")/../store\"\n"
                 "f=\"$store/$2.$3\"\n"
                 "case \"$1\" in\n"
                 "  get) if [ -f \"$f\" ]; then cat \"$f\"; else echo \"No such key\" >&2; exit 1; fi ;;\n"
                 "  set) [ -f \"$f\" ] || exit 1; printf '%s\\n' \"$4\" > \"$f\" ;;\n"
                 "  *) exit 1 ;;\n"
                 "esac\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Strings keep the inner quotes that gsettings prints, while numbers have none; value()
    // returns them in that form.
    setValue(u"org.gnome.system.proxy"_s, u"mode"_s, u"'none'"_s);
    setValue(u"org.gnome.system.proxy"_s, u"ignore-hosts"_s, u"['localhost']"_s);
    for (const QString &schema : {u"http"_s, u"https"_s, u"socks"_s}) {
        setValue(u"org.gnome.system.proxy."_s + schema, u"host"_s, u"''"_s);
        setValue(u"org.gnome.system.proxy."_s + schema, u"port"_s, u"0"_s);
    }
}

QString FakeGsettings::value(const QString &schema, const QString &key) const
{
    QFile file(_dir.filePath(u"store/"_s + schema + u"."_s + key));
    // A missing key gives a null string, not a failure.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

void FakeGsettings::setValue(const QString &schema, const QString &key, const QString &value)
{
    QFile file(_dir.filePath(u"store/"_s + schema + u"."_s + key));
    file.open(QIODevice::WriteOnly);
    file.write(value.toUtf8() + "\n");
}

RealServiceManagerScope::RealServiceManagerScope()
{
    ServiceManager::setFactory([](const QString &homePath) -> std::unique_ptr<ServiceManager> {
        return std::make_unique<WindowsServiceManager>(homePath, platform::createCoreHost(QUORVANE_BIN_DIR));
    });
}

RealServiceManagerScope::~RealServiceManagerScope()
{
    // The factory is shared by the whole process, so ending an inner scope also removes the one
    // set by an outer scope.
    ServiceManager::setFactory({});
}

} // namespace quorvane::test
