// The about page with real input: the logo's tap series, the manual update check against a
// loopback release feed, the core version row, the log export and the removal of elevation; and
// the start-up update dialog on the window.
#include "presentation/about_view_model.h"
#include "presentation/dialog_host.h"
#include "presentation/router.h"
#include "services/app_config.h"
#include "services/startup_checks.h"
#include "services/update_checker.h"
#include "support/event_loop.h"
#include "support/http_test_server.h"
#include "ui/ui_harness.h"
#include "utils/log_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

const QByteArray feedPath = "/repos/quorvane/quorvane/releases/latest";
const QUrl downloadPage(u"http://127.0.0.1:9/releases/latest"_s);

class CountingHaptics : public Haptics {
public:
    void lightImpact() override { ++light; }
    void heavyImpact() override { ++heavy; }
    int light = 0;
    int heavy = 0;
};

// A release feed on loopback and counted haptics, for one test.
class AboutPageTest : public ::testing::Test {
protected:
    void SetUp() override { PlatformServices::instance().setHaptics(haptics); }
    void TearDown() override
    {
        PlatformServices::instance().setHaptics(nullptr);
        AboutViewModel::setTimings({});
    }

    // The feed offers `tag`; set after the harness, which points the feed at a closed port.
    void release(const QByteArray &tag, std::chrono::milliseconds delay = 0ms)
    {
        setReleaseFeed({.apiBase = server.url(u""_s),
            .owner = u"quorvane"_s,
            .repository = u"quorvane"_s,
            .downloadPage = downloadPage});
        HttpTestServer::Response response = HttpTestServer::Response::ok("{\"tag_name\":\"" + tag + "\"}");
        response.headDelay = delay;
        server.route(feedPath, response);
    }

    // Starts without the update check of the start-up checks, unless asked for.
    static void openAbout(UiHarness &h)
    {
        QDir().mkpath(h.supportDir());
        QFile settings(h.supportDir() + u"/settings.json"_s);
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("{\n  \"auto-check-update\": false\n}\n");
        settings.close();
        h.start();
        h.click(u"rail:/settings"_s);
        Router::instance().push(u"/settings/about"_s);
        h.settle();
        ASSERT_TRUE(h.find(u"aboutPage"_s));
    }

    HttpTestServer server;
    std::shared_ptr<CountingHaptics> haptics = std::make_shared<CountingHaptics>();
};

QString snackText(UiHarness &h)
{
    return h.find(u"snackBar"_s) ? h.textOf(u"snackBar"_s) : QString();
}

bool dialogShown(UiHarness &h)
{
    return !DialogHost::instance().openDialogs().isEmpty() && h.find(u"dialogTitle"_s);
}

// Waits for the dialog's closing transition and lets the one who asked handle the answer.
bool dialogGone(UiHarness &h)
{
    const bool gone
        = h.waitFor([&] { return DialogHost::instance().openDialogs().isEmpty() && !h.find(u"dialogTitle"_s); }, 2s);
    h.settle();
    return gone;
}

} // namespace

TEST_F(AboutPageTest, EighteenLogoTapsShowTheHiddenMessageAndAPauseStartsTheCountAgain)
{
    AboutViewModel::setTimings({.tapSeries = 600ms});
    UiHarness h;
    openAbout(h);
    QQuickItem *logo = h.find(u"aboutLogo"_s);
    ASSERT_TRUE(logo);

    // A series ended by the pause: its taps count for nothing afterwards.
    for (int i = 0; i < 10; ++i)
        h.click(logo);
    h.settle(800ms);
    haptics->light = 0;
    AboutViewModel::setTimings({.tapSeries = 30s});

    for (int i = 0; i < 17; ++i)
        h.click(logo);
    h.settle(300ms);
    EXPECT_EQ(haptics->light, 15); // from the third tap on
    EXPECT_EQ(haptics->heavy, 0);
    EXPECT_EQ(snackText(h), u""_s);
    EXPECT_EQ(h.find(u"aboutShake"_s)->property("progress").toReal(), 0.0);

    // The message comes with the first heavy pulse; only the second one waits.
    AboutViewModel::setTimings({.tapSeries = 30s, .secondPulse = 5s});
    h.click(logo);
    EXPECT_EQ(haptics->light, 15);
    EXPECT_TRUE(h.waitFor([&] { return snackText(h) == u"You found me!"_s; }));
    EXPECT_EQ(haptics->heavy, 1);
    EXPECT_GT(h.find(u"aboutShake"_s)->property("progress").toReal(), 0.0);
    // The message stays two seconds.
    EXPECT_TRUE(h.waitFor([&] { return snackText(h).isEmpty(); }, 3s));
    EXPECT_TRUE(h.waitFor([&] { return haptics->heavy == 2; }, 10s));
}

