// Subscription download, import and refresh against a loopback HTTP server and the fake core.
#include "data/local/app_settings_storage.h"
#include "i18n/locale_settings.h"
#include "services/app_config.h"
#include "services/core_reload.h"
#include "services/subscription.h"
#include "support/core_under_test.h"
#include "support/event_loop.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/subscription_samples.h"
#include "support/temp_home.h"
#include "utils/constants.h"
#include "utils/errors.h"
#include "utils/http.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTimer>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Fixture for the download, import and refresh tests. Downloads go over HTTP to `server`,
// conversions and checks go to `core`, and the results land in `appConfig()` and under `home`. The
// locale and `appConfig()` outlive a single test, so SetUp and TearDown both reset the profiles
// and the selection.
class SubscriptionTest : public ::testing::Test {
protected:
    // The order matters: the home directory is set before anything that works with files, and the
    // profiles, selection and user agent are cleared before `init()`, so values left by an earlier
    // test are gone when storing begins.
    void SetUp() override
    {
        Constants::setHomeDir(home.path());
        // The tests compare error texts literally, so the locale is fixed here instead of being
        // taken from the machine.
        LocaleSettings::instance().setLocale(AppLocale::en);
        core = std::make_unique<CoreUnderTest>();
        log = std::make_unique<LogCapture>(home.path());
        // Gives the fake core its default replies, with which an import succeeds. A test that
        // needs a failure replaces one of them through `answer()`.
        answerImports(core->core());
        appConfig().profiles.set({});
        appConfig().selectedFile.set(std::nullopt);
        appConfig().subUA.set(u""_s);
        appConfig().init(); // a start: the settings are stored from now on
    }

    // Clears the shared configuration again for the next test, then drops the log capture and the
    // core while `home` is still alive, since members are destroyed only after TearDown.
    void TearDown() override
    {
        appConfig().forgetLoaded();
        appConfig().profiles.set({});
        appConfig().selectedFile.set(std::nullopt);
        log.reset();
        core.reset();
    }

    QString profilesDir() const { return AppConfig::profilesFullPath(); }
    bool profileFileExists(const QString &file) const { return QFile::exists(QDir(profilesDir()).filePath(file)); }

    // Runs one download to its end, so a test reads as straight-line code; a failure comes out of
    // `await` as an exception. A name or interval left empty lets the response headers decide.
    Profile download(const QString &path, std::optional<QString> name = std::nullopt,
        std::optional<std::int64_t> interval = std::nullopt)
    {
        return await(downloadSubscription(name, profilesDir(), server.url(path).toString(), interval));
    }

    // The failure of a download, as text, with its log line.
    QString downloadFailure(const QString &path)
    {
        try {
            download(path);
        } catch (...) {
            return errorText(std::current_exception());
        }
        // A download that succeeds yields a text that no case expects, so the caller's comparison
        // fails and prints it.
        return u"no failure"_s;
    }

    // Declared first and therefore destroyed last: the members below may still use the directory
    // while they shut down.
    TempHome home;
    std::unique_ptr<CoreUnderTest> core;
    std::unique_ptr<LogCapture> log;
    HttpTestServer server;
};

