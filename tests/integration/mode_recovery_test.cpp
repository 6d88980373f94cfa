// The outbound mode across a core that was killed, with the reference core as a real process: the
// controller's recovery starts a new core, which runs its own default mode until the program sets
// the chosen one again; the window's mode is what the core answers.
#include "core/lib_core.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "services/core_reload.h"
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/temp_home.h"
#include "utils/constants.h"
#include "utils/log_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <csignal>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

TEST(ModeRecoveryTest, TheChosenModeRunsInTheCoreThatReplacesAKilledOne)
{
    TempHome home;
    Constants::setHomeDir(home.path());
    RealServiceManagerScope realCores;
    LibCoreTimings timings;
    timings.rpc.connectRetryWindow = 500ms;
    LibCore lib(timings);
    LibCore::useInstance(&lib);
    CoreConfig settings;
    CoreConfig::useInstance(&settings);
    CoreReload reload;
    CoreReload::useInstance(&reload);

    QDir().mkpath(AppConfig::profilesFullPath());
    QFile profile(AppConfig::profilesFullPath() + u"/p.json"_s);
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write(R"({"outbounds":[{"type":"direct","tag":"direct"}],"route":{"final":"direct"}})");
    profile.close();
    appConfig().selectedFile.set(u"p.json"_s);
    settings.coreConfig.set(SingboxConfig::defaults().copyWith({.mixedPort = freePort(), .portEnabled = true}));
    // What start-up installs: every new core process runs the selected profile again.
    lib.onProcessReady = []() -> QCoro::Task<> { co_await CoreReload::instance().asyncProfile(); };

    await(lib.init());
    ASSERT_TRUE(await(reload.asyncProfile()));
    ASSERT_TRUE(spinUntil([&] { return lib.state.peek() == u"running"_s; }, 10s));
    await(settings.changeMode(Mode::direct));
    ASSERT_EQ(lib.mode.peek(), u"direct"_s);

    const QList<int> before = referenceCorePids(home.path());
    ASSERT_EQ(before.size(), 1);
    ::kill(before.first(), SIGKILL);
    ASSERT_TRUE(spinUntil([&] { return lib.state.peek() == u"destroyed"_s; }, 5s));
    ASSERT_TRUE(spinUntil(
        [&] {
            const QList<int> now = referenceCorePids(home.path());
            return lib.state.peek() == u"running"_s && now.size() == 1 && now != before && !reload.activationInFlight();
        },
        20s));

    LineClient client;
    ASSERT_TRUE(client.connect());
    const Json answer = client.call("core.queryMode");
    EXPECT_EQ(answer.value("current", std::string()), "Direct") << answer.dump();
    EXPECT_TRUE(spinUntil([&] { return lib.mode.peek() == u"direct"_s; }, 2s)) << lib.mode.peek().toStdString();

    appConfig().selectedFile.set(std::nullopt);
    await(lib.dispose());
    await(lib.serviceManager()->stop());
    EXPECT_TRUE(spinUntil([&] { return referenceCorePids(home.path()).isEmpty(); }, 5s));
    CoreReload::useInstance(nullptr);
    CoreConfig::useInstance(nullptr);
    LibCore::useInstance(nullptr);
    if (auto writer = LogFileWriter::global())
        await(writer->close());
}

} // namespace
