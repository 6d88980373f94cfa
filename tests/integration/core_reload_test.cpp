// Profile activation against the fake core: serialisation, parking while the core starts,
// adoption of a running core, validation, rollback and the TUN cache file.
#include "support/activation_fixture.h"
#include "support/task_probe.h"

#include <QElapsedTimer>
#include <QFileInfo>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The tag makes each profile's text its own, so a test can tell which one reached the core: "a"
// gives {"outbounds":[{"type":"direct","tag":"a"}]}. It is put in without escaping, so it must be
// a plain word.
QByteArray profileWith(const char *tag)
{
    return QByteArray(R"({"outbounds":[{"type":"direct","tag":")") + tag + R"("}]})";
}

// Checks what an activation does by what the fake core received and what was logged. Most tests
// first record a merged configuration: without one, the first activation adopts a running core and
// sends no start.
class CoreReloadTest : public ActivationFixture {
protected:
    // What the activation hands to the core for a profile, with the current settings.
    static QString merged(const QByteArray &profile) { return mergeProfileConfig(profile); }

    QString cachePath() const { return home.filePath(u"cache-tun.json"_s); }

    // A missing file reads as empty, so comparing with a known text also shows that the file is
    // there.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Activations still in flight when their object is destroyed (one starting the core, one waiting
// for it) end without touching it; ASan sees any access.
TEST_F(CoreReloadTest, ActivationsInFlightEndWithTheirObject)
{
    settings->_applyTunConfig(true); // the start is followed by the TUN cache write
    // The delay keeps the first activation waiting for its answer while the object is destroyed.
    core->answer(u"core.startWithContent"_s, FakeCore::Reply::result(nullptr).after(100ms));
    writeProfile(u"a.json"_s, profileWith("a"));
    reload->recordMergedConfig(u"{}"_s);
    const QString path = AppConfig::profilesFullPath() + u"/a.json"_s;
    auto first = start(reload->_activateProfile(path));
    auto second = start(reload->_activateProfile(path));
    // One start request means that the first activation is inside the call and the second is
    // queued behind it, the two positions this test is about.
    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.startWithContent"_s) == 1; }));
    reload.reset();
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->value, false);
    EXPECT_EQ(second->value, false);
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 1u); // the waiting one never started
    // The fixture goes on with a live object, and useInstance replaces the registration of the
    // destroyed one.
    reload = std::make_unique<CoreReload>();
    CoreReload::useInstance(reload.get());
}

TEST_F(CoreReloadTest, QuickSelectionsStartTheCoreInOrderOneAfterTheOther)
{
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    // Runs once for each start request and notes when it came. The reply is held back for 150 ms,
    // so an overlapping second start would show as a smaller gap.
    core->answer(u"core.startWithContent"_s, [&](const Json &) {
        arrivals << clock.elapsed();
        return FakeCore::Reply::result(nullptr).after(150ms);
    });
    writeProfile(u"a.json"_s, profileWith("a"));
    writeProfile(u"b.json"_s, profileWith("b"));
    reload->recordMergedConfig(u"{}"_s); // not a fresh start: no adoption
    reload->startWatchingSelectedFile();
    appConfig().selectedFile.set(u"a.json"_s);
    // Set directly after the first, before the event loop runs again. Both are still started: with
    // the core running, a later selection queues behind the earlier one and does not replace it,
    // unlike the parked ones in ASelectionWhileStartingIsParkedAndReplayedWhenRunning.
    appConfig().selectedFile.set(u"b.json"_s);

    ASSERT_TRUE(spinUntil([&] { return !reload->activationInFlight(); }));
    EXPECT_EQ(startedContents(), (QStringList {merged(profileWith("a")), merged(profileWith("b"))}));
    // An ASSERT, as the next line reads both entries.
    ASSERT_EQ(arrivals.size(), 2);
    EXPECT_GE(arrivals[1] - arrivals[0], 150); // the second began after the first answered
    EXPECT_EQ(reload->lastMergedConfig.peek(), merged(profileWith("b")));
    EXPECT_EQ(log->matching(u"[INFO] [profile] startWatchingSelectedFile: activating profile b.json (state=running)"_s)
                  .size(),
        1);
}