TEST_F(SubscriptionTest, DownloadStoresTheConvertedFileWithNameIntervalAndTraffic)
{
    appConfig().subUA.set(u"custom-agent/1"_s);
    server.route("/sub",
        HttpTestServer::Response::ok(clashYaml,
            {{"Content-Disposition", "attachment; filename=\"plain.yaml\"; filename*=UTF-8''%E6%9C%BA%E5%9C%BA.yaml"},
                {"Profile-Update-Interval", "12"},
                {"Subscription-Userinfo", "upload=1; download=2; total=30; expire=99"}}));

    const Profile profile = download(u"/sub?token=secret"_s);

    // The header offers two names and the encoded `filename*` wins over `plain.yaml`. Its bytes E6
    // 9C BA and E5 9C BA are the UTF-8 forms of the two characters.
    EXPECT_EQ(profile.name, u"机场.yaml"_s);
    EXPECT_EQ(profile.interval, 12);
    EXPECT_EQ(profile.type, ProfileType::url);
    EXPECT_EQ(profile.url, server.url(u"/sub?token=secret"_s).toString());
    ASSERT_TRUE(profile.userinfo);
    EXPECT_EQ(profile.userinfo->total, 30);
    EXPECT_EQ(profile.userinfo->expire, 99);
    QFile file(QDir(profilesDir()).filePath(profile.file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // What is stored is the core's JSON, not the YAML that the server sent.
    EXPECT_EQ(file.readAll().toStdString(), convertedJson);
    // The core converted what the server sent; the server saw the user agent.
    ASSERT_EQ(core->core().requestsFor(u"core.convert"_s).size(), 1u);
    EXPECT_EQ(core->core().requestsFor(u"core.convert"_s)[0].params()["content"], clashYaml.toStdString());
    EXPECT_EQ(server.requests().at(0).headers.value("user-agent"), "custom-agent/1");

    // Every line of a download, and no secret in them.
    const QStringList lines = log->matching(u"[sub]"_s);
    // The exact count also catches an additional line. It is an ASSERT because the lines are
    // indexed below.
    ASSERT_EQ(lines.size(), 4) << lines.join(u'\n').toStdString();
    // An empty path gives only the server's origin, so this expects the logged address to stop
    // before the path and the query with its token.
    EXPECT_EQ(lines[0], u"[INFO] [sub] downloading subscription: "_s + server.url(QString()).toString());
    EXPECT_TRUE(lines[1].startsWith(u"[INFO] [sub] 订阅已建立连接: ua=custom-agent/1 elapsed_ms="_s));
    EXPECT_TRUE(lines[2].startsWith(u"[INFO] [sub] 订阅响应: status=200 elapsed_ms="_s));
    // The size in the log is that of the received YAML, not of the converted JSON in the file.
    EXPECT_TRUE(lines[3].startsWith(
        u"[INFO] [sub] subscription saved: "_s + QString::number(clashYaml.size()) + u" bytes in "_s));
    EXPECT_TRUE(log->matching(u"secret"_s).isEmpty());
}

// Checks the order of precedence for name and interval: the caller's value first, then the header,
// then a fallback, which is the generated file name for the name and 24 for the interval.
TEST_F(SubscriptionTest, HeaderFallbacks)
{
    struct Case {
        const char *label;
        QList<QPair<QByteArray, QByteArray>> headers;
        std::optional<QString> name;
        std::optional<std::int64_t> interval;
        // The generated file name is known only after the download, so such a case sets this flag,
        // leaves `expectedName` empty, and has the result compared with `profile.file`.
        bool nameIsFileName;
        QString expectedName;
        std::int64_t expectedInterval;
    };
    // Control characters are removed from a server's name after decoding:
    // `Work%0A%0D%00forged.yaml` loses its line feed, carriage return and NUL and becomes
    // `Workforged.yaml`. A name of `%0A%0A` has nothing left and falls back to the file name, as
    // if no header had come.
    const std::vector<Case> cases {
        {"no headers", {}, std::nullopt, std::nullopt, true, {}, 24},
        {"empty interval", {{"profile-update-interval", ""}}, std::nullopt, std::nullopt, true, {}, 24},
        {"non-numeric interval", {{"profile-update-interval", "daily"}}, std::nullopt, std::nullopt, true, {}, 24},
        {"plain filename", {{"content-disposition", "attachment; filename=x.yaml"}}, std::nullopt, std::nullopt, false,
            u"x.yaml"_s, 24},
        {"a server's name is one line",
            {{"content-disposition", "attachment; filename*=UTF-8''Work%0A%0D%00forged.yaml"}}, std::nullopt,
            std::nullopt, false, u"Workforged.yaml"_s, 24},
        {"a name of line breaks only", {{"content-disposition", "attachment; filename*=UTF-8''%0A%0A"}}, std::nullopt,
            std::nullopt, true, {}, 24},
        {"stored name and interval win",
            {{"content-disposition", "attachment; filename=server.yaml"}, {"profile-update-interval", "12"}}, u"mine"_s,
            6, false, u"mine"_s, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case registers `/h` anew, so the response carries the headers of this case only.
        server.route("/h", HttpTestServer::Response::ok(clashYaml, c.headers));
        const Profile profile = download(u"/h"_s, c.name, c.interval);
        EXPECT_EQ(profile.name, c.nameIsFileName ? profile.file : c.expectedName);
        EXPECT_TRUE(profile.file.endsWith(u".json"_s));
        EXPECT_EQ(profile.interval, c.expectedInterval);
        EXPECT_FALSE(profile.userinfo);
    }
}

TEST_F(SubscriptionTest, FailuresNameTheirPhase)
{
    server.route("/204", HttpTestServer::Response::withStatus(204));
    server.route("/403", HttpTestServer::Response::withStatus(403, "denied"));
    // In UTF-8 the byte E9 opens a three-byte sequence, and here the text ends right after it. The
    // status is 200, so the failure arises only when the body is read as text.
    server.route("/latin1", HttpTestServer::Response::ok("caf\xe9"));
    server.route("/ok", HttpTestServer::Response::ok(clashYaml));

    struct Case {
        QString path;
        QString error;
        QString phase;
    };
    // A 204 is a success in HTTP but brings no configuration, so it fails in the same phase as the
    // 403.
    const std::vector<Case> cases {
        {u"/204"_s, u"HttpException: HTTP 204"_s, u"接收响应"_s},
        {u"/403"_s, u"HttpException: HTTP 403"_s, u"接收响应"_s},
        {u"/latin1"_s, u"FormatException: Invalid UTF-8 in the response body"_s, u"读取内容"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(downloadFailure(c.path), c.error);
        // All cases share one log, so the line is looked up by its error text, which differs from
        // case to case.
        const QStringList failed = log->matching(u" error="_s + c.error);
        ASSERT_EQ(failed.size(), 1);
        EXPECT_TRUE(failed[0].contains(u"订阅拉取失败: phase="_s + c.phase + u" elapsed_ms="_s));
        EXPECT_TRUE(failed[0].startsWith(u"[ERROR] [sub] "_s));
        EXPECT_TRUE(failed[0].contains(u" error="_s + c.error)) << failed[0].toStdString();
    }

    // The core cannot convert: phase "转换配置" with the core's error.
    core->core().answer(u"core.convert"_s, FakeCore::Reply::result(Json::object()));
    // The reply is a successful one whose result is an empty object, so the download itself must
    // notice the absent JSON and report it.
    EXPECT_EQ(downloadFailure(u"/ok"_s), u"Bad state: core.convert returned no json result"_s);
    EXPECT_EQ(log->matching(u"订阅拉取失败: phase=转换配置 "_s).size(), 1);
    // Nothing was stored by any failure.
    EXPECT_TRUE(QDir(profilesDir()).entryList(QDir::Files).isEmpty());
}

TEST_F(SubscriptionTest, OnlyHttpAndHttpsAreFetched)
{
    for (const QString &url : {u"file:///etc/passwd"_s, u"ftp://127.0.0.1/x"_s, u"not a url"_s}) {
        SCOPED_TRACE(url.toStdString());
        // A scheme other than http or https and a text that is no URL at all end in the same
        // exception type.
        EXPECT_THROW(await(downloadSubscription(std::nullopt, profilesDir(), url)), FormatException);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SubscriptionTest, ValidationFailureDeletesTheFile)
{
    // The home directory is new and no download has run in this test, so the profiles directory is
    // created by hand.
    QDir().mkpath(profilesDir());
    const QString path = QDir(profilesDir()).filePath(u"bad.json"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    // Closing writes out the buffered bytes, so the validation finds the whole content under this
    // path.
    file.close();
    // A rejected configuration is not a failed call: the core answers normally and puts its
    // verdict in the `error` field of the result.
    core->core().answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json {{"error", "outbound missing"}}));

    try {
        await(validateConfigFile(path));
        FAIL() << "validation passed";
    } catch (...) {
        EXPECT_EQ(errorText(std::current_exception()), u"Exception: Config validation failed: outbound missing"_s);
    }
    EXPECT_FALSE(QFile::exists(path));
}

// An import selects its profile only while nothing is selected, so the second import adds to the
// list and leaves the selection alone. A URL already in the list is refused.
TEST_F(SubscriptionTest, ImportSelectsOnlyTheFirstProfileAndRefusesDuplicates)
{
    server.route("/a", HttpTestServer::Response::ok(clashYaml));
    server.route("/b", HttpTestServer::Response::ok(clashYaml));
    const QString a = server.url(u"/a"_s).toString();

    await(importSubscription(a));
    ASSERT_EQ(appConfig().profiles.peek().size(), 1);
    const QString first = appConfig().profiles.peek()[0].file;
    EXPECT_EQ(appConfig().selectedFile.peek(), first);

    await(importSubscription(server.url(u"/b"_s).toString(), u"named"_s));
    ASSERT_EQ(appConfig().profiles.peek().size(), 2);
    EXPECT_EQ(appConfig().profiles.peek()[1].name, u"named"_s);
    EXPECT_EQ(appConfig().selectedFile.peek(), first);

    // The count is taken before the duplicate import and compared afterwards: the refusal must
    // come before any request is sent.
    const std::size_t requestsBefore = server.requests().size();
    try {
        await(importSubscription(a));
        FAIL() << "duplicate accepted";
    } catch (...) {
        EXPECT_EQ(errorText(std::current_exception()), u"Bad state: Subscription already exists"_s);
    }
    EXPECT_EQ(server.requests().size(), requestsBefore);
    EXPECT_EQ(appConfig().profiles.peek().size(), 2);
}

TEST_F(SubscriptionTest, ImportOfAnInvalidConfigurationAddsNothing)
{
    server.route("/a", HttpTestServer::Response::ok(clashYaml));
    core->core().answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json {{"error", "bad"}}));
    EXPECT_THROW(await(importSubscription(server.url(u"/a"_s).toString())), Exception);
    EXPECT_TRUE(appConfig().profiles.peek().isEmpty());
    // The check runs on a file already stored, so a rejected import has to remove that file as
    // well as leave the list empty.
    EXPECT_TRUE(QDir(profilesDir()).entryList(QDir::Files).isEmpty());
}

// The core checks exactly the stored text, and a verdict that takes its time still decides.
TEST_F(SubscriptionTest, TheCheckSeesTheStoredTextAndALateVerdictStillDecides)
{
    server.route("/a", HttpTestServer::Response::ok(clashYaml));
    server.route("/b", HttpTestServer::Response::ok(clashYaml));
    await(importSubscription(server.url(u"/a"_s).toString()));
    const auto checks = core->core().requestsFor(u"core.checkConfig"_s);
    ASSERT_EQ(checks.size(), 1u);
    QFile file(QDir(profilesDir()).filePath(appConfig().profiles.peek().at(0).file));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(checks[0].params()["content"], file.readAll().toStdString());

    // The verdict arrives 300 ms late. An import that did not wait for it would add `/b` and leave
    // a second file, which the two counts at the end would show.
    core->core().answer(
        u"core.checkConfig"_s, FakeCore::Reply::result(Json {{"error", "late"}}).after(std::chrono::milliseconds(300)));
    try {
        await(importSubscription(server.url(u"/b"_s).toString()));
        FAIL() << "validation passed";
    } catch (...) {
        EXPECT_EQ(errorText(std::current_exception()), u"Exception: Config validation failed: late"_s);
    }
    EXPECT_EQ(appConfig().profiles.peek().size(), 1);
    EXPECT_EQ(QDir(profilesDir()).entryList(QDir::Files).size(), 1);
}

TEST_F(SubscriptionTest, RefreshReplacesTheProfileAndMovesTheSelection)
{
    server.route("/a", HttpTestServer::Response::ok(clashYaml, {{"profile-update-interval", "99"}}));
    server.route("/b", HttpTestServer::Response::ok(clashYaml));
    await(importSubscription(server.url(u"/a"_s).toString(), u"A"_s));
    await(importSubscription(server.url(u"/b"_s).toString(), u"B"_s));
    QList<Profile> list = appConfig().profiles.peek();
    // The server's header says 99 for this profile, so the 5 found after the refresh can only come
    // from the stored profile.
    list[0].interval = 5; // the user's interval wins over the header
    appConfig().profiles.set(list);
    const Profile oldA = list[0];
    const Profile oldB = list[1];
    ASSERT_EQ(appConfig().selectedFile.peek(), oldA.file);

    // Another profile: selection stays.
    const Profile newB = await(refreshProfile(oldB));
    EXPECT_EQ(appConfig().selectedFile.peek(), oldA.file);
    // The refreshed profile takes the place of the old one at index 1, so the order of the list is
    // kept.
    EXPECT_EQ(appConfig().profiles.peek()[1].file, newB.file);
    EXPECT_FALSE(profileFileExists(oldB.file));
    EXPECT_TRUE(profileFileExists(newB.file));

    // The selected profile: selection moves, name and interval kept.
    const Profile newA = await(refreshProfile(oldA));
    // A refresh stores its download under a new file name instead of overwriting the old file.
    // That is why the selection has to move along with it.
    EXPECT_NE(newA.file, oldA.file);
    EXPECT_EQ(appConfig().selectedFile.peek(), newA.file);
    EXPECT_EQ(appConfig().profiles.peek()[0].name, u"A"_s);
    EXPECT_EQ(appConfig().profiles.peek()[0].interval, 5);
    EXPECT_FALSE(profileFileExists(oldA.file));

    // A failed validation leaves the old profile and its file.
    core->core().answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json {{"error", "bad"}}));
    EXPECT_THROW(await(refreshProfile(newA)), Exception);
    // The new download is checked before it replaces anything, so after a rejection the list still
    // names the earlier file.
    EXPECT_EQ(appConfig().profiles.peek()[0].file, newA.file);
    EXPECT_TRUE(profileFileExists(newA.file));
}

