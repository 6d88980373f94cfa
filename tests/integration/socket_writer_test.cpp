// Writing large request lines to the pipe: a line of many megabytes is handed to the socket a
// piece at a time as the peer takes it, never copied whole into the socket's buffer in one turn,
// and the bytes still arrive complete and in their order.
#include "core/ipc/socket_writer.h"
#include "support/event_loop.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QLocalServer>
#include <QLocalSocket>

#include <memory>
#include <string>

using namespace quorvane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

class SocketWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(home.filePath(u"pipe"_s)));
        client.connectToServer(server.fullServerName());
        ASSERT_TRUE(test::spinUntil([&] { return server.hasPendingConnections(); }, 10s));
        peer.reset(server.nextPendingConnection());
        ASSERT_TRUE(test::spinUntil([&] { return client.state() == QLocalSocket::ConnectedState; }, 10s));
        writer.setSocket(&client);
    }

    // Everything the peer receives until `size` bytes are there.
    QByteArray receive(qsizetype size)
    {
        QByteArray received;
        test::spinUntil(
            [&] {
                received += peer->readAll();
                return received.size() >= size;
            },
            60s);
        return received;
    }

    test::TempHome home;
    QLocalServer server;
    QLocalSocket client;
    std::unique_ptr<QLocalSocket> peer;
    SocketWriter writer {64 * 1024, 64 * 1024};
};

TEST_F(SocketWriterTest, ALargeLineGoesOutAPieceAtATimeInItsPlace)
{
    const std::string before = "small line before\n";
    std::string large(8 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < large.size(); i += 4096)
        large[i] = char('a' + (i / 4096) % 26); // the order of the pieces shows in the bytes
    large.back() = '\n';
    const std::string after = "small line after\n";
    const std::string expected = before + large + after;

    writer.queue(std::string_view(before));
    writer.queue(std::string(large));
    writer.queue(std::string_view(after));
    // The peer has read nothing yet: the socket's own buffer holds at most the pieces of this
    // turn, the rest waits in the writer.
    EXPECT_LE(client.bytesToWrite(), 2 * 64 * 1024);
    EXPECT_GT(writer.queuedBytes(), std::size_t(7 * 1024 * 1024));

    const QByteArray received = receive(qsizetype(expected.size()));
    EXPECT_EQ(received.size(), qsizetype(expected.size()));
    EXPECT_TRUE(received.toStdString() == expected) << "bytes lost or out of order";
    EXPECT_EQ(writer.queuedBytes(), 0u);
}

TEST_F(SocketWriterTest, ANewSocketDropsWhatWasQueuedForTheOldOne)
{
    writer.queue(std::string(4 * 1024 * 1024, 'x'));
    writer.setSocket(nullptr);
    EXPECT_EQ(writer.queuedBytes(), 0u);
    writer.setSocket(&client);
    writer.queue(std::string_view("fresh\n"));
    writer.flush();
    QByteArray received;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            received += peer->readAll();
            return received.endsWith("fresh\n");
        },
        60s));
    // Whatever had reached the socket before comes first; the dropped rest never follows.
    EXPECT_LT(received.size(), 2 * 1024 * 1024);
}

} // namespace
