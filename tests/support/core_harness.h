#pragma once
// Drives the reference core as a process: a line-based JSON-RPC client on its pipe, a loopback
// HTTP server (that can also play a slow HTTP CONNECT proxy), free ports, microsocks and curl.

#include "refcore/json.h"
#include "support/process_probe.h"

#include <QByteArray>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane::test {

using refcore::Json;

// The core process (build/bin/quorvane-core ipc --home DIR). The pipe path follows the current
// XDG_RUNTIME_DIR, so construct it inside a TempHome.
class CoreProcess {
public:
    explicit CoreProcess(QString homeDir, QStringList extraArgs = {}, QString pathPrefix = {});
    ~CoreProcess();
    bool start(); // waits until the pipe answers
    int terminate(); // SIGTERM; returns the exit code
    void kill();
    QProcess &process() { return _process; }

private:
    QString _home;
    QStringList _extra;
    QString _pathPrefix;
    QProcess _process;
};

class LineClient {
public:
    LineClient();
    bool connect(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void sendRaw(const QByteArray &bytes);
    // Sends a request and waits for the response with that id (the whole response object).
    Json request(const std::string &method, const Json &params = nullptr,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The result of a request; fails the test on an error response.
    Json call(const std::string &method, const Json &params = nullptr,
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the next message that has no "method" and an "id" equal to `id` (may be null).
    std::optional<Json> waitResponse(const Json &id, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Waits for a notification of `method` matching `predicate`, consuming it and earlier ones.
    std::optional<Json> waitEvent(const std::string &method, const std::function<bool(const Json &)> &predicate = {},
        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<Json> &messages() { return _messages; }
    bool connected() const { return _socket.state() == QLocalSocket::ConnectedState; }

private:
    void readLines();
    QLocalSocket _socket;
    QByteArray _buffer;
    std::vector<Json> _messages;
    std::int64_t _nextId = 1;
};

// A loopback HTTP server. Every request gets `status` with a body of `bodySize` bytes after
// `responseDelayMs`. With `actAsConnectProxy`, a CONNECT is answered "200" after `connectDelayMs`
// and the request inside the tunnel is answered by this server itself.
class TestHttpServer : public QObject {
public:
    TestHttpServer();
    quint16 port() const { return _server.serverPort(); }
    int status = 200;
    qint64 bodySize = 2;
    int responseDelayMs = 0;
    bool actAsConnectProxy = false;
    int connectDelayMs = 0;
    qint64 bytesReceived = 0;
    qint64 bytesSent = 0;
    int requests = 0;
    int connectRequests = 0;

private:
    void serve(QTcpSocket *socket);
    QTcpServer _server;
};

// Runs curl with `args` while the event loop spins; returns (exit code, stdout).
std::pair<int, QByteArray> runCurl(
    const QStringList &args, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// microsocks on a free loopback port; optional username/password, and the address its outgoing
// connections leave from (so a server can tell which upstream a request came through).
class Microsocks {
public:
    explicit Microsocks(const QString &user = {}, const QString &password = {}, const QString &bindAddress = {});
    ~Microsocks();
    quint16 port() const { return _port; }

private:
    quint16 _port;
    QProcess _process;
};

// A fake `gsettings` (a script in its own folder, first on PATH) that keeps values in files.
class FakeGsettings {
public:
    FakeGsettings();
    QString binDir() const { return _dir.filePath(QStringLiteral("bin")); }
    QString value(const QString &schema, const QString &key) const;
    void setValue(const QString &schema, const QString &key, const QString &value);

private:
    QTemporaryDir _dir;
};

// Makes the core controller's service manager the real one for this platform, starting the
// reference core from the build tree; the default factory comes back at the end of the scope.
class RealServiceManagerScope {
public:
    RealServiceManagerScope();
    ~RealServiceManagerScope();
    RealServiceManagerScope(const RealServiceManagerScope &) = delete;
    RealServiceManagerScope &operator=(const RealServiceManagerScope &) = delete;
};

} // namespace quorvane::test