TEST_F(SubscriptionTest, TheStoredSettingsNeverNameAMissingFileDuringARefresh)
{
    server.route("/a", HttpTestServer::Response::ok(clashYaml));
    await(importSubscription(server.url(u"/a"_s).toString(), u"A"_s));
    // Puts the imported profile on disk before the watching starts, so the first check already
    // finds it there.
    appConfig().flush();
    const Profile old = appConfig().profiles.peek()[0];

    // The process may be killed at any turn of the event loop: at every one, the stored settings
    // still hold the subscription and name only files that exist.
    QStringList faults;
    // Reads the settings back from disk, since only those survive a kill, and compares them with
    // the files present. It collects faults instead of asserting because it runs many times from a
    // timer callback.
    const auto check = [&] {
        const AppStoredConfig stored = AppStoredConfig::fromJson(AppSettingsStorage::load());
        if (stored.profiles.size() != 1 || stored.profiles[0].url != old.url)
            faults << u"the subscription is not stored"_s;
        for (const Profile &profile : stored.profiles) {
            if (!profileFileExists(profile.file))
                faults << u"names the missing "_s + profile.file;
        }
    };
    // A timer with interval 0 fires on each pass of the event loop, so the check runs between the
    // steps of the refresh while `await` is waiting.
    QTimer everyTurn;
    everyTurn.setInterval(0);
    QObject::connect(&everyTurn, &QTimer::timeout, check);
    everyTurn.start();
    const Profile fresh = await(refreshProfile(old));
    check();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u", "_s).toStdString();
    // No `flush()` comes before this: the refresh itself must have stored the new selection by the
    // time it returns, and only then may the old file go.
    EXPECT_EQ(AppStoredConfig::fromJson(AppSettingsStorage::load()).selectedFile, fresh.file);
    EXPECT_FALSE(profileFileExists(old.file));

    // Settings that cannot be stored: the file they still name stays.
    ASSERT_TRUE(QDir().mkpath(home.filePath(u"settings.json.tmp/blocker"_s)));
    // `settings.json.tmp` is now a directory with something in it, so a save cannot write its
    // temporary file under that name. The refresh still completes and logs the failed save instead
    // of throwing.
    const Profile third = await(refreshProfile(fresh));
    check();
    everyTurn.stop();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u", "_s).toStdString();
    // Both files must exist now: the settings on disk still name the earlier one, while the
    // running configuration already uses the new one.
    EXPECT_TRUE(profileFileExists(fresh.file));
    EXPECT_TRUE(profileFileExists(third.file));
    EXPECT_EQ(log->matching(u"save settings after a refresh failed: FileSystemException"_s).size(), 1);
}