// The two activations are queued back to back, so the second has to run although the one it waited
// for ended in an error.
TEST_F(CoreReloadTest, AFailedActivationDoesNotStopTheNextOne)
{
    writeProfile(u"broken.json"_s, "{\"outbounds\": [");
    writeProfile(u"good.json"_s, profileWith("good"));
    reload->recordMergedConfig(u"{}"_s);
    const QString profiles = AppConfig::profilesFullPath();
    auto first = start(reload->_activateProfile(profiles + u"/broken.json"_s));
    auto second = start(reload->_activateProfile(profiles + u"/good.json"_s));
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    EXPECT_EQ(first->value, false);
    EXPECT_EQ(second->value, true);
    // The broken text fails while it is read on this side, so the core sees the good profile
    // alone.
    EXPECT_EQ(startedContents(), QStringList {merged(profileWith("good"))});
    // The success clears the error the failure left.
    EXPECT_EQ(appConfig().profileError.peek(), std::nullopt);
    EXPECT_EQ(log->matching(u"[ERROR] [profile] _activateProfile: unexpected error: FormatException"_s).size(), 1);
}

TEST_F(CoreReloadTest, ASelectionWhileStartingIsParkedAndReplayedWhenRunning)
{
    writeProfile(u"a.json"_s, profileWith("a"));
    writeProfile(u"b.json"_s, profileWith("b"));
    reload->recordMergedConfig(u"{}"_s);
    reload->startWatchingSelectedFile();
    // From here on the program believes that the core is starting, and activations are put off.
    reportState("starting");
    appConfig().selectedFile.set(u"a.json"_s);
    appConfig().selectedFile.set(u"b.json"_s); // replaces the parked one
    // A parked activation counts as finished. Its path is held in pendingReload, and nothing stays
    // in flight until the core runs.
    ASSERT_TRUE(spinUntil([&] { return !reload->activationInFlight(); }));
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 0u);
    EXPECT_EQ(reload->pendingReload(), AppConfig::profilesFullPath() + u"/b.json"_s);
    // Both selections were parked in turn, hence two records, but there is one place to park and
    // the later path holds it.
    EXPECT_EQ(log->matching(u"[DEBUG] [profile] _activateProfile: core is starting, deferring reload"_s).size(), 2);

    reportState("running");
    ASSERT_TRUE(spinUntil([&] { return requestCount(u"core.startWithContent"_s) == 1; }));
    // Just b is replayed; a was overwritten and its start is not made up for later.
    EXPECT_EQ(startedContents(), QStringList {merged(profileWith("b"))});
    EXPECT_EQ(reload->pendingReload(), std::nullopt);
    EXPECT_EQ(log->matching(u"[INFO] [profile] flushPendingReload: replaying deferred reload"_s).size(), 1);
}

// Nothing is recorded beforehand here, and that is what makes the first activation adopt the
// running core.
TEST_F(CoreReloadTest, ARunningCoreIsAdoptedOnceThenActivationsRestart)
{
    settings->_applyTunConfig(true);
    writeProfile(u"a.json"_s, profileWith("a"));
    appConfig().selectedFile.set(u"a.json"_s);
    EXPECT_TRUE(await(reload->asyncProfile()));
    EXPECT_EQ(requestCount(u"core.checkConfig"_s), 0u);
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 0u);
    // Adoption records the text and writes the TUN cache just as a start would, so later
    // activations have something to roll back to.
    EXPECT_EQ(reload->lastMergedConfig.peek(), merged(profileWith("a")));
    EXPECT_EQ(readFile(cachePath()), merged(profileWith("a")).toUtf8());

    // The profile is the same, but a recorded text now exists, so this one goes through check and
    // start. An unchanged text is no reason to skip them.
    EXPECT_TRUE(await(reload->asyncProfile()));
    EXPECT_EQ(requestCount(u"core.checkConfig"_s), 1u);
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 1u);
}

