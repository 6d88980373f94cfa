// The proxies page against the reference core as a real process: a group of two microsocks
// upstreams and a closed port is measured from the speed-test button, and picking a member with
// the mouse changes the route curl's traffic takes.
#include "core/lib_core.h"
#include "platform/core_host.h"
#include "presentation/proxies_view_model.h"
#include "presentation/router.h"
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/http_test_server.h"
#include "support/qt_printers.h"
#include "ui/ui_harness.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Answers every request with the address the connection came from.
class PeerEchoServer : public QObject {
public:
    PeerEchoServer()
    {
        _server.listen(QHostAddress::LocalHost);
        connect(&_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray body = socket->peerAddress().toString().toUtf8();
                    socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return u"http://127.0.0.1:%1/"_s.arg(_server.serverPort()); }

private:
    QTcpServer _server;
};

TEST(ProxiesPageRealCoreTest, GroupTestMeasuresTheUpstreamsAndAPickChangesTheRoute)
{
    // Delay tests of this core go to a loopback page.
    HttpTestServer testPage;
    testPage.route("/generate_204", HttpTestServer::Response::withStatus(204));
    const QByteArray previousTestUrl = qgetenv("QUORVANE_CORE_TEST_URL");
    qputenv("QUORVANE_CORE_TEST_URL", testPage.url(u"/generate_204"_s).toString().toUtf8());

    UiOptions options;
    options.coreTimings.heartbeatInterval = std::chrono::minutes(10); // no reconnects while the core is slow
    UiHarness h(options);
    h.core().stopListening(); // the reference core serves the pipe
    ServiceManager::setFactory([](const QString &homePath) -> std::unique_ptr<ServiceManager> {
        return std::make_unique<WindowsServiceManager>(homePath, platform::createCoreHost(QUORVANE_BIN_DIR));
    });
    h.start();
    ASSERT_TRUE(h.waitFor([&] { return h.lib().state.peek() == u"initialized"_s; }, 15s))
        << h.lib().state.peek().toStdString();

    Microsocks viaA({}, {}, u"127.0.0.2"_s);
    Microsocks viaB({}, {}, u"127.0.0.3"_s);
    const quint16 closed = freePort();
    const quint16 mixed = freePort();
    const Json config {
        {"inbounds",
            Json::array({{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", mixed}}})},
        {"outbounds",
            Json::array({{{"type", "selector"}, {"tag", "choose"}, {"outbounds", {"via-a", "via-b", "dead"}},
                             {"default", "via-a"}},
                {{"type", "socks"}, {"tag", "via-a"}, {"server", "127.0.0.1"}, {"server_port", viaA.port()}},
                {{"type", "socks"}, {"tag", "via-b"}, {"server", "127.0.0.1"}, {"server_port", viaB.port()}},
                {{"type", "socks"}, {"tag", "dead"}, {"server", "127.0.0.1"}, {"server_port", closed}},
                {{"type", "direct"}, {"tag", "direct"}}})},
        {"route", {{"final", "choose"}}},
    };
    await(h.lib().startCoreWithContent(QString::fromStdString(config.dump()), QString()));
    h.click(u"rail:/proxies"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"proxiesMember_dead"_s) != nullptr; }, 10s));

    PeerEchoServer echo;
    auto routeOfCurl = [&] {
        return runCurl({u"-s"_s, u"--proxy"_s, u"http://127.0.0.1:%1"_s.arg(mixed), echo.url()}).second;
    };
    EXPECT_EQ(routeOfCurl(), QByteArray("127.0.0.2"));

    // The group test: both upstreams measured; the closed port failed and stays unmeasured.
    h.click(u"proxiesSpeedTestButton"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"proxiesSpeedTestButton"_s)->isEnabled(); }, 15s));
    const ProxyDelays delays = h.lib().proxyDelays.peek();
    EXPECT_GT(delays.value(u"via-a"_s), 0);
    EXPECT_GT(delays.value(u"via-b"_s), 0);
    EXPECT_FALSE(delays.contains(u"dead"_s));
    auto delayText = [&](const QString &tag) {
        return descendantNamed(h.find(u"proxiesMember_"_s + tag), u"delayText"_s)->property("text").toString();
    };
    EXPECT_TRUE(h.waitFor([&] {
        return delayText(u"via-a"_s) == u"%1ms"_s.arg(delays.value(u"via-a"_s))
            && delayText(u"via-b"_s) == u"%1ms"_s.arg(delays.value(u"via-b"_s));
    })) << delayText(u"via-a"_s).toStdString()
        << " " << delayText(u"via-b"_s).toStdString();
    EXPECT_EQ(delayText(u"dead"_s), u"......"_s);

    // Picking the other upstream with the mouse moves curl's traffic onto it.
    h.click(u"proxiesMember_via-b"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.lib().selectedProxies.peek().value(u"choose"_s) == u"via-b"_s; }));
    EXPECT_EQ(routeOfCurl(), QByteArray("127.0.0.3"));
    EXPECT_TRUE(h.find(u"proxiesMember_via-b"_s)->property("selected").toBool());

    // Listed by delay, the failed member comes after both measured ones.
    h.click(u"proxiesSortButton"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"choiceEntry_ByDelay"_s) != nullptr; }));
    h.click(u"choiceEntry_ByDelay"_s);
    const auto rowY = [&](const QString &tag) { return h.find(u"proxiesMember_"_s + tag)->y(); };
    EXPECT_TRUE(h.waitFor([&] { return rowY(u"dead"_s) > std::max(rowY(u"via-a"_s), rowY(u"via-b"_s)); }))
        << rowY(u"via-a"_s) << " " << rowY(u"via-b"_s) << " " << rowY(u"dead"_s);
    proxySortType().set(SortType::defaults);

    // The controller lets go of the core before the core process is stopped.
    await(h.lib().dispose());
    await(h.lib().serviceManager()->stop());
    qputenv("QUORVANE_CORE_TEST_URL", previousTestUrl);
}

} // namespace