TEST_F(SubscriptionTest, RefreshOfARemovedProfileChangesNothing)
{
    server.route("/a", HttpTestServer::Response::ok(clashYaml));
    Profile gone;
    gone.file = u"gone.json"_s;
    gone.name = u"gone"_s;
    gone.type = ProfileType::url;
    gone.url = server.url(u"/a"_s).toString();
    // `gone` was never put into `appConfig()`, as if the user had removed it during the download.
    // The refresh still returns its result, but with no entry to replace it neither adds a profile
    // nor selects one.
    const Profile fresh = await(refreshProfile(gone));
    EXPECT_TRUE(appConfig().profiles.peek().isEmpty());
    EXPECT_EQ(appConfig().selectedFile.peek(), std::nullopt);
    EXPECT_TRUE(profileFileExists(fresh.file));
}

TEST_F(SubscriptionTest, CheckSubUpdatesRefreshesThroughTheInstalledHook)
{
    server.route("/a", HttpTestServer::Response::ok(clashYaml));
    await(importSubscription(server.url(u"/a"_s).toString()));
    QList<Profile> list = appConfig().profiles.peek();
    list[0].interval = 1;
    // Two hours back is more than the interval of 1 set above, so the profile is due for an
    // update.
    list[0].time = list[0].time - std::chrono::hours(2);
    appConfig().profiles.set(list);
    await(checkSubUpdates());
    // `list` is a copy made before the refresh and still holds the old file name; a different name
    // in the configuration shows that the refresh took place.
    EXPECT_NE(appConfig().profiles.peek()[0].file, list[0].file);
    EXPECT_EQ(appConfig().selectedFile.peek(), appConfig().profiles.peek()[0].file);
}

