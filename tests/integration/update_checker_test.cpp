// The update checker and the start-up checks against a loopback release feed.
#include "data/local/app_settings_storage.h"
#include "i18n/locale_settings.h"
#include "services/app_config.h"
#include "services/startup_checks.h"
#include "services/update_checker.h"
#include "support/event_loop.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Has to match the owner and repository SetUp puts in the release feed: "owner" and "repo" give
// /repos/owner/repo/releases/latest. If the two drift apart, the checker asks for a path the
// server has no route for.
const QByteArray feedPath = "/repos/owner/repo/releases/latest";

// Stands in for the user interface. It never answers a dialog by itself: the callback is kept, and
// a test plays the user by calling pending with a choice, so the state before and after the answer
// can be checked separately.
class RecordingPresenter : public UpdatePresenter {
public:
    bool hasContext() const override { return context; }
    void showUpdateDialog(const Dialog &dialog, std::function<void(Choice)> onChoice) override
    {
        dialogs.push_back(dialog);
        // Each new dialog replaces the callback of the one before, so only the latest dialog can
        // be answered.
        pending = std::move(onChoice);
    }
    void openUrl(const QString &url) override { opened.append(url); }

    bool context = true;
    std::vector<Dialog> dialogs;
    std::function<void(Choice)> pending;
    QStringList opened;
};

// Lives at namespace scope because countRefresh is a free function with no fixture to write to;
// SetUp zeroes it so counts don't leak between tests.
int refreshCalls = 0;
QCoro::Task<> countRefresh(Profile)
{
    ++refreshCalls;
    co_return;
}

// Points the process-wide settings, feed, presenter and version at test values, then puts them
// back in TearDown. Anything a test changes on appConfig() has to be restored there, or later
// tests in the same process inherit it.
class UpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Constants::setHomeDir(home.path());
        LocaleSettings::instance().setLocale(AppLocale::en);
        // The build number matters: a tag of 1.3.2+8 counts as newer than 1.3.2+7, while a plain
        // 1.3.2 does not. Dialogs and log lines show just 1.3.2.
        Defaults::initFrom(u"1.3.2+7"_s);
        setReleaseFeed({.apiBase = server.url(u""_s),
            .owner = u"owner"_s,
            .repository = u"repo"_s,
            .downloadPage = QUrl(u"https://example.invalid/releases/latest"_s)});
        setUpdatePresenter(&presenter);
        appConfig().autoCheckUpdate.set(true);
        appConfig().profiles.set({});
        // Kept because one test swaps the hook for countRefresh; TearDown puts this copy back.
        savedHook = appConfig().refreshProfile;
        refreshCalls = 0;
    }

    void TearDown() override
    {
        // The presenter is a member of the fixture, so the global pointer must be cleared before
        // the fixture is destroyed.
        setUpdatePresenter(nullptr);
        setReleaseFeed(ReleaseFeed::builtIn());
        appConfig().refreshProfile = savedHook;
        appConfig().autoCheckUpdate.set(true);
        appConfig().profiles.set({});
        Defaults::init();
    }

    void publish(const QByteArray &tagJson) { server.route(feedPath, HttpTestServer::Response::ok(tagJson)); }
    void publishTag(const QByteArray &tag) { publish("{\"tag_name\":\"" + tag + "\",\"name\":\"x\"}"); }

    // Reads the settings back from storage instead of asking the checker, so an expectation on it
    // proves that the value was really written.
    std::optional<QString> storedIgnoredVersion() const
    {
        return AppStoredConfig::fromJson(AppSettingsStorage::load()).ignoredVersion;
    }

    // Must stay ahead of log, which is built from home.path(): members are initialised in
    // declaration order and destroyed in reverse.
    TempHome home;
    LogCapture log {home.path()};
    HttpTestServer server;
    RecordingPresenter presenter;
    std::function<QCoro::Task<>(Profile)> savedHook;
};

