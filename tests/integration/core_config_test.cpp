// Proxy mode control against the fake core: saving, the debounced reload, the exclusive capture
// modes, the TUN elevation path and the outbound mode.
#include "data/local/app_settings_storage.h"
#include "data/local/core_config_storage.h"
#include "i18n/locale_settings.h"
#include "support/activation_fixture.h"

#include <QFileInfo>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Adds a stored profile, a fixed language and checks on the settings file to the activation
// fixture, which supplies the core, the client, the services and the log probe used below.
class CoreConfigTest : public ActivationFixture {
protected:
    void SetUp() override
    {
        // The base comes first: it creates the objects that the next lines use.
        ActivationFixture::SetUp();
        LocaleSettings::instance().setLocale(AppLocale::en);
        writeProfile(u"a.json"_s, R"({"outbounds":[{"type":"direct","tag":"a"}]})");
        reload->recordMergedConfig(u"{}"_s); // not a fresh start: activations restart the core
    }

    // Gives an empty array when the file can't be opened, so callers must tell a missing file from
    // one without the searched text.
    static QByteArray storedFile()
    {
        QFile file(CoreConfigStorage::filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Neither capture mode is ever written as on.
    static void expectNoCaptureStored()
    {
        // Without the check for an empty result, a missing file would pass both searches. They
        // look through the raw text, so the letters "tun" anywhere in the file, in a key or a
        // value, fail the test.
        const QByteArray stored = storedFile();
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_FALSE(stored.contains("set_system_proxy")) << stored.toStdString();
        EXPECT_FALSE(stored.contains("tun")) << stored.toStdString();
    }

    const SingboxConfig &current() const { return settings->coreConfig.peek(); }
};

TEST_F(CoreConfigTest, QuickEditsSaveAtOnceAndActivateOnceAfterTheLast)
{
    await(settings->initCoreConfig());
    // Set after initCoreConfig, because loading applies the stored log level to the writer and
    // would undo this.
    LogFileWriter::global()->setMinLevel(LogLevel::debug);
    // A reload needs a selected profile; without one the edits below would only be saved.
    appConfig().selectedFile.set(u"a.json"_s);

    settings->updateCoreConfig({.portEnabled = true});
    settings->updateCoreConfig({.mixedPort = 1081});
    settings->updateCoreConfig({.mixedPort = 1082});
    EXPECT_EQ(CoreConfigStorage::load().mixedPort, 1082); // written at once
    // The line lists only what this one edit passed: portEnabled is null here although the first
    // edit turned it on.
    EXPECT_EQ(
        log->matching(
               u"[INFO] [core_config] updateCoreConfig: port=1082 allowLan=null mode=null logLevel=null ipv6=null api=null apiAddr=null portEnabled=null systemProxy=null"_s)
            .size(),
        1);
    // The pause must stay shorter than the debounce. Three edits and the stack change then give
    // four scheduled lines but a single firing.
    spinFor(60ms);
    appConfig().tunStack.set(TunStack::gvisor); // restarts the debounce too
    EXPECT_EQ(
        log->matching(u"[INFO] [tun] _scheduleReload: scheduled (file=a.json, tun=false, state=running)"_s).size(), 4);

    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.startWithContent"_s) == 1; }));
    // Waits on after the first start so that a second, late activation would be counted.
    spinFor(300ms);
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 1u);
    EXPECT_TRUE(startedContents().at(0).contains(u"\"listen_port\":1082"_s));
    EXPECT_EQ(log->matching(u"[INFO] [tun] _scheduleReload: firing asyncProfile (tun=false)"_s).size(), 1);
}

TEST_F(CoreConfigTest, EditTextFormsAndLogLevel)
{
    await(settings->initCoreConfig());
    settings->updateCoreConfig(
        {.mode = Mode::rule, .logLevel = LogLevel::warning, .externalControllerAddr = u"127.0.0.1:1"_s});
    // The new level takes effect in the running log writer at once and is also stored.
    EXPECT_EQ(LogFileWriter::global()->minLevel(), LogLevel::warning);
    EXPECT_EQ(
        log->matching(
               u"updateCoreConfig: port=null allowLan=null mode=Mode.rule logLevel=LogLevel.warning ipv6=null api=null apiAddr=127.0.0.1:1 portEnabled=null systemProxy=null"_s)
            .size(),
        1);
    EXPECT_EQ(CoreConfigStorage::load().logLevel, LogLevel::warning);
}

TEST_F(CoreConfigTest, WithNothingSelectedAnEditOnlySaves)
{
    await(settings->initCoreConfig());
    settings->updateCoreConfig({.allowLan = true});
    EXPECT_EQ(CoreConfigStorage::load().allowLan, true);
    EXPECT_FALSE(settings->reloadScheduled());
    // Long enough for a wrongly scheduled reload to fire and show up in the request count.
    spinFor(250ms);
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 0u);
    EXPECT_TRUE(log->matching(u"_scheduleReload"_s).isEmpty());
}