TEST_F(AboutPageTest, TwoQuickTapsOnTheVersionRowStartOneCheck)
{
    UiHarness h;
    release("v0.0.1", 400ms);
    openAbout(h);
    EXPECT_TRUE(h.find(u"aboutCheckMark_idle"_s));
    h.click(u"aboutVersion"_s);
    EXPECT_TRUE(h.find(u"aboutCheckMark_checking"_s));
    h.click(u"aboutVersion"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"aboutCheckMark_upToDate"_s) != nullptr; }));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(dialogShown(h)); // the newest version: no dialog

    // A finished check can run again; a failure shows only the red mark.
    server.route(feedPath, HttpTestServer::Response::withStatus(403));
    h.click(u"aboutVersion"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"aboutCheckMark_failed"_s) != nullptr; }));
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(dialogShown(h));
}

TEST_F(AboutPageTest, NewerReleaseOpensTheDialogWhoseIgnoreStoresNothingAndDownloadOpensThePage)
{
    UiHarness h;
    release("v99.0.0");
    openAbout(h);
    h.click(u"aboutVersion"_s);
    ASSERT_TRUE(h.waitFor([&] { return dialogShown(h); }));
    EXPECT_TRUE(h.find(u"aboutCheckMark_hasUpdate"_s));
    EXPECT_EQ(h.textOf(u"dialogTitle"_s), u"Update Available"_s);
    EXPECT_TRUE(h.textOf(u"dialogMessage"_s).endsWith(u"\nLatest: 99.0.0"_s))
        << h.textOf(u"dialogMessage"_s).toStdString();
    h.click(u"dialogAction_ignore"_s);
    ASSERT_TRUE(dialogGone(h));
    EXPECT_FALSE(isVersionIgnored(u"99.0.0"_s));
    EXPECT_TRUE(h.urlLauncher().opened.isEmpty());

    h.click(u"aboutVersion"_s);
    ASSERT_TRUE(h.waitFor([&] { return dialogShown(h); }));
    h.click(u"dialogAction_download"_s);
    ASSERT_TRUE(dialogGone(h));
    EXPECT_EQ(h.urlLauncher().opened, (QList<QUrl> {downloadPage}));
}

TEST_F(AboutPageTest, CoreVersionRowShowsLoadingForAnEmptyVersionAndADashOnFailure)
{
    struct Case {
        FakeCore::Reply reply;
        QString shown;
    };
    for (const Case &c :
        {Case {FakeCore::Reply::result("1.12.4"), u"1.12.4"_s}, Case {FakeCore::Reply::result(""), u"Loading..."_s},
            Case {FakeCore::Reply::error(-32000, u"no version"_s), u"-"_s}}) {
        SCOPED_TRACE(c.shown.toStdString());
        UiHarness h;
        h.core().answer(u"core.getVersion"_s, c.reply);
        openAbout(h);
        EXPECT_TRUE(h.waitFor([&] { return h.textOf(u"aboutKernelVersionSubtitle"_s) == c.shown; }))
            << h.textOf(u"aboutKernelVersionSubtitle"_s).toStdString();
        h.settle(200ms);
        EXPECT_EQ(h.textOf(u"aboutKernelVersionSubtitle"_s), c.shown);
    }
}