// The core runs a configuration whose local inbounds are `inbounds`; `proxy` plays what it serves.
class FallbackTest : public SubscriptionTest {
protected:
    void SetUp() override
    {
        SubscriptionTest::SetUp();
        CoreReload::useInstance(&reload);
        // A port nothing listens on: a download from it fails on the way, not with a status.
        QTcpServer closed;
        // Port 0 lets the system pick a free port. `closed` goes out of scope when SetUp ends and
        // stops listening, so later connections to that port are refused.
        closed.listen(QHostAddress::LocalHost, 0);
        // One marker sits in the path and another in the query, so the log can be searched for
        // either part of the address.
        unreachable = u"http://127.0.0.1:"_s + QString::number(closed.serverPort()) + u"/sub/p4thtok3n?token=s3cret"_s;
    }
    void TearDown() override
    {
        // Unregisters `reload` before this fixture's members are destroyed, so no pointer to it
        // stays behind.
        CoreReload::useInstance(nullptr);
        SubscriptionTest::TearDown();
    }

    // Sets the two things the fallback depends on: the core's state and the merged configuration,
    // whose inbounds tell it where a local proxy listens.
    void coreRuns(const Json &inbounds, const QString &state = u"running"_s)
    {
        core->lib().state.set(state);
        reload.recordMergedConfig(
            toQString(toCompactJson(Json {{"inbounds", inbounds}, {"outbounds", Json::array()}})));
    }
    Json mixedInbound(const char *type = "mixed") const
    {
        return Json {{"type", type}, {"tag", "mixed-in"}, {"listen", "0.0.0.0"}, {"listen_port", proxy.port()}};
    }
    QString failureOf(const QString &url)
    {
        try {
            await(downloadSubscription(std::nullopt, profilesDir(), url));
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // The type name comes first because the text alone does not tell the errors apart: a
            // NetworkException prints as `Exception: ...`.
            return errorTypeName(error) + u' ' + errorText(error);
        }
        return u"no failure"_s;
    }