TEST_F(CoreReloadTest, TunCacheHoldsTheStartedTextOnlyWithTunOn)
{
    reload->recordMergedConfig(u"{}"_s);
    writeProfile(u"a.json"_s, profileWith("a"));
    appConfig().selectedFile.set(u"a.json"_s);
    {
        // The inner block closes the file, which flushes the text before the activation runs.
        QFile old(cachePath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older");
    }
    EXPECT_TRUE(await(reload->asyncProfile()));
    // With TUN off the cache is neither rewritten nor removed.
    EXPECT_EQ(readFile(cachePath()), QByteArray("older"));

    settings->_applyTunConfig(true);
    EXPECT_TRUE(await(reload->asyncProfile()));
    const QStringList started = startedContents();
    ASSERT_EQ(started.size(), 2);
    // The profile has no inbound of its own; this one comes from merging in the settings, and the
    // cache must hold that merged text and not the profile.
    EXPECT_TRUE(started[1].contains(u"\"tun-in\""_s));
    EXPECT_EQ(readFile(cachePath()), started[1].toUtf8());
}

TEST_F(CoreReloadTest, ARejectedProfileLeavesTheCoreAlone)
{
    // The call itself succeeds and carries the verdict in "error". AFailedCheckCallStillStarts
    // covers the other case, a call that brings no verdict.
    core->answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json {{"error", "unknown outbound type: bogus"}}));
    reload->recordMergedConfig(u"{\"previous\":true}"_s);
    writeProfile(u"a.json"_s, profileWith("a"));
    appConfig().selectedFile.set(u"a.json"_s);
    EXPECT_FALSE(await(reload->asyncProfile()));
    EXPECT_EQ(appConfig().profileError.peek(), u"unknown outbound type: bogus"_s);
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 0u);
    // The record must go on naming what the core really runs, since a later rollback would start
    // that text.
    EXPECT_EQ(reload->lastMergedConfig.peek(), u"{\"previous\":true}"_s);
}

// A refusal by the check stops an activation, but a check that gives no answer does not: the start
// then decides.
TEST_F(CoreReloadTest, AFailedCheckCallStillStarts)
{
    core->answer(u"core.checkConfig"_s, FakeCore::Reply::none()); // times out
    reload->recordMergedConfig(u"{}"_s);
    writeProfile(u"a.json"_s, profileWith("a"));
    appConfig().selectedFile.set(u"a.json"_s);
    EXPECT_TRUE(await(reload->asyncProfile()));
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 1u);
    EXPECT_EQ(log->matching(u"[WARNING] [profile] checkConfig failed: TimeoutException after"_s).size(), 1);
}

TEST_F(CoreReloadTest, AFailedStartRollsBackToThePreviousConfiguration)
{
    // The handler tells the texts apart by the tag: the new profile fails and any other text
    // starts, so the rollback can succeed. The value() defaults keep a request without content
    // from throwing.
    core->answer(u"core.startWithContent"_s, [](const Json &request) {
        const std::string content = request.value("params", Json::object()).value("content", std::string());
        if (content.find("\"new\"") != std::string::npos)
            return FakeCore::Reply::error(-32000, u"start failed: port in use"_s);
        return FakeCore::Reply::result(nullptr);
    });
    const QString previous = u"{\"outbounds\":[]}"_s;
    reload->recordMergedConfig(previous);
    writeProfile(u"a.json"_s, profileWith("new"));
    appConfig().selectedFile.set(u"a.json"_s);
    EXPECT_FALSE(await(reload->asyncProfile()));
    // Two starts in this order: the attempt, then the previous text exactly as it was recorded,
    // not merged again.
    EXPECT_EQ(startedContents(), (QStringList {merged(profileWith("new")), previous}));
    // The error stays although the rollback worked, so the user learns that the chosen profile is
    // not the one running.
    EXPECT_EQ(appConfig().profileError.peek(), u"JsonRpcException: start failed: port in use"_s);
    EXPECT_EQ(reload->lastMergedConfig.peek(), previous);
    EXPECT_EQ(
        log->matching(
               u"[ERROR] [profile] _activateProfile: startCoreWithContent failed: JsonRpcException: start failed: port in use"_s)
            .size(),
        1);
    EXPECT_EQ(log->matching(u"[WARNING] [profile] _activateProfile: rolled back to previous config"_s).size(), 1);

    // The rollback failing too is logged; the start error stays.
    core->answer(u"core.startWithContent"_s, FakeCore::Reply::error(-32000, u"gone"_s));
    EXPECT_FALSE(await(reload->asyncProfile()));
    EXPECT_EQ(appConfig().profileError.peek(), u"JsonRpcException: gone"_s);
    EXPECT_EQ(
        log->matching(u"[ERROR] [profile] _activateProfile: rollback failed: JsonRpcException: gone"_s).size(), 1);
}

