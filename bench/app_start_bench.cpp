// Start-up figures of the app logic against the reference core as a real process, with the
// production waits and no window (the program links the app logic's objects alone, so no window
// library is loaded on the way to appReady):
//  - time from process start to appReady, with the core already running and with no core
//    running (the core is started beside the program first), medians and maxima; beside them the
//    time to main alone, the part of the start that is loading the program and its libraries;
//  - resident memory of the app logic at idle after a short day: a subscription imported from a
//    loopback server (microsocks upstreams), the system proxy on (a no-op gsettings on PATH),
//    a page fetched through the proxy, another proxy selected, a group delay test, global mode
//    and back to rule.
// The parent runs this program again as the measured child ("--child ready" or "--child day").
#include "app_main.h"
#include "bench_support.h"
#include "core/lib_core.h"
#include "data/local/core_config_storage.h"
#include "platform/core_host.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "services/subscription.h"
#include "services/update_checker.h"
#include "support/http_test_server.h"
#include "support/process_probe.h"
#include "utils/constants.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

using namespace quorvane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

using quorvane::bench::spinUntil;
using quorvane::test::freePort;
using quorvane::test::referenceCorePids;
using quorvane::test::residentKiB;

namespace {

template <typename T> bool run(QCoro::Task<T> &&task, bool *failed = nullptr)
{
    bool done = false;
    auto wrapper = [](QCoro::Task<T> t, bool *d, bool *f) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            if (f)
                *f = true;
        }
        *d = true;
    };
    wrapper(std::move(task), &done, failed);
    return spinUntil([&] { return done; }, 120s);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void fail(const char *what)
{
    std::fprintf(stderr, "child: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

// A SOCKS5 upstream on loopback; outgoing connections bound to loopback as well.
std::unique_ptr<QProcess> startSocks(quint16 port)
{
    auto process = std::make_unique<QProcess>();
    process->start(u"microsocks"_s, {u"-i"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(port), u"-b"_s, u"127.0.0.1"_s});
    process->waitForStarted(5000);
    spinUntil(
        [&] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(50);
        },
        5s);
    return process;
}

bool curlThrough(quint16 proxyPort, const QString &url)
{
    QProcess curl;
    curl.start(u"curl"_s,
        {u"-sS"_s, u"--max-time"_s, u"15"_s, u"-o"_s, u"/dev/null"_s, u"-x"_s,
            u"http://127.0.0.1:"_s + QString::number(proxyPort), url});
    spinUntil([&] { return curl.state() == QProcess::NotRunning; }, 20s);
    return curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
}

int runChild(const QString &kind, const QString &home)
{
    const std::string binDir = qEnvironmentVariable("QUORVANE_BENCH_CORE_DIR").toStdString();
    ServiceManager::setFactory([binDir](const QString &homePath) -> std::unique_ptr<ServiceManager> {
        return std::make_unique<WindowsServiceManager>(homePath, platform::createCoreHost(binDir));
    });
    // The release check goes to a closed loopback port, never the internet.
    setReleaseFeed({QUrl(u"http://127.0.0.1:9"_s), u"owner"_s, u"repo"_s, QUrl(u"http://127.0.0.1:9/"_s)});
    AppShellSeams seams;
    seams.applicationSupportDirectory = [home] { return home; };
    setAppShellSeams(seams);

    if (kind == u"ready"_s) {
        run(quorvaneAppMain({}));
        if (!appConfig().appReady.peek() || appConfig().initError.peek())
            fail("start-up failed");
        std::printf("READY\n");
        std::fflush(stdout);
        std::_Exit(0); // the measured part is over; the core keeps running for the next child
    }

    // The day: its own mixed port, upstreams and loopback pages.
    const quint16 mixedPort = freePort();
    Constants::setHomeDir(home);
    CoreConfigStorage::save(SingboxConfig::defaults().copyWith({.mixedPort = mixedPort}));
    const quint16 portA = freePort();
    const quint16 portB = freePort();
    const auto socksA = startSocks(portA);
    const auto socksB = startSocks(portB);
    test::HttpTestServer web;
    web.route("/page", test::HttpTestServer::Response::ok(QByteArray(256 * 1024, 'x')));
    web.route("/generate_204", test::HttpTestServer::Response::withStatus(204));
    web.route("/sub",
        test::HttpTestServer::Response::ok(
            u"proxies:\n"
            "  - {name: node-a, type: socks5, server: 127.0.0.1, port: %1}\n"
            "  - {name: node-b, type: socks5, server: 127.0.0.1, port: %2}\n"
            "proxy-groups:\n"
            "  - {name: Loopback, type: url-test, url: 'http://127.0.0.1:%3/generate_204',"
            " proxies: [node-a, node-b]}\n"_s.arg(portA)
                .arg(portB)
                .arg(web.port())
                .toUtf8()));

    run(quorvaneAppMain({}));
    bool failed = false;
    run(importSubscription(web.url(u"/sub"_s).toString()), &failed);
    if (failed || !spinUntil([] { return LibCore::instance().state.peek() == u"running"_s; }, 30s))
        fail("the subscription did not run");
    run(CoreConfig::instance().toggleSystemProxy(true), &failed);
    spinUntil([] { return CoreConfig::instance().coreConfig.peek().systemProxy == true; }, 10s);
    spinUntil([] { return LibCore::instance().state.peek() == u"running"_s; }, 30s);
    if (failed || !curlThrough(mixedPort, web.url(u"/page"_s).toString()))
        fail("no page through the proxy");
    run(LibCore::instance().selectProxy(u"proxy"_s, u"node-b"_s), &failed);
    run(LibCore::instance().testGroupDelay(u"Loopback"_s), &failed);
    run(CoreConfig::instance().changeMode(Mode::global), &failed);
    run(CoreConfig::instance().changeMode(Mode::rule), &failed);
    if (failed)
        fail("a step of the day failed");
    spinUntil([] { return false; }, 5s); // idle: the heartbeat and the traffic reports go on
    std::printf("RSS %ld\n", residentKiB());
    std::fflush(stdout);
    for (QProcess *socks : {socksA.get(), socksB.get()}) {
        socks->kill();
        socks->waitForFinished(3000);
    }
    std::_Exit(0);
}

// Runs the child; the milliseconds until it printed its first line, and that line.
std::pair<double, QByteArray> timeChild(const QString &kind, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    child.start(QCoreApplication::applicationFilePath(), {u"--child"_s, kind});
    spinUntil([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 180s);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const QByteArray line = child.readLine().trimmed();
    child.waitForFinished(30000);
    return {ms, line};
}

} // namespace

int main(int argc, char **argv)
{
    // The share of the start that is loading the program and its libraries: a child that ends
    // as soon as main runs.
    if (argc >= 3 && std::string_view(argv[1]) == "--child" && std::string_view(argv[2]) == "loaded") {
        std::puts("READY");
        std::fflush(stdout);
        std::_Exit(0);
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == u"--child"_s)
        return runChild(args[2], qEnvironmentVariable("QUORVANE_BENCH_HOME"));

    QTemporaryDir root;
    for (const QString &dir : {u"runtime"_s, u"home"_s, u"bin"_s, u"data"_s, u"config"_s})
        QDir().mkpath(root.filePath(dir));
    QFile::setPermissions(
        root.filePath(u"runtime"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // gsettings that changes nothing: the real desktop is never touched.
    QFile stub(root.filePath(u"bin/gsettings"_s));
    stub.open(QIODevice::WriteOnly);
    stub.write("#!/bin/sh\nexit 0\n");
    stub.close();
    stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name :
        {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"PATH"_s, root.filePath(u"bin"_s) + u":"_s + env.value(u"PATH"_s));
    env.insert(u"HOME"_s, root.path());
    env.insert(u"XDG_RUNTIME_DIR"_s, root.filePath(u"runtime"_s));
    env.insert(u"XDG_DATA_HOME"_s, root.filePath(u"data"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, root.filePath(u"config"_s));
    env.insert(u"QUORVANE_BENCH_CORE_DIR"_s, QCoreApplication::applicationDirPath() + u"/../bin"_s);
    const auto stopCores = [&root] {
        for (int pid : referenceCorePids(root.path()))
            ::kill(pid, SIGKILL);
        spinUntil([&] { return referenceCorePids(root.path()).isEmpty(); }, 5s);
    };

    constexpr int rounds = 5;
    std::vector<double> cold;
    std::vector<double> warm;
    std::vector<double> loaded;
    for (int round = 0; round < rounds; ++round) {
        const QString home = root.filePath(u"home/round"_s + QString::number(round));
        env.insert(u"QUORVANE_BENCH_HOME"_s, home);
        stopCores();
        const auto [coldMs, coldLine] = timeChild(u"ready"_s, env);
        const auto [warmMs, warmLine] = timeChild(u"ready"_s, env); // the first child's core still runs
        if (coldLine != "READY" || warmLine != "READY") {
            std::fprintf(stderr, "a child did not become ready\n");
            stopCores();
            return 1;
        }
        cold.push_back(coldMs);
        warm.push_back(warmMs);
        for (int again = 0; again < 2; ++again) { // two more with the core running each round
            const auto [moreMs, moreLine] = timeChild(u"ready"_s, env);
            if (moreLine != "READY") {
                std::fprintf(stderr, "a child did not become ready\n");
                stopCores();
                return 1;
            }
            warm.push_back(moreMs);
        }
        for (int again = 0; again < 2; ++again)
            loaded.push_back(timeChild(u"loaded"_s, env).first);
    }
    const auto quote = [](const char *what, const std::vector<double> &values) {
        std::printf("%s median %.0f ms (min %.0f, max %.0f, %zu runs)\n", what, median(values),
            *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
            values.size());
    };
    quote("process start to appReady, core running: ", warm);
    quote("  of which loading the program (to main): ", loaded);
    quote("process start to appReady, core cold:    ", cold);

    stopCores();
    env.insert(u"QUORVANE_BENCH_HOME"_s, root.filePath(u"home/day"_s));
    const auto [dayMs, dayLine] = timeChild(u"day"_s, env);
    stopCores();
    if (!dayLine.startsWith("RSS ")) {
        std::fprintf(stderr, "the day did not finish\n");
        return 1;
    }
    std::printf(
        "resident memory at idle after the day:     %s KiB (%.0f ms for the day)\n", dayLine.mid(4).constData(), dayMs);
    return 0;
}