TEST_F(AboutPageTest, ExportLogCancelledSavedAndWithoutItsFile)
{
    UiHarness h;
    openAbout(h);
    const QString logPath = LogFileWriter::global()->path();

    // Cancelled: nothing is shown.
    h.click(u"aboutExportLog"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"aboutExportLog"_s)->isEnabled(); }));
    EXPECT_EQ(h.fileDialogs().opened, 1);
    EXPECT_TRUE(
        QRegularExpression(u"^quorvane-\\d{8}-\\d{6}\\.log$"_s).match(h.fileDialogs().lastSuggestedName).hasMatch())
        << h.fileDialogs().lastSuggestedName.toStdString();
    h.settle(300ms);
    EXPECT_EQ(snackText(h), u""_s);

    // Saved: the log's text is in the chosen file.
    const QString target = h.home().filePath(u"exported.log"_s);
    h.fileDialogs().answers.append(target);
    h.click(u"aboutExportLog"_s);
    ASSERT_TRUE(h.waitFor([&] { return snackText(h) == u"Log exported"_s; }));
    QFile exported(target);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QByteArray text = exported.readAll();
    await(LogFileWriter::global()->flush());
    QFile log(logPath);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(log.readAll().startsWith(text));

    // The log file gone: the message says so and no save dialog opens.
    ASSERT_TRUE(QFile::remove(logPath));
    h.click(u"aboutExportLog"_s);
    // Queued behind the message on screen.
    EXPECT_TRUE(h.waitFor([&] { return snackText(h) == u"Log file not found"_s; }, 7s)) << snackText(h).toStdString();
    EXPECT_EQ(h.fileDialogs().opened, 2);
}

// Qt's own save dialog, not a double: it opens in Downloads with the suggested name, Return saves
// there, and Cancel ends the export so the tile is usable again.
TEST_F(AboutPageTest, ExportLogThroughTheRealSaveDialog)
{
    UiHarness h;
    const QString downloads = h.home().filePath(u"Downloads"_s);
    ASSERT_TRUE(QDir().mkpath(downloads));
    openAbout(h);
    PlatformServices::instance().setFileDialogs(nullptr);
    QQuickItem *tile = h.find(u"aboutExportLog"_s);
    ASSERT_TRUE(tile);

    h.click(tile);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(h.waitFor([&] { return (dialog = shownFileDialog()) != nullptr; }));
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(downloads).absolutePath());
    EXPECT_FALSE(tile->isEnabled());
    pressInFileDialog(dialog, Qt::Key_Escape);
    ASSERT_TRUE(h.waitFor([&] { return tile->isEnabled(); }));
    EXPECT_TRUE(QDir(downloads).isEmpty());

    h.click(tile);
    ASSERT_TRUE(h.waitFor([&] { return (dialog = shownFileDialog()) != nullptr; }));
    typeIntoFileDialog(dialog, u"saved.log"_s);
    ASSERT_TRUE(h.waitFor([&] { return snackText(h) == u"Log exported"_s; }));
    EXPECT_TRUE(tile->isEnabled());
    QFile saved(QDir(downloads).filePath(u"saved.log"_s));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_FALSE(saved.readAll().isEmpty());
}