TEST_F(CoreConfigTest, InitLoadsTheFileWithoutAReload)
{
    CoreConfigStorage::save({.mixedPort = 2000, .logLevel = LogLevel::error, .systemProxy = true});
    await(settings->initCoreConfig());
    appConfig().selectedFile.set(u"a.json"_s); // the watch does not read the selection
    EXPECT_EQ(current().mixedPort, 2000);
    EXPECT_EQ(current().systemProxy, true); // as loaded; the next save writes it off
    // Loading passes the stored level on to the log writer, not only to the settings.
    EXPECT_EQ(LogFileWriter::global()->minLevel(), LogLevel::error);
    EXPECT_FALSE(settings->reloadScheduled());
    expectNoCaptureStored();
}

// Goes from TUN to system proxy, back to TUN and then to neither. Each step starts the core once,
// so the n-th start has its content at index n - 1.
TEST_F(CoreConfigTest, SystemProxyAndTunExcludeEachOtherAndAreNeverStored)
{
    appConfig().selectedFile.set(u"a.json"_s);
    await(settings->enableTun()); // the fake service manager reports the service installed
    EXPECT_TRUE(current().tunEnabled());
    EXPECT_EQ(current().systemProxy, false);
    expectNoCaptureStored();
    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.startWithContent"_s) == 1; }));
    EXPECT_TRUE(startedContents().at(0).contains(u"\"tun-in\""_s));

    await(settings->toggleSystemProxy(true));
    EXPECT_FALSE(current().tunEnabled());
    EXPECT_EQ(current().systemProxy, true);
    expectNoCaptureStored();
    // Checked without waiting, since toggleSystemProxy finishes its activation before it returns.
    // The TUN switches leave theirs to the scheduled reload, so their counts are polled.
    ASSERT_EQ(requestCount(u"core.startWithContent"_s), 2u);
    EXPECT_TRUE(startedContents().at(1).contains(u"\"set_system_proxy\":true"_s));
    EXPECT_FALSE(startedContents().at(1).contains(u"\"tun-in\""_s));

    await(settings->toggleTun(true));
    EXPECT_EQ(current().systemProxy, false);
    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.startWithContent"_s) == 3; }));

    await(settings->toggleTun(false));
    EXPECT_FALSE(current().tunEnabled());
    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.startWithContent"_s) == 4; }));
    EXPECT_FALSE(startedContents().at(3).contains(u"\"tun-in\""_s));
    expectNoCaptureStored();
}

TEST_F(CoreConfigTest, DisablingTunReloadsOnlyWhileTheCoreRunsOrStarts)
{
    appConfig().selectedFile.set(u"a.json"_s);
    // Turns TUN on in the settings alone, so the zero count at the end covers the whole test.
    settings->_applyTunConfig(true);
    reportState("stopping");
    await(settings->disableTun());
    EXPECT_FALSE(current().tunEnabled());
    spinFor(100ms);
    // Counts the config checks, not the starts, so an activation that got only as far as its check
    // would be seen too.
    EXPECT_EQ(requestCount(u"core.checkConfig"_s), 0u);
}

TEST_F(CoreConfigTest, EnsureProxyModeWritesOnlyOnADifference)
{
    settings->ensureProxyMode(true);
    EXPECT_TRUE(current().tunEnabled());
    EXPECT_EQ(current().systemProxy, false);
    // With the file gone, a repeated call with the same mode proves that it writes nothing: any
    // save would create the file again.
    ASSERT_TRUE(QFile::remove(CoreConfigStorage::filePath()));
    settings->ensureProxyMode(true);
    EXPECT_FALSE(QFileInfo::exists(CoreConfigStorage::filePath()));

    settings->ensureProxyMode(false);
    EXPECT_FALSE(current().tunEnabled());
    EXPECT_EQ(current().systemProxy, true);
    expectNoCaptureStored();
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 0u); // no activation
}

