// One instance per user: the lock, the forwarded launch link over the local socket, a stale socket
// left by a crashed instance, and what the running instance accepts from its socket.
#include "runner/forwarded_link.h"
#include "runner/single_instance.h"
#include "support/event_loop.h"
#include "support/temp_home.h"

#include <QLocalSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace quorvane::runner;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The instance that claimed the lock and listens, with the links it was handed and the reasons
// of the messages it refused.
struct FirstInstance {
    explicit FirstInstance(const QString &dir)
        : instance(dir)
    {
        claimed = instance.claim()
            && instance.listen([this](const QString &link) { received << link; },
                [this](const QString &reason) { refused << reason; });
    }
    SingleInstance instance;
    bool claimed = false;
    QStringList received;
    QStringList refused;
};

} // namespace

TEST(SingleInstance, ASecondStartForwardsItsLinkToTheFirstAndTheLockEndsWithTheFirst)
{
    TempHome dir;
    {
        FirstInstance first(dir.path());
        ASSERT_TRUE(first.claimed);
        SingleInstance second(dir.path());
        EXPECT_FALSE(second.claim());
        const QString link = u"clash://install-config?url=http%3A%2F%2F127.0.0.1%2Fs&name=工作"_s;
        EXPECT_TRUE(second.forward(link));
        EXPECT_TRUE(second.forward(QString())); // a start without a link only raises the window
        ASSERT_TRUE(spinUntil([&] { return first.received.size() == 2; }));
        EXPECT_EQ(first.received, (QStringList {link, QString()}));
    }
    // The first instance ended: the next start is the first again.
    SingleInstance next(dir.path());
    EXPECT_TRUE(next.claim());
}

TEST(SingleInstance, AStaleSocketFromACrashedInstanceDoesNotBlockANewStart)
{
    TempHome dir;
    SingleInstance probe(dir.path());
    const QByteArray path = QFile::encodeName(probe.socketPath());
    // A socket file nobody listens on, as a killed instance leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(probe.socketPath()));

    FirstInstance first(dir.path());
    ASSERT_TRUE(first.claimed);
    SingleInstance second(dir.path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(second.forward(u"clash://install-sub?url=x"_s));
    ASSERT_TRUE(spinUntil([&] { return first.received.size() == 1; }));
}

TEST(SingleInstance, OnlyCompleteWellFormedMessagesActivate)
{
    TempHome dir;
    FirstInstance first(dir.path());
    ASSERT_TRUE(first.claimed);
    const auto sendRaw = [&](const QByteArray &bytes) {
        QLocalSocket socket;
        socket.connectToServer(first.instance.socketPath());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(bytes);
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
    };
    sendRaw("no line feed");
    sendRaw("bad \xff utf-8\n");
    sendRaw("control \x01 character\n");
    sendRaw(QByteArray(kMaxForwardedMessage + 10, 'a'));
    sendRaw("clash://ok\nand more");
    ASSERT_TRUE(spinUntil([&] { return !first.received.isEmpty() && first.refused.size() == 4; }));
    spinFor(200ms);
    EXPECT_EQ(first.received, QStringList {u"clash://ok"_s});
    // Every refusal is reported with its reason, once (connections are served in any order).
    first.refused.sort();
    EXPECT_EQ(first.refused,
        (QStringList {u"ended before its line feed"_s, u"longer than 65536 bytes"_s,
            u"not UTF-8 text, or holds control characters"_s, u"not UTF-8 text, or holds control characters"_s}));
}

TEST(SingleInstance, AnOverlongLinkFromALaterStartIsRefusedOnceAndSaidSo)
{
    TempHome dir;
    FirstInstance first(dir.path());
    ASSERT_TRUE(first.claimed);
    SingleInstance second(dir.path());
    ASSERT_FALSE(second.claim());
    // Far more than the socket buffers hold: the instance hangs up while the start still sends.
    const QString link = u"clash://install-sub?url=http%3A%2F%2F127.0.0.1%2F"_s + QString(1024 * 1024, u'a');
    // The later start is another process: it sends from its own thread while this loop reads.
    std::atomic<int> forwarded {-1};
    std::thread start([&] { forwarded = second.forward(link) ? 1 : 0; });
    ASSERT_TRUE(spinUntil([&] { return forwarded != -1; }, 10s));
    start.join();
    EXPECT_EQ(forwarded, 1); // it reached the instance, which refused the message
    spinFor(300ms);
    EXPECT_EQ(first.refused, QStringList {u"longer than 65536 bytes"_s});
    EXPECT_TRUE(first.received.isEmpty());
}

TEST(ForwardedLink, TheLaunchLinkIsTheFirstClashUriAndSurvivesTheTrip)
{
    EXPECT_EQ(
        launchLinkFrom({u"--autostart"_s, u"https://x"_s, u"clash://a?url=1"_s, u"clash://b"_s}), u"clash://a?url=1"_s);
    EXPECT_EQ(launchLinkFrom({u"--autostart"_s}), QString());
    const QString link = u"clash://install-config?url=x&name=「工作」"_s;
    EXPECT_EQ(parseForwardedLink(encodeForwardedLink(link)), link);
    EXPECT_EQ(parseForwardedLink(encodeForwardedLink(u"a\nb"_s)), u"ab"_s); // one line, whatever was passed
    EXPECT_EQ(parseForwardedLink("\n"), QString());
    EXPECT_EQ(parseForwardedLink("x"), std::nullopt);
}