// Two cases where a failed start must not lead to a second one; the request count grows by exactly
// one each time.
TEST_F(CoreReloadTest, NoRollbackWithoutATargetOrWithTheSameText)
{
    core->answer(u"core.startWithContent"_s, FakeCore::Reply::error(-32000, u"nope"_s));
    writeProfile(u"a.json"_s, profileWith("a"));
    appConfig().selectedFile.set(u"a.json"_s);

    reportState("initialized"); // program start, nothing recorded, nothing running
    EXPECT_FALSE(await(reload->asyncProfile()));
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 1u);

    // The recorded text equals the one that fails, so rolling back would just repeat the same
    // start.
    reload->recordMergedConfig(merged(profileWith("a")));
    EXPECT_FALSE(await(reload->asyncProfile()));
    EXPECT_EQ(requestCount(u"core.startWithContent"_s), 2u);
    EXPECT_TRUE(log->matching(u"rollback"_s).isEmpty());
    EXPECT_TRUE(log->matching(u"rolled back"_s).isEmpty());
}

TEST_F(CoreReloadTest, SelectingAMissingFileOrNothingDoesNothing)
{
    reload->recordMergedConfig(u"{}"_s);
    // A marker: if either selection ran an activation, this text would be cleared or replaced.
    appConfig().profileError.set(u"earlier"_s);
    reload->startWatchingSelectedFile();
    appConfig().selectedFile.set(u"deleted.json"_s);
    appConfig().selectedFile.set(u"../outside.json"_s);
    // There is no event to wait for when nothing should happen, so this gives a wrongly started
    // activation time to show itself.
    spinFor(50ms);
    EXPECT_FALSE(reload->activationInFlight());
    EXPECT_EQ(requestCount(u"core.checkConfig"_s), 0u);
    EXPECT_EQ(appConfig().profileError.peek(), u"earlier"_s);
    EXPECT_TRUE(log->matching(u"[profile]"_s).isEmpty());

    appConfig().selectedFile.set(std::nullopt);
    // With no profile selected there is nothing to do, and that counts as success.
    EXPECT_TRUE(await(reload->asyncProfile()));
    EXPECT_EQ(requestCount(u"core.checkConfig"_s), 0u);
}

TEST_F(CoreReloadTest, ANameReachingOutsideTheProfilesDirectoryIsNeverOpened)
{
    // The file exists and holds a valid profile, so the refusal below comes from the name and not
    // from a missing or broken file.
    QFile outside(home.filePath(u"outside.json"_s));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write(profileWith("outside"));
    outside.close();
    reload->recordMergedConfig(u"{}"_s);
    appConfig().selectedFile.set(u"../outside.json"_s);
    // The watcher is not running in this test, so asyncProfile is the one thing that acts on the
    // selection. In SelectingAMissingFileOrNothingDoesNothing the watcher passes over such a name
    // in silence; here the refusal is reported as an error.
    EXPECT_FALSE(await(reload->asyncProfile()));
    EXPECT_EQ(requestCount(u"core.checkConfig"_s), 0u);
    EXPECT_TRUE(appConfig().profileError.peek().value_or(QString()).startsWith(u"FormatException: "_s));

    // An absolute path is the user's own choice and is used as it is.
    appConfig().selectedFile.set(outside.fileName());
    EXPECT_TRUE(await(reload->asyncProfile()));
    // A single entry in the list also shows that the refused attempt sent no start.
    EXPECT_EQ(startedContents(), QStringList {merged(profileWith("outside"))});
}

} // namespace
