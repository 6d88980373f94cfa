// Reference core figures, measured against the core program (build*/bin/quorvane-core):
//  - throughput of one large transfer through the mixed inbound (CONNECT) as a ratio to the same
//    transfer direct, in one run, with the same source (its own thread) and client (blocking reads) (with
//    QUORVANE_BASELINE_CORE=PATH also through that core program, so two builds of the core meet the same machine load),
//    with the time the core and this program spent runnable but waiting for a processor;
//  - resident size of the core holding 2,000 idle proxied connections;
//  - idle resident size with 30,000 outbounds loaded, and core.queryProxies answer time for it.
#include "support/process_probe.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

using quorvane::test::cpuSeconds;
using quorvane::test::freePort;

namespace {

void spinUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

std::int64_t residentKiB(qint64 pid)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Seconds a process has spent runnable but waiting on a run queue (its threads together).
double waitingSeconds(qint64 pid)
{
    double total = 0;
    const QDir tasks(u"/proc/%1/task"_s.arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile schedstat(tasks.filePath(task + u"/schedstat"_s));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(1).toDouble() / 1e9;
    }
    return total;
}

QString builtCore()
{
    return QCoreApplication::applicationDirPath() + u"/../bin/quorvane-core"_s;
}

// The core process with a private runtime directory, and a blocking line client on its pipe.
class Core {
public:
    explicit Core(const QString &program = builtCore())
    {
        qputenv("XDG_RUNTIME_DIR", _dir.path().toUtf8());
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(program, {u"ipc"_s, u"--home"_s, _dir.filePath(u"home"_s)});
        _process.waitForStarted();
        for (int i = 0; i < 200 && _socket.state() != QLocalSocket::ConnectedState; ++i) {
            _socket.connectToServer(_dir.filePath(u"quorvane.sock"_s));
            if (!_socket.waitForConnected(50))
                QThread::msleep(20);
        }
    }
    ~Core()
    {
        _process.terminate();
        _process.waitForFinished(10000);
    }
    qint64 pid() const { return _process.processId(); }

    Json call(const std::string &method, const Json &params = nullptr, double *answeredMs = nullptr)
    {
        QElapsedTimer clock;
        clock.start();
        Json request {{"jsonrpc", "2.0"}, {"method", method}};
        if (!params.is_null())
            request["params"] = params;
        request["id"] = ++_id;
        _socket.write(QByteArray::fromStdString(request.dump() + "\n"));
        _socket.flush();
        while (true) {
            while (!_socket.canReadLine())
                _socket.waitForReadyRead(30000);
            const QByteArray line = _socket.readLine();
            // The answer is complete when its line has arrived; parsing it is the client's cost.
            if (answeredMs)
                *answeredMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            const Json message = Json::parse(line.toStdString());
            if (message.contains("id") && message["id"] == _id && !message.contains("method"))
                return message;
        }
    }

private:
    QTemporaryDir _dir;
    QProcess _process;
    QLocalSocket _socket;
    int _id = 0;
};

Json mixedConfig(quint16 port, Json outbounds)
{
    return Json {{"log", {{"level", "warn"}}},
        {"inbounds", Json::array({{{"type", "mixed"}, {"tag", "in"}, {"listen", "127.0.0.1"}, {"listen_port", port}}})},
        {"outbounds", std::move(outbounds)}};
}

// A loopback server that holds every connection idle.
class IdleSource : public QObject {
public:
    IdleSource()
    {
        _server.setListenBacklogSize(4096);
        _server.listen(QHostAddress::LocalHost, 0);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection())
                socket->setParent(this);
        });
    }
    quint16 port() const { return _server.serverPort(); }

private:
    QTcpServer _server;
};

constexpr std::size_t transferChunk = 1024 * 1024;