TEST_F(UpdateCheckerTest, OffersOnlyNewerReleases)
{
    struct Case {
        QByteArray body;
        std::optional<QString> offered;
    };
    // A leading "v" is stripped from the offered version. A pre-release ranks below its release,
    // so 1.3.2-beta.1 is older than the running version but 1.4.0-beta.1 is newer. Build numbers
    // are compared too, although semantic versioning leaves them out of precedence. An empty, null
    // or absent tag means no offer.
    const std::vector<Case> cases {
        {R"({"tag_name":"v1.4.0"})", u"1.4.0"_s},
        {R"({"tag_name":"1.3.2"})", std::nullopt},
        {R"({"tag_name":"v1.3.1"})", std::nullopt},
        {R"({"tag_name":"1.4.0-beta.1"})", u"1.4.0-beta.1"_s},
        {R"({"tag_name":"1.3.2-beta.1"})", std::nullopt},
        {R"({"tag_name":"1.3.2+8"})", u"1.3.2+8"_s},
        {R"({"tag_name":""})", std::nullopt},
        {R"({"tag_name":null})", std::nullopt},
        {R"({"name":"no tag"})", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        publish(c.body);
        EXPECT_EQ(await(checkForUpdate()), c.offered);
    }
    // Unusable tags such as the empty or null one end quietly and are not logged as failures.
    EXPECT_TRUE(log.matching(u"检查更新失败"_s).isEmpty());
    const QStringList lines = log.matching(u"[update]"_s);
    // All nine checks log here, but just the first one's three lines are examined. Elapsed times
    // vary, hence the prefix comparisons.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], u"[INFO] [update] 检查更新开始: version=1.3.2"_s);
    EXPECT_TRUE(lines[1].startsWith(u"[INFO] [update] 检查更新已建立连接: elapsed_ms="_s));
    EXPECT_TRUE(lines[2].startsWith(u"[INFO] [update] 检查更新响应: status=200 elapsed_ms="_s));
}

TEST_F(UpdateCheckerTest, FailuresAreLoggedWithTheirPhase)
{
    struct Case {
        HttpTestServer::Response response;
        QString phase;
        QString error;
    };
    // Each response breaks a different step: the 403 while receiving, the bad bytes while reading,
    // the rest while parsing. Byte 0xE9 opens a three-byte UTF-8 sequence, but a quote follows it,
    // so decoding fails. Only a lower-case "v" is accepted as a prefix, so V1.4.0 is no version. A
    // numeric tag is an error, whereas a null one is not.
    const std::vector<Case> cases {
        {HttpTestServer::Response::withStatus(403, "{}"), u"接收响应"_s, u"HttpException: HTTP 403"_s},
        {HttpTestServer::Response::ok("{\"tag_name\":\"caf\xe9\"}"), u"读取内容"_s,
            u"FormatException: Invalid UTF-8 in the response body"_s},
        {HttpTestServer::Response::ok(R"({"tag_name":"V1.4.0"})"), u"解析版本"_s,
            u"FormatException: Not a semantic version"_s},
        {HttpTestServer::Response::ok(R"({"tag_name":5})"), u"解析版本"_s, u"FormatException: \"tag_name\""_s},
        {HttpTestServer::Response::ok(R"(["v1.4.0"])"), u"解析版本"_s, u"FormatException: The release feed"_s},
        {HttpTestServer::Response::ok("not json"), u"解析版本"_s, u"FormatException"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        server.route(feedPath, c.response);
        // Stays empty if nothing is thrown, and the prefix check below then fails the case.
        QString error;
        try {
            await(checkForUpdate());
        } catch (...) {
            error = errorText(std::current_exception());
        }
        EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
        // The log keeps the failures of earlier cases, so only the last matching line belongs to
        // this one.
        const QStringList failed = log.matching(u"检查更新失败"_s);
        ASSERT_FALSE(failed.isEmpty());
        EXPECT_TRUE(
            failed.constLast().startsWith(u"[ERROR] [update] 检查更新失败: phase="_s + c.phase + u" elapsed_ms="_s))
            << failed.constLast().toStdString();
        EXPECT_TRUE(failed.constLast().contains(u" error="_s + error));
    }
}

TEST_F(UpdateCheckerTest, IgnoredVersionLivesInTheSettingsFile)
{
    clearIgnoredVersion();
    EXPECT_FALSE(QFile::exists(AppSettingsStorage::filePath())); // nothing stored, nothing written
    ignoreVersion(u"1.4.0"_s);
    EXPECT_EQ(storedIgnoredVersion(), u"1.4.0"_s);
    EXPECT_TRUE(isVersionIgnored(u"1.4.0"_s));
    // Ignoring matches one exact version, so a later release is still offered.
    EXPECT_FALSE(isVersionIgnored(u"1.4.1"_s));
    clearIgnoredVersion();
    EXPECT_EQ(storedIgnoredVersion(), std::nullopt);
}

TEST_F(UpdateCheckerTest, StartupChecksOfferIgnoreAndOfferAgainWhenNewer)
{
    publishTag("v1.4.0");
    await(runStartupChecks());
    ASSERT_EQ(presenter.dialogs.size(), 1u);
    EXPECT_EQ(presenter.dialogs[0].title, u"Update Available"_s);
    EXPECT_EQ(presenter.dialogs[0].text, u"Current: 1.3.2\nLatest: 1.4.0"_s);
    EXPECT_EQ(presenter.dialogs[0].ignoreLabel, u"Ignore This Version"_s);
    EXPECT_EQ(presenter.dialogs[0].downloadLabel, u"Download"_s);
    // Plays the user's click; the choice is stored through the callback, not when the dialog is
    // shown.
    presenter.pending(UpdatePresenter::Choice::ignoreThisVersion);
    EXPECT_EQ(storedIgnoredVersion(), u"1.4.0"_s);

    await(runStartupChecks()); // still 1.4.0: nothing
    EXPECT_EQ(presenter.dialogs.size(), 1u);

    publishTag("v1.4.1");
    await(runStartupChecks());
    ASSERT_EQ(presenter.dialogs.size(), 2u);
    EXPECT_EQ(presenter.dialogs[1].text, u"Current: 1.3.2\nLatest: 1.4.1"_s);
    // Offering 1.4.1 has already dropped the ignored 1.4.0, before the user answers the second
    // dialog.
    EXPECT_EQ(storedIgnoredVersion(), std::nullopt);
    presenter.pending(UpdatePresenter::Choice::download);
    EXPECT_EQ(presenter.opened, QStringList {u"https://example.invalid/releases/latest"_s});
}

TEST_F(UpdateCheckerTest, StartupChecksShowNothingOnFailureOffOrWithoutContext)
{
    appConfig().refreshProfile = [](Profile profile) { return countRefresh(std::move(profile)); };
    // Last updated two hours ago with an interval of 1, so the profile is due. countRefresh never
    // touches its time, so it is still due on the next run and the count goes from 1 to 2.
    Profile due;
    due.file = u"a.json"_s;
    due.type = ProfileType::url;
    due.url = u"http://127.0.0.1:1/"_s;
    due.interval = 1;
    due.time = currentLocalDateTime() - std::chrono::hours(2);
    appConfig().profiles.set({due});

    server.route(feedPath, HttpTestServer::Response::withStatus(403));
    // The 403 makes checkForUpdate throw, but the start-up run must swallow that: an exception
    // escaping here would fail the test.
    await(runStartupChecks());
    EXPECT_EQ(refreshCalls, 1);
    EXPECT_TRUE(presenter.dialogs.empty());

    publishTag("v1.4.0");
    appConfig().autoCheckUpdate.set(false);
    // The failed check above has already reached the server, so the count is compared with this
    // snapshot and not with zero. Profiles are still refreshed while the update check is off.
    const std::size_t requestsBefore = server.requests().size();
    await(runStartupChecks());
    EXPECT_EQ(refreshCalls, 2);
    EXPECT_EQ(server.requests().size(), requestsBefore);
    EXPECT_TRUE(presenter.dialogs.empty());

    appConfig().autoCheckUpdate.set(true);
    // A newer release is published and checking is on, so the absent context is the one thing left
    // to hold the dialog back.
    presenter.context = false;
    await(runStartupChecks());
    EXPECT_TRUE(presenter.dialogs.empty());
}

} // namespace