    CoreReload reload;
    HttpTestServer proxy;
    QString unreachable;
};

TEST_F(FallbackTest, AHostOnlyTheProxyReachesIsFetchedThroughIt)
{
    proxy.route("/sub/p4thtok3n", HttpTestServer::Response::ok(clashYaml, {{"profile-update-interval", "7"}}));
    // The tun inbound comes first and has no port, so the search must pass over it to reach the
    // mixed one.
    coreRuns(Json::array({Json {{"type", "tun"}, {"tag", "tun-in"}}, mixedInbound()}));

    // Names under `.invalid` are reserved and never resolve, so the direct attempt fails before
    // any server can answer, and only the proxy can deliver the file.
    const QString url = u"http://sub.invalid/sub/p4thtok3n?token=s3cret"_s;
    const Profile profile = await(downloadSubscription(std::nullopt, profilesDir(), url));

    EXPECT_EQ(profile.url, url);
    EXPECT_EQ(profile.interval, 7);
    EXPECT_TRUE(profileFileExists(profile.file));
    ASSERT_EQ(proxy.requests().size(), 1u);
    // A client sends a proxy the full URL as request target, so this form shows that the request
    // was made as a proxy request. The query has to arrive complete here, although the log leaves
    // it out.
    EXPECT_EQ(proxy.requests()[0].target, "http://sub.invalid/sub/p4thtok3n?token=s3cret");
    EXPECT_EQ(log->matching(u"[sub] retrying through the proxy"_s),
        QStringList {u"[INFO] [sub] retrying through the proxy: http://sub.invalid via 127.0.0.1:"_s
            + QString::number(proxy.port())});
    const QStringList failed = log->matching(u"订阅拉取失败"_s);
    // The one failure logged is that of the direct attempt; the retry succeeded and adds none.
    ASSERT_EQ(failed.size(), 1);
    EXPECT_TRUE(failed[0].contains(u"phase=连接服务器 "_s)) << failed[0].toStdString();
    EXPECT_TRUE(failed[0].contains(u"type=NetworkException"_s)) << failed[0].toStdString();
    EXPECT_TRUE(log->matching(u"p4thtok3n"_s).isEmpty());
    EXPECT_TRUE(log->matching(u"s3cret"_s).isEmpty());
}

