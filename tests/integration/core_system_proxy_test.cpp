// The desktop proxy setting, against a fake gsettings first on PATH (never the real desktop).
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::StringLiterals;

namespace {

// Starts a core process whose mixed inbound asks for the system proxy, and reads what it did to
// the desktop back through the fake gsettings. A test first puts values, or a failing script, into
// the fake, then starts a core that finds the fake's folder on its PATH. The home folder, the fake
// settings and the port belong to the fixture and not to a process, so a second core in the same
// test meets what a killed one left behind.
class CoreSystemProxyTest : public ::testing::Test {
protected:
    Json config() const
    {
        return Json {{"inbounds",
                         Json::array({{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "0.0.0.0"},
                             {"listen_port", port}, {"set_system_proxy", true}}})},
            {"outbounds", Json::array({{{"type", "direct"}, {"tag", "direct"}}})}};
    }

    void start(CoreProcess &core, LineClient &client)
    {
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(client.connect());
        client.call("core.startWithContent", Json {{"content", config().dump()}, {"rule_set_proxy", ""}});
    }

    // String values are compared with their single quotes, as gsettings prints them, while the
    // port is a bare number.
    void expectDesktopPointsAtCore()
    {
        EXPECT_EQ(gsettings.value(u"org.gnome.system.proxy"_s, u"mode"_s), u"'manual'"_s);
        for (const QString &schema : {u"http"_s, u"https"_s, u"socks"_s}) {
            EXPECT_EQ(gsettings.value(u"org.gnome.system.proxy."_s + schema, u"host"_s), u"'127.0.0.1'"_s);
            EXPECT_EQ(gsettings.value(u"org.gnome.system.proxy."_s + schema, u"port"_s), QString::number(port));
        }
    }

    void expectDesktopRestored()
    {
        EXPECT_EQ(gsettings.value(u"org.gnome.system.proxy"_s, u"mode"_s), u"'auto'"_s);
        EXPECT_EQ(gsettings.value(u"org.gnome.system.proxy.http"_s, u"host"_s), u"'corp.example'"_s);
        EXPECT_EQ(gsettings.value(u"org.gnome.system.proxy.http"_s, u"port"_s), u"3128"_s);
        EXPECT_FALSE(QFile::exists(home.filePath(u"core/system-proxy-backup.json"_s)));
    }

    TempHome home;
    FakeGsettings gsettings;
    quint16 port = freePort();
};

TEST_F(CoreSystemProxyTest, StopAndSignalRestoreThePreviousValues)
{
    gsettings.setValue(u"org.gnome.system.proxy"_s, u"mode"_s, u"'auto'"_s);
    gsettings.setValue(u"org.gnome.system.proxy.http"_s, u"host"_s, u"'corp.example'"_s);
    gsettings.setValue(u"org.gnome.system.proxy.http"_s, u"port"_s, u"3128"_s);

    CoreProcess core(home.filePath(u"core"_s), {}, gsettings.binDir());
    LineClient client;
    start(core, client);
    expectDesktopPointsAtCore();
    // A second start keeps the values saved before the first change.
    client.call("core.startWithContent", Json {{"content", config().dump()}, {"rule_set_proxy", ""}});
    client.call("core.stop");
    expectDesktopRestored();

    // The same process and connection serve a third start, so the exit by signal is tried with the
    // desktop changed again.
    client.call("core.startWithContent", Json {{"content", config().dump()}, {"rule_set_proxy", ""}});
    expectDesktopPointsAtCore();
    EXPECT_EQ(core.terminate(), 0);
    expectDesktopRestored();
}

TEST_F(CoreSystemProxyTest, ACrashIsRepairedAtTheNextStart)
{
    gsettings.setValue(u"org.gnome.system.proxy"_s, u"mode"_s, u"'auto'"_s);
    gsettings.setValue(u"org.gnome.system.proxy.http"_s, u"host"_s, u"'corp.example'"_s);
    gsettings.setValue(u"org.gnome.system.proxy.http"_s, u"port"_s, u"3128"_s);
    {
        CoreProcess core(home.filePath(u"core"_s), {}, gsettings.binDir());
        LineClient client;
        start(core, client);
        expectDesktopPointsAtCore();
        // A kill leaves no time to clean up: the desktop must still point at the dead core below,
        // or the repair would prove nothing.
        core.kill();
    }
    expectDesktopPointsAtCore();
    CoreProcess again(home.filePath(u"core"_s), {}, gsettings.binDir());
    // No client connects and no configuration is sent, so starting the process must be enough to
    // repair the desktop.
    ASSERT_TRUE(again.start());
    expectDesktopRestored();
}

TEST_F(CoreSystemProxyTest, WithoutADesktopSettingTheCoreWarnsAndRuns)
{
    // An empty folder first on PATH hides nothing, so point PATH at a gsettings that always fails.
    QFile script(gsettings.binDir() + u"/gsettings"_s);
    // Opening for writing empties an existing file but keeps its permissions, so the script stays
    // executable.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\necho 'No schemas installed' >&2\nexit 1\n");
    script.close();
    CoreProcess core(home.filePath(u"core"_s), {}, gsettings.binDir());
    LineClient client;
    start(core, client);
    EXPECT_EQ(client.call("core.queryState"), "running");
    EXPECT_TRUE(client.waitEvent("event.log", [](const Json &p) {
        return p["level"] == 3 && p["message"].get<std::string>().find("no desktop proxy setting") != std::string::npos;
    }));
}

} // namespace