// A loopback server on its own thread that sends `bytes` to each connection in turn with plain
// blocking writes, so that the transfer figures measure the path and not an event loop.
class StreamSource {
public:
    explicit StreamSource(qint64 bytes)
        : _bytes(bytes)
    {
        _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(_listener, 16) != 0
            || ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            std::abort();
        _port = ntohs(address.sin_port);
        _thread = std::thread([this] { serve(); });
    }
    ~StreamSource()
    {
        ::shutdown(_listener, SHUT_RDWR); // wakes the blocked accept()
        _thread.join();
        ::close(_listener);
    }
    quint16 port() const { return _port; }

private:
    void serve()
    {
        const std::vector<char> chunk(transferChunk, 'x');
        while (true) {
            const int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            for (qint64 left = _bytes; left > 0;) {
                const ssize_t n = ::send(fd, chunk.data(), std::min<qint64>(left, chunk.size()), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                left -= n;
            }
            ::close(fd);
        }
    }

    qint64 _bytes;
    int _listener = -1;
    quint16 _port = 0;
    std::thread _thread;
};

bool sendAll(int fd, const QByteArray &data)
{
    for (qsizetype sent = 0; sent < data.size();) {
        const ssize_t n = ::send(fd, data.constData() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// Reads `expected` bytes from the source on `port` with plain blocking reads, through a CONNECT on
// `proxyPort` when it is non-zero; -1 when the transfer fails.
double transferSeconds(quint16 port, quint16 proxyPort, qint64 expected)
{
    QElapsedTimer clock;
    clock.start();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(proxyPort ? proxyPort : port);
    const timeval stalled {60, 0}; // a broken transfer fails instead of hanging the benchmark
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &stalled, sizeof stalled);
    std::vector<char> buffer(transferChunk);
    qint64 received = 0;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (ok && proxyPort) {
        ok = sendAll(fd, "CONNECT 127.0.0.1:" + QByteArray::number(port) + " HTTP/1.1\r\nHost: x\r\n\r\n");
        // The reply head ends the first read or arrives with the first bytes of the stream.
        QByteArray head;
        while (ok && !head.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            ok = n > 0;
            if (ok)
                head.append(buffer.data(), n);
        }
        if (ok)
            received = head.size() - (head.indexOf("\r\n\r\n") + 4);
    }
    while (ok && received < expected) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        ok = n > 0;
        received += std::max<ssize_t>(n, 0);
    }
    ::close(fd);
    return ok ? static_cast<double>(clock.nsecsElapsed()) / 1e9 : -1;
}

// A core serving one mixed inbound with a direct outbound.
struct Relay {
    explicit Relay(const QString &program)
        : core(program)
    {
        core.call("core.startWithContent",
            Json {{"content", mixedConfig(port, Json::array({{{"type", "direct"}, {"tag", "direct"}}})).dump()}});
    }
    Core core;
    quint16 port = freePort();
};

// One repetition: direct, then through the built core, then (when given) through the baseline
// core, each reading the same 1 GiB from the same source.
void BM_ThroughputRatio(benchmark::State &state)
{
    const qint64 bytes = 1024LL * 1024 * 1024;
    Relay relay(builtCore());
    const QString baselineProgram = qEnvironmentVariable("QUORVANE_BASELINE_CORE");
    std::unique_ptr<Relay> baseline = baselineProgram.isEmpty() ? nullptr : std::make_unique<Relay>(baselineProgram);
    StreamSource source(bytes);
    const qint64 self = QCoreApplication::applicationPid();
    for (auto _ : state) {
        const double direct = transferSeconds(source.port(), 0, bytes);
        const double coreCpuBefore = cpuSeconds(relay.core.pid());
        const double coreWaitBefore = waitingSeconds(relay.core.pid());
        const double selfWaitBefore = waitingSeconds(self);
        const double proxied = transferSeconds(source.port(), relay.port, bytes);
        state.counters["core_cpu_share"] = (cpuSeconds(relay.core.pid()) - coreCpuBefore) / proxied;
        state.counters["core_runqueue_share"] = (waitingSeconds(relay.core.pid()) - coreWaitBefore) / proxied;
        state.counters["client_runqueue_share"] = (waitingSeconds(self) - selfWaitBefore) / proxied;
        state.counters["direct_MiB_per_s"] = bytes / direct / 1048576.0;
        state.counters["proxied_MiB_per_s"] = bytes / proxied / 1048576.0;
        state.counters["ratio"] = direct / proxied;
        if (baseline)
            state.counters["baseline_ratio"] = direct / transferSeconds(source.port(), baseline->port, bytes);
    }
}
BENCHMARK(BM_ThroughputRatio)->Iterations(1)->Repetitions(5)->Unit(benchmark::kSecond);

void BM_IdleConnections(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    Relay relay(builtCore());
    Core &core = relay.core;
    const quint16 proxyPort = relay.port;
    IdleSource idle;
    for (auto _ : state) {
        const std::int64_t before = residentKiB(core.pid());
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        int open = 0;
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            QTcpSocket *raw = socket.get();
            QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, &open] {
                if (raw->readAll().contains("200"))
                    ++open;
            });
            raw->connectToHost(QHostAddress::LocalHost, proxyPort);
            raw->write("CONNECT 127.0.0.1:" + QByteArray::number(idle.port()) + " HTTP/1.1\r\nHost: x\r\n\r\n");
            clients.push_back(std::move(socket));
            if (i % 200 == 199)
                spinUntil([&] { return open > i - 50; }, 10000);
        }
        spinUntil([&] { return open == count; }, 60000);
        spinUntil([] { return false; }, 2000);
        state.counters["open"] = open;
        state.counters["core_rss_MiB"] = residentKiB(core.pid()) / 1024.0;
        state.counters["core_rss_before_MiB"] = before / 1024.0;
    }
}
BENCHMARK(BM_IdleConnections)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LargeConfiguration(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    Core core;
    Json outbounds = Json::array();
    Json members = Json::array();
    for (int i = 0; i < count; ++i)
        members.push_back("node-" + std::to_string(i));
    outbounds.push_back(Json {{"type", "selector"}, {"tag", "proxy"}, {"outbounds", members}});
    for (int i = 0; i < count; ++i)
        outbounds.push_back(Json {{"type", i % 2 ? "socks" : "shadowsocks"}, {"tag", "node-" + std::to_string(i)},
            {"server", "10.0." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250)},
            {"server_port", 1000 + i % 60000}, {"method", "aes-256-gcm"},
            {"password", "password-" + std::to_string(i)}});
    outbounds.push_back(Json {{"type", "direct"}, {"tag", "direct"}});
    const Json started
        = core.call("core.startWithContent", Json {{"content", mixedConfig(freePort(), outbounds).dump()}});
    if (started.contains("error"))
        state.SkipWithError(started.dump().c_str());
    spinUntil([] { return false; }, 2000);
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            double answered = 0;
            const Json answer = core.call("core.queryProxies", nullptr, &answered);
            ms.push_back(answered);
            if (answer["result"][0]["items"].size() != static_cast<std::size_t>(count))
                state.SkipWithError("wrong group size");
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["query_median_ms"] = ms[ms.size() / 2];
    state.counters["query_max_ms"] = ms.back();
    state.counters["idle_core_rss_MiB"] = residentKiB(core.pid()) / 1024.0;
}
BENCHMARK(BM_LargeConfiguration)->Arg(30000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