// Capture counts as on only when the preferred mode is the one switched on. In the second row TUN
// is preferred but only the system proxy is on, so the result is false. An unset preference is
// treated like false, which prefers the system proxy.
TEST_F(CoreConfigTest, CaptureFollowsThePreferredMode)
{
    struct Row {
        std::optional<bool> tunIf;
        bool tun;
        bool systemProxy;
        bool captured;
    };
    const Row rows[] = {
        {true, true, false, true},
        {true, false, true, false},
        {false, true, false, false},
        {false, false, true, true},
        {std::nullopt, false, true, true},
    };
    for (const Row &row : rows) {
        appConfig().tunIf.set(row.tunIf);
        // Sets both switches directly, which allows pairs to be tested without the elevation and
        // reloads of the public toggles.
        settings->_updateConfig([&](const SingboxConfig &current) {
            SingboxConfig next = current;
            next.tun = TunConfig {.enable = row.tun};
            next.systemProxy = row.systemProxy;
            return next;
        });
        // On a failure the flags are printed as digits, with an unset preference shown as 0, so
        // the last two rows both read 001.
        EXPECT_EQ(settings->captureOn(), row.captured) << row.tunIf.value_or(false) << row.tun << row.systemProxy;
    }
    // The preference is process-wide, so it must not leak into later tests.
    appConfig().tunIf.set(false);
}

TEST_F(CoreConfigTest, TunElevationFailures)
{
    // The service is missing and its setup is refused, so every toggleTun call up to the change of
    // onSetup fails the same way; only the manual command differs between them.
    manager->onReady = [] { return false; }; // no service installed
    manager->onSetup = [] { return false; }; // the user declined
    try {
        await(settings->toggleTun(true));
        FAIL() << "no failure";
    } catch (const TunElevationException &e) {
        // What to run by hand, as the service manager says it.
        EXPECT_EQ(e.text(), u"TunElevationException: "_s + t().core.elevationFailedRun(manager->manualCommand));
        EXPECT_TRUE(e.text().contains(u"\nsudo /opt/quorvane/quorvane-core service install --user someone\n"_s));
    }
    EXPECT_FALSE(current().tunEnabled());
    // A command that runs the core itself comes with what to do around it.
    manager->manualCommand = u"sudo /opt/quorvane/quorvane-core ipc --home /h --pipe /p"_s;
    manager->manualCommandStartsCore = true;
    try {
        await(settings->toggleTun(true));
        FAIL() << "no failure";
    } catch (const TunElevationException &e) {
        EXPECT_EQ(e.text(), u"TunElevationException: "_s + t().core.elevationFailedRunCore(manager->manualCommand));
        EXPECT_TRUE(e.text().contains(u"quit Quorvane"_s));
    }
    // Where the platform has no command to offer, the prompt can only be answered again.
    manager->manualCommand.clear();
    // manualCommandStartsCore is still true from the step before, so an empty command alone
    // decides which text is shown.
    try {
        await(settings->toggleTun(true));
        FAIL() << "no failure";
    } catch (const TunElevationException &e) {
        EXPECT_EQ(e.text(), u"TunElevationException: "_s + t().core.elevationFailed);
    }

    // Installed, but the core never comes back: the restart's state error becomes the message.
    manager->onSetup = [] { return true; };
    manager->onStart = [] { return false; };
    // Both calls are needed: one refuses new connections, the other drops the open one, which
    // would otherwise still serve the client.
    core->stopListening();
    core->closeConnections();
    try {
        await(settings->enableTun());
        FAIL() << "no failure";
    } catch (const TunElevationException &e) {
        // The message comes without the "Bad state: " prefix that the same error has when it is
        // rendered in full.
        EXPECT_EQ(e.text(), u"TunElevationException: Failed to connect to service process"_s);
    }
    EXPECT_FALSE(current().tunEnabled());
}