TEST_F(AboutPageTest, RemoveElevationAsksFirstAndReportsAFailure)
{
    UiHarness h;
    openAbout(h);
    h.click(u"aboutRemoveElevation"_s);
    ASSERT_TRUE(h.waitFor([&] { return dialogShown(h); }));
    EXPECT_EQ(h.textOf(u"dialogTitle"_s), u"Confirm Remove Elevation"_s);
    h.click(u"dialogAction_cancel"_s);
    ASSERT_TRUE(dialogGone(h));
    h.settle(200ms);
    EXPECT_EQ(h.lib().state.peek(), u"initialized"_s);
    EXPECT_EQ(snackText(h), u""_s);

    // Confirmed: the core comes down and the direct process cannot start in this scene.
    h.click(u"aboutRemoveElevation"_s);
    ASSERT_TRUE(h.waitFor([&] { return dialogShown(h); }));
    h.click(u"dialogAction_confirm"_s);
    ASSERT_TRUE(h.waitFor([&] { return snackText(h) == u"Operation failed"_s; }, 10s)) << snackText(h).toStdString();
    EXPECT_TRUE(h.find(u"aboutRemoveElevation"_s)->isEnabled());
    await(LogFileWriter::global()->flush());
    QFile log(LogFileWriter::global()->path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains(
        "[ERROR] [service] uninstallServiceAndRestart failed: Bad state: Failed to start direct process"));
}

TEST_F(AboutPageTest, CheckFinishingAfterThePageHasGoneChangesNothingAndComingBackStartsFresh)
{
    UiHarness h;
    release("v99.0.0", 500ms);
    openAbout(h);
    h.click(u"aboutVersion"_s);
    ASSERT_TRUE(h.find(u"aboutCheckMark_checking"_s));
    h.click(u"rail:/settings"_s); // back to the settings page: the about page goes
    EXPECT_FALSE(h.find(u"aboutPage"_s));
    h.settle(900ms);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(dialogShown(h));

    Router::instance().push(u"/settings/about"_s);
    h.settle();
    EXPECT_TRUE(h.find(u"aboutCheckMark_idle"_s));
}

TEST_F(AboutPageTest, StartUpDialogIgnoreThisVersionStoresItAndTheNextCheckOffersNothing)
{
    UiHarness h;
    release("v99.0.0");
    h.start(); // the update check at start is on by default
    ASSERT_TRUE(h.waitFor([&] { return dialogShown(h); }));
    EXPECT_EQ(h.textOf(u"dialogTitle"_s), u"Update Available"_s);
    EXPECT_TRUE(h.find(u"dialogAction_remind"_s));
    h.click(u"dialogAction_ignore"_s);
    ASSERT_TRUE(dialogGone(h));
    EXPECT_TRUE(isVersionIgnored(u"99.0.0"_s));
    EXPECT_TRUE(h.urlLauncher().opened.isEmpty());

    // The checks of the next start find the same release and stay silent.
    await(runStartupChecks());
    h.settle(200ms);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_FALSE(dialogShown(h));

    // A newer release is offered again; Download opens the release page.
    release("v99.0.1");
    runStartupChecks();
    ASSERT_TRUE(h.waitFor([&] { return dialogShown(h); }));
    EXPECT_FALSE(isVersionIgnored(u"99.0.0"_s));
    h.click(u"dialogAction_download"_s);
    ASSERT_TRUE(dialogGone(h));
    EXPECT_EQ(h.urlLauncher().opened, (QList<QUrl> {downloadPage}));
}

TEST_F(AboutPageTest, StartUpDialogNeedsAScreen)
{
    UiHarness h;
    // A slow first answer keeps the splash page up for a while.
    h.core().answer(u"core.queryState"_s, FakeCore::Reply::result("initialized").after(400ms));
    h.startInBackground();
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"splashPage"_s) != nullptr; }));
    _showUpdateDialog(u"99.0.0"_s);
    h.settle(100ms);
    EXPECT_TRUE(DialogHost::instance().openDialogs().isEmpty());

    ASSERT_TRUE(h.waitFor([&] { return h.startedUp(); }, 10s));
    h.settle();
    _showUpdateDialog(u"99.0.0"_s);
    EXPECT_TRUE(h.waitFor([&] { return dialogShown(h); }));
    EXPECT_TRUE(h.textOf(u"dialogMessage"_s).endsWith(u"\nLatest: 99.0.0"_s));
}
