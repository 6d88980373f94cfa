#pragma once
// A connected core controller against the fake core, with fresh core settings and activation
// state installed as the process-wide ones, a temporary home with a profiles directory, and the
// shared application values reset. The fake core accepts every configuration and start.

#include "core/lib_core.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "services/core_reload.h"
#include "support/core_timings.h"
#include "support/event_loop.h"
#include "support/fake_core.h"
#include "support/fake_service_manager.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "utils/constants.h"
#include "utils/log_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <memory>

namespace quorvane::test {

class ActivationFixture : public ::testing::Test {
protected:
    static LibCoreTimings activationTimings()
    {
        using namespace std::chrono_literals;
        LibCoreTimings timings = fastCoreTimings();
        timings.connectDeadline = 600ms;
        timings.heartbeatInterval = 10000ms; // out of the way
        return timings;
    }

    void SetUp() override
    {
        using namespace Qt::StringLiterals;
        Constants::setHomeDir(home.path());
        QDir().mkpath(AppConfig::profilesFullPath());
        core = std::make_unique<FakeCore>();
        core->answer(u"core.queryState"_s, FakeCore::Reply::result("running"));
        core->answer(u"core.queryProxies"_s, FakeCore::Reply::result(Json::array()));
        core->answer(u"core.queryMode"_s, FakeCore::Reply::result(Json {{"modes", {"Rule", "Global", "Direct"}}}));
        core->answer(u"core.stop"_s, FakeCore::Reply::result(nullptr));
        core->answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json::object()));
        core->answer(u"core.startWithContent"_s, FakeCore::Reply::result(nullptr));
        core->answer(u"core.setMode"_s, FakeCore::Reply::result(nullptr));
        FakeServiceManager::install(
            [this](FakeServiceManager &m) { m.onStart = [this] { return core->listen(); }; }, &manager);
        lib = std::make_unique<LibCore>(activationTimings());
        LibCore::useInstance(lib.get());
        settings = std::make_unique<CoreConfig>(CoreConfigTiming {std::chrono::milliseconds(150)});
        CoreConfig::useInstance(settings.get());
        reload = std::make_unique<CoreReload>();
        CoreReload::useInstance(reload.get());

        AppConfig &app = appConfig();
        app.selectedFile.set(std::nullopt);
        app.profileError.set(std::nullopt);
        app.tunStack.set(TunStack::mixed);
        app.ruleSetProxy.set(QString());

        await(lib->init());
        log = std::make_unique<LogCapture>(); // replaces the writer init created
    }

    void TearDown() override
    {
        using namespace std::chrono_literals;
        lib->onKernelRunning = nullptr;
        appConfig().selectedFile.set(std::nullopt);
        // Reloads and activations started without waiting must end before their state goes away.
        EXPECT_TRUE(spinUntil([&] { return !settings->reloadScheduled() && !reload->activationInFlight(); }, 5s));
        settings.reset();
        reload.reset();
        CoreReload::useInstance(nullptr);
        CoreConfig::useInstance(nullptr);
        await(lib->dispose());
        log.reset();
        LibCore::useInstance(nullptr);
        lib.reset();
        FakeServiceManager::uninstallFactory();
    }

    // Writes profiles/NAME with `content`.
    void writeProfile(const QString &name, const QByteArray &content) const
    {
        QFile file(QDir(AppConfig::profilesFullPath()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The "content" of every start request, in order.
    QStringList startedContents() const
    {
        using namespace Qt::StringLiterals;
        QStringList out;
        for (const FakeCore::Request &request : core->requestsFor(u"core.startWithContent"_s))
            out << QString::fromStdString(request.params().value("content", std::string()));
        return out;
    }

    std::size_t requestCount(const QString &method) const { return core->requestsFor(method).size(); }

    // Reports a core state and waits until the controller mirrors it.
    void reportState(const char *state)
    {
        using namespace Qt::StringLiterals;
        core->notify(u"event.stateUpdate"_s, Json {{"state", state}});
        ASSERT_TRUE(spinUntil([&] { return lib->state.peek() == QString::fromUtf8(state); }));
    }

    TempHome home;
    std::unique_ptr<FakeCore> core;
    FakeServiceManager *manager = nullptr;
    std::unique_ptr<LibCore> lib;
    std::unique_ptr<CoreConfig> settings;
    std::unique_ptr<CoreReload> reload;
    std::unique_ptr<LogCapture> log;
};

} // namespace quorvane::test
