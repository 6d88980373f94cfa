// The pipe endpoint cuts off a client whose line never ends, and only that client. The limit is
// 256 MiB in the core; a small limit shows the same path here.
#include "refcore/rpc_server.h"
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::StringLiterals;

namespace {

TEST(CorePipeLimitTest, AnEndlessLineIsCutOffAndOtherClientsGoOn)
{
    TempHome home;
    EXPECT_EQ(refcore::RpcServer::defaultMaxLineBytes, qsizetype(256) * 1024 * 1024);
    refcore::RpcServer server(
        [](const refcore::RpcRequest &request, refcore::ReplyPtr reply) { reply->result(request.method); }, 4096);
    std::string error;
    ASSERT_TRUE(server.listen(qEnvironmentVariable("XDG_RUNTIME_DIR") + u"/quorvane.sock"_s, error)) << error;

    LineClient flooder;
    LineClient neighbour;
    ASSERT_TRUE(flooder.connect());
    ASSERT_TRUE(neighbour.connect());
    // Just under the limit, then a line feed: still served.
    flooder.sendRaw(QByteArray(4000, ' ') + "{\"jsonrpc\":\"2.0\",\"method\":\"a\",\"id\":1}\n");
    EXPECT_EQ(flooder.waitResponse(1).value()["result"], "a");
    flooder.sendRaw(QByteArray(5000, 'x'));
    const auto cut = flooder.waitResponse(nullptr);
    ASSERT_TRUE(cut);
    EXPECT_EQ((*cut)["error"]["code"], -32600);
    EXPECT_TRUE(spinUntil([&] { return !flooder.connected(); }));
    EXPECT_EQ(neighbour.call("b"), "b");
}

} // namespace