TEST_F(FallbackTest, OnlyANetworkFailureWithARunningProxyIsRetriedAndOnlyOnce)
{
    server.route("/denied/p4thtok3n", HttpTestServer::Response::withStatus(403));
    // The proxy knows no such path: the retry fails with a status of its own.
    struct Case {
        const char *label;
        QString url;
        Json inbounds;
        QString state;
        QString error;
        bool retried;
    };
    const QString denied = server.url(u"/denied/p4thtok3n"_s).toString();
    // A retry needs a network failure, a running core and an inbound that speaks HTTP, either
    // `mixed` or `http`. Three cases each lack one of these; the remaining one has them all and
    // reports the proxy's 404 instead of the first error.
    const std::vector<Case> cases {
        {"a status is an answer", denied, Json::array({mixedInbound()}), u"running"_s,
            u"HttpException HttpException: HTTP 403"_s, false},
        {"the second failure is reported", unreachable, Json::array({mixedInbound("http")}), u"running"_s,
            u"HttpException HttpException: HTTP 404"_s, true},
        {"no core running", unreachable, Json::array({mixedInbound()}), u"stopped"_s, u"NetworkException Exception: "_s,
            false},
        {"no HTTP inbound", unreachable, Json::array({Json {{"type", "tun"}, {"tag", "tun-in"}}}), u"running"_s,
            u"NetworkException Exception: "_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The old capture is destroyed first. Assigning directly would construct the new one while
        // the old one still existed.
        log.reset(); // each case reads a log of its own
        log = std::make_unique<LogCapture>();
        // The proxy keeps its requests across the cases, so each case compares with the count at
        // its start.
        const std::size_t proxied = proxy.requests().size();
        coreRuns(c.inbounds, c.state);

        const QString failure = failureOf(c.url);
        EXPECT_TRUE(failure.startsWith(c.error)) << failure.toStdString();
        EXPECT_EQ(proxy.requests().size(), proxied + (c.retried ? 1 : 0));
        EXPECT_EQ(log->matching(u"retrying through the proxy"_s).size(), c.retried ? 1 : 0);
        // A retried download logs two failures, the direct one and the one through the proxy; the
        // others log just one.
        EXPECT_EQ(log->matching(u"订阅拉取失败"_s).size(), c.retried ? 2 : 1);
        EXPECT_TRUE(log->matching(u"p4thtok3n"_s).isEmpty());
    }
}

TEST(UniqueProfileFileName, NamesInOneMillisecondDiffer)
{
    const QString a = uniqueProfileFileName();
    const QString b = uniqueProfileFileName();
    ASSERT_TRUE(a.endsWith(u".json"_s));
    // Without the five characters of `.json` the name is a plain number. `toLongLong` gives 0 for
    // anything else, which the lower bound below would catch.
    const qint64 first = a.chopped(5).toLongLong();
    const qint64 second = b.chopped(5).toLongLong();
    // The number counts milliseconds since 1970, and this bound lies in September 2020, so a count
    // in seconds would fail.
    EXPECT_GT(first, 1'600'000'000'000);
    // Either a later millisecond or the same one plus one; never the same name.
    EXPECT_GE(second, first + 1);
    // The upper bound leaves 50 ms for a slow machine and still ties the second name to the clock:
    // after 1700000000000 it may be 1700000000001 up to 1700000000050.
    EXPECT_LE(second, first + 50);
}

} // namespace
