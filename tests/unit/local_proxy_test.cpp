/*
 * Checks which proxy localHttpProxyOf derives from the text of a core configuration. One test runs
 * a table of handwritten configurations, readable and malformed. The other passes the output of
 * mergeProfileConfig straight to the reader, so the code that adds the program's inbound and the
 * code that looks for it are held to the same shape.
 */
#include "services/core_config_merge.h"
#include "services/local_proxy.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

TEST(LocalProxy, TheFirstHttpCapableInboundWithoutUsers)
{
    struct Case {
        const char *config;
        QString host; // empty: no proxy
        quint16 port;
    };
    const Case cases[] {
        {R"({"inbounds":[{"type":"tun"},{"type":"mixed","listen":"0.0.0.0","listen_port":7890}]})", u"127.0.0.1"_s,
            7890},
        {R"({"inbounds":[{"type":"http","listen":"127.0.0.1","listen_port":8080}]})", u"127.0.0.1"_s, 8080},
        {R"({"inbounds":[{"type":"mixed","listen":"::","listen_port":1}]})", u"::1"_s, 1},
        {R"({"inbounds":[{"type":"mixed","listen_port":2}]})", u"127.0.0.1"_s, 2},
        {R"({"inbounds":[{"type":"http","listen_port":3,"users":[{"username":"u"}]},{"type":"mixed","listen_port":4}]})",
            u"127.0.0.1"_s, 4},
        {R"({"inbounds":[{"type":"socks","listen_port":5},{"type":"tun"}]})", {}, 0},
        {R"({"inbounds":[{"type":"mixed","listen_port":70000}]})", {}, 0},
        {R"({"inbounds":[{"type":"mixed","listen_port":"7890"}]})", {}, 0},
        {R"({"inbounds":{"type":"mixed"}})", {}, 0},
        {R"({"outbounds":[]})", {}, 0},
        {R"([1,2])", {}, 0},
        {R"({"inbounds":[)", {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.config);
        const std::optional<QNetworkProxy> proxy = localHttpProxyOf(c.config);
        if (c.host.isEmpty()) {
            EXPECT_FALSE(proxy.has_value());
            continue;
        }
        ASSERT_TRUE(proxy.has_value());
        EXPECT_EQ(proxy->type(), QNetworkProxy::HttpProxy);
        EXPECT_EQ(proxy->hostName(), c.host);
        EXPECT_EQ(proxy->port(), c.port);
    }
}

// The inbound the program adds to every profile it runs is found, LAN access or not.
TEST(LocalProxy, TheProgramsOwnInbound)
{
    for (const bool lan : {false, true}) {
        const SingboxConfig settings
            = SingboxConfig {}.copyWith({.mixedPort = 4321, .allowLan = lan, .portEnabled = true});
        const std::string merged = mergeProfileConfig(R"({"outbounds":[]})", settings, TunStack::mixed);
        const std::optional<QNetworkProxy> proxy = localHttpProxyOf(merged);
        ASSERT_TRUE(proxy.has_value()) << merged;
        EXPECT_EQ(proxy->hostName(), u"127.0.0.1"_s);
        EXPECT_EQ(proxy->port(), 4321);
    }
    // Default settings, unlike those above with portEnabled set, must leave nothing for the reader
    // to find.
    EXPECT_FALSE(localHttpProxyOf(mergeProfileConfig(R"({"outbounds":[]})", SingboxConfig {}, TunStack::mixed)));
}