// When the service had to be installed first, enableTun ends after the restart without turning TUN
// on itself. The hook runs once and, as it only counts here, TUN stays off.
TEST_F(CoreConfigTest, ElevationThenRestartLeavesTheSettingsToTheReadyHook)
{
    manager->onReady = [] { return false; };
    int ready = 0;
    lib->onProcessReady = [&ready]() -> QCoro::Task<> {
        ++ready;
        co_return;
    };
    await(settings->enableTun());
    EXPECT_EQ(manager->setups, 1);
    EXPECT_EQ(ready, 1);
    EXPECT_FALSE(current().tunEnabled());
}

TEST_F(CoreConfigTest, ModeChanges)
{
    await(settings->initCoreConfig());
    settings->updateCoreConfig({.externalController = true}); // the file keeps the mode with the API
    // Loads the file anew on each call, so the checks below compare what is stored, not what is in
    // memory.
    const auto storedMode = [] { return CoreConfigStorage::load().mode; };

    // While the core is only starting, the change is dropped: no request is sent and the mode
    // stays unset.
    reportState("starting");
    await(settings->changeMode(Mode::global));
    EXPECT_EQ(requestCount(u"core.setMode"_s), 0u);
    EXPECT_EQ(current().mode, std::nullopt);

    reportState("running");
    // The core is asked first and the mode is kept only if it agrees, so a refusal changes neither
    // the settings nor the file.
    core->answer(u"core.setMode"_s, FakeCore::Reply::error(-32000, u"mode refused"_s));
    await(settings->changeMode(Mode::global));
    EXPECT_EQ(appConfig().profileError.peek(), u"Failed to switch mode: JsonRpcException: mode refused"_s);
    EXPECT_EQ(current().mode, std::nullopt);
    EXPECT_EQ(storedMode(), std::nullopt);
    EXPECT_EQ(log->matching(u"[ERROR] [core_config] setMode failed: JsonRpcException: mode refused"_s).size(), 1);

    core->answer(u"core.setMode"_s, FakeCore::Reply::result(nullptr));
    // The name is matched in lower case but sent to the core capitalised: "direct" becomes
    // Mode::direct and goes out as "Direct".
    await(settings->changeModeStr(u"direct"_s));
    EXPECT_EQ(core->requestsFor(u"core.setMode"_s).back().params(), (Json {{"mode", "Direct"}}));
    EXPECT_EQ(current().mode, Mode::direct);
    EXPECT_EQ(storedMode(), Mode::direct);
    EXPECT_EQ(lib->mode.peek(), u"direct"_s);
    EXPECT_FALSE(settings->reloadScheduled()); // saved without a reload

    await(settings->changeModeStr(u"Global"_s)); // not a member name
    // Still two, the refused request and the accepted one: the capitalised name matches no mode
    // and is ignored before the core is asked.
    EXPECT_EQ(requestCount(u"core.setMode"_s), 2u);

    // Only the prefix follows the language; the exception's text stays as it is. The next test's
    // SetUp switches back to English.
    LocaleSettings::instance().setLocale(AppLocale::zh);
    core->answer(u"core.setMode"_s, FakeCore::Reply::error(-32000, u"x"_s));
    await(settings->changeMode(Mode::rule));
    EXPECT_EQ(appConfig().profileError.peek(), u"切换模式失败: JsonRpcException: x"_s);
}

// Runs last in this process: it loads the process-wide settings.
TEST_F(CoreConfigTest, LoadingTheStoredSettingsAtStartSchedulesNoReload)
{
    // Runs before the stored settings are loaded, so that the watch on them is already active and
    // would notice the changes made by init().
    await(settings->initCoreConfig());
    Profile stored;
    stored.file = u"a.json"_s;
    stored.name = u"a"_s;
    stored.time = currentLocalDateTime();
    AppStoredConfig record;
    record.profiles = {stored};
    record.selectedFile = u"a.json"_s;
    record.tunStack = TunStack::gvisor; // not the default: loading it changes the value
    AppSettingsStorage::save(record.toJson());

    appConfig().init();
    EXPECT_EQ(appConfig().selectedFile.peek(), u"a.json"_s);
    EXPECT_EQ(appConfig().tunStack.peek(), TunStack::gvisor);
    EXPECT_FALSE(settings->reloadScheduled());
    spinFor(300ms);
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 0u);

    // A change by the user afterwards still reloads.
    appConfig().tunStack.set(TunStack::system);
    EXPECT_TRUE(settings->reloadScheduled());
}

} // namespace
