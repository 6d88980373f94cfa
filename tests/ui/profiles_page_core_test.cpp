// The profiles page against the reference core as a real process: a Clash YAML file added from
// disk on a fresh home is converted and validated by the core, selected, and run by the core.
#include "core/lib_core.h"
#include "core/service_manager.h"
#include "platform/core_host.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "support/event_loop.h"
#include "support/process_probe.h"
#include "ui/ui_harness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

TEST(ProfilesPageCoreTest, ClashFileAddedOnAFreshHomeIsSelectedAndRunByTheCore)
{
    UiHarness h;
    // The reference core serves the pipe instead of the fake one.
    h.core().stopListening();
    ServiceManager::setFactory([](const QString &homePath) -> std::unique_ptr<ServiceManager> {
        return std::make_unique<WindowsServiceManager>(homePath, platform::createCoreHost(QUORVANE_BIN_DIR));
    });
    h.start();
    ASSERT_TRUE(h.waitFor([&] { return h.lib().isReady(); }, 15s));
    CoreConfig::instance().updateCoreConfig(SingboxConfig {}.copyWith({.mixedPort = freePort(), .portEnabled = true}));
    ASSERT_FALSE(QDir(AppConfig::profilesFullPath()).exists());

    const QString picked = h.home().filePath(u"office.yaml"_s);
    QFile yaml(picked);
    ASSERT_TRUE(yaml.open(QIODevice::WriteOnly));
    yaml.write("proxies:\n"
               "  - {name: closed-socks, type: socks5, server: 127.0.0.1, port: 9}\n"
               "proxy-groups:\n"
               "  - {name: choose, type: select, proxies: [closed-socks, DIRECT]}\n"
               "rules:\n"
               "  - MATCH,choose\n");
    yaml.close();
    h.fileDialogs().answers = {picked};

    h.click(u"rail:/profiles"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"addProfileButton"_s) != nullptr; }));
    h.click(u"addProfileButton"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"addFromFile"_s) != nullptr; }));
    h.click(u"addFromFile"_s);

    ASSERT_TRUE(h.waitFor([&] { return appConfig().profiles.peek().size() == 1; }, 15s))
        << h.textOf(u"dialogMessage"_s).toStdString();
    const Profile added = appConfig().profiles.peek().first();
    EXPECT_EQ(added.name, u"office.yaml"_s);
    EXPECT_EQ(appConfig().selectedFile.peek(), added.file);
    QFile stored(QDir(AppConfig::profilesFullPath()).filePath(added.file));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().contains("\"closed-socks\""));

    // Selecting it made the core run it: its groups come from the converted file.
    ASSERT_TRUE(h.waitFor([&] { return h.lib().state.peek() == u"running"_s; }, 15s))
        << h.lib().state.peek().toStdString();
    ASSERT_TRUE(h.waitFor([&] { return !h.lib().proxyGroups.peek().isEmpty(); }, 5s));
    EXPECT_FALSE(appConfig().profileError.peek().has_value());
    h.settle();
    EXPECT_EQ(h.textOf(u"profileName0"_s), u"office.yaml"_s);
    EXPECT_EQ(h.find(u"profileCard0"_s)->property("selected").toBool(), true);

    appConfig().selectedFile.set(std::nullopt);
    await(h.lib().dispose());
    await(h.lib().serviceManager()->stop());
}
