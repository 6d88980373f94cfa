// The profiles page's scenes: empty, a list with every kind of card (selected, with and without
// traffic and expiry, one refreshing) in two columns and in one, and each of its dialogs.
#include "domain/local_time.h"
#include "services/app_config.h"
#include "support/http_test_server.h"
#include "ui/screenshot_scenes.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using quorvane::Profile;
using quorvane::ProfileType;
using quorvane::SubscriptionInfo;
using quorvane::test::HttpTestServer;
using quorvane::test::UiHarness;
using quorvane::test::UiOptions;

// A subscription server that never answers: a refresh started against it stays busy.
QString silentUrl()
{
    static HttpTestServer *server = [] {
        auto *s = new HttpTestServer; // lives until the program ends, like the refreshes it holds
        HttpTestServer::Response silent;
        silent.silent = true;
        s->route("/sub", silent);
        return s;
    }();
    return server->url(u"/sub?token=secret"_s).toString();
}

// File names differ between renders: a refresh left running by one render must not mark a card
// of the next one as busy.
QString uniqueFile(const QString &stem)
{
    static int render = 0;
    return stem + u"_"_s + QString::number(++render) + u".json"_s;
}

Profile makeProfile(const QString &name, std::optional<QString> url, std::chrono::minutes age,
    std::optional<SubscriptionInfo> userinfo = std::nullopt)
{
    Profile profile;
    profile.file = uniqueFile(name.left(4));
    profile.name = name;
    profile.type = url ? ProfileType::url : ProfileType::file;
    profile.interval = url ? 24 : 0;
    profile.url = std::move(url);
    profile.time = quorvane::currentLocalDateTime() - age;
    profile.userinfo = std::move(userinfo);
    return profile;
}

void showProfiles(UiHarness &h, const QList<Profile> &profiles)
{
    // The selected profile is activated: the core accepts it, as a real one would.
    h.core().answer(u"core.checkConfig"_s, quorvane::test::FakeCore::Reply::result(""));
    h.core().answer(u"core.startWithContent"_s, quorvane::test::FakeCore::Reply::result(nullptr));
    const QString dir = quorvane::AppConfig::profilesFullPath();
    QDir().mkpath(dir);
    for (const Profile &profile : profiles) {
        QFile file(QDir(dir).filePath(profile.file));
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"outbounds":[{"type":"direct","tag":"direct"}]})");
    }
    quorvane::appConfig().profiles.set(profiles);
    if (!profiles.isEmpty())
        quorvane::appConfig().selectedFile.set(profiles.first().file);
    h.click(u"rail:/profiles"_s);
    h.settle();
}

void showSeveralProfiles(UiHarness &h)
{
    constexpr std::int64_t gb = std::int64_t {1} << 30;
    const std::int64_t expire = QDateTime::currentDateTime().addDays(120).toSecsSinceEpoch();
    showProfiles(h,
        {
            makeProfile(u"Office subscription"_s, silentUrl(), 5min,
                SubscriptionInfo {.upload = 3 * gb / 2, .download = 21 * gb, .total = 100 * gb, .expire = expire}),
            makeProfile(u"Travel"_s, silentUrl(), std::chrono::hours(30),
                SubscriptionInfo {.upload = 0, .download = 47 * gb, .total = 50 * gb}),
            makeProfile(u"Backup nodes with a rather long name that does not fit"_s, silentUrl(), 3h),
            makeProfile(u"clash.yaml"_s, std::nullopt, std::chrono::hours(24 * 40)),
        });
    // The backup card refreshes against a server that never answers.
    h.click(u"profileRefresh2"_s);
}

void openDialog(UiHarness &h, const QString &button)
{
    h.click(button);
    h.settle(300ms);
}

} // namespace

QUORVANE_SCREENSHOT_SCENE(u"profiles-empty"_s, {}, [](UiHarness &h) { showProfiles(h, {}); });
QUORVANE_SCREENSHOT_SCENE(u"profiles-list"_s, {}, showSeveralProfiles);
QUORVANE_SCREENSHOT_SCENE(
    u"profiles-list-one-column"_s, [](UiOptions &options) { options.windowSize = QSize(460, 640); },
    showSeveralProfiles);
QUORVANE_SCREENSHOT_SCENE(u"profiles-add-options"_s, {}, [](UiHarness &h) {
    showSeveralProfiles(h);
    openDialog(h, u"addProfileButton"_s);
});
QUORVANE_SCREENSHOT_SCENE(u"profiles-add-url"_s, {}, [](UiHarness &h) {
    showProfiles(h, {});
    openDialog(h, u"addProfileButton"_s);
    openDialog(h, u"addFromUrl"_s);
});
QUORVANE_SCREENSHOT_SCENE(u"profiles-add-url-loading"_s, {}, [](UiHarness &h) {
    showProfiles(h, {});
    openDialog(h, u"addProfileButton"_s);
    openDialog(h, u"addFromUrl"_s);
    for (const QChar c : silentUrl())
        QTest::keyClick(h.window(), c.toLatin1());
    h.key(Qt::Key_Return);
});
QUORVANE_SCREENSHOT_SCENE(u"profiles-edit"_s, {}, [](UiHarness &h) {
    showSeveralProfiles(h);
    openDialog(h, u"profileEdit0"_s);
});
QUORVANE_SCREENSHOT_SCENE(u"profiles-remove"_s, {}, [](UiHarness &h) {
    showSeveralProfiles(h);
    openDialog(h, u"profileRemove1"_s);
});
