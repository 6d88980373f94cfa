// Deep links in the running window: the initial link and forwarded ones, the confirmation by name
// and without, links that are only logged, one link at a time, and the import's outcome with its
// snack bar; log lines never carry a link's query.
#include "i18n/locale_settings.h"
#include "presentation/dialog_host.h"
#include "presentation/router.h"
#include "services/app_config.h"
#include "services/deep_link.h"
#include "support/event_loop.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/subscription_samples.h"
#include "ui/ui_harness.h"
#include "utils/log_file.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The harness is held in an optional so that SetUp can build it after the server route and the
// address exist, TearDown can destroy it while the server is still alive, and a test can swap in a
// fresh one midway. Tests pass a link either to start(), as the program's initial link, or to
// DeepLinkStream, as one forwarded to a running window.
class DeepLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.route("/sub/p4thtok3n", HttpTestServer::Response::ok(clashYaml));
        // The path and the query stand for subscription tokens: they must never reach the log.
        subscription = server.url(u"/sub/p4thtok3n?token=s3cret"_s).toString();
        harness.emplace();
        answerImports(harness->core());
    }
    void TearDown() override { harness.reset(); }

    QString link(const QString &host, std::optional<QString> name) const
    {
        // The whole address is percent-encoded so that its own "?" and "=" cannot be read as part
        // of the link: "/sub/p4thtok3n?token=s3cret" travels as
        // "%2Fsub%2Fp4thtok3n%3Ftoken%3Ds3cret".
        QString text = u"clash://"_s + host + u"?url="_s + QString::fromUtf8(QUrl::toPercentEncoding(subscription));
        // With nullopt the parameter is left out altogether, which is not the same as passing an
        // empty name.
        if (name)
            text += u"&name="_s + QString::fromUtf8(QUrl::toPercentEncoding(*name));
        return text;
    }
    bool dialogShown() { return harness->find(u"choiceDialog"_s) != nullptr; }
    QString snackBarText() const
    {
        // An absent bar reads as empty text, so waitFor can poll this before the bar has appeared.
        QQuickItem *bar = harness->find(u"snackBar"_s);
        return bar ? bar->property("text").toString() : QString();
    }

    HttpTestServer server;
    QString subscription;
    std::optional<UiHarness> harness;
};

} // namespace

TEST_F(DeepLinkTest, TheInitialLinkAsksByNameThenImportsTheDecodedAddressAndShowsProfiles)
{
    UiHarness &h = *harness;
    h.start({link(u"install-config"_s, u"Work"_s)});
    ASSERT_TRUE(h.waitFor([&] { return dialogShown(); }));
    EXPECT_EQ(h.textOf(u"dialogTitle"_s), u"Import Profile"_s);
    EXPECT_EQ(h.textOf(u"dialogMessage"_s), u"Import profile \"Work\"?"_s);
    EXPECT_EQ(h.textOf(u"dialogAction_confirm"_s), u"Import"_s);
    EXPECT_TRUE(deepLinkBusy());
    h.click(u"dialogAction_confirm"_s);

    // The profile list is read right after this wait, so the test relies on the import storing the
    // profile before it changes the page. The snack bar gets a wait of its own below.
    ASSERT_TRUE(h.waitFor([&] { return Router::instance().location() == u"/profiles"_s; }, 10s));
    const QList<Profile> profiles = appConfig().profiles.peek();
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(profiles[0].name, u"Work"_s);
    EXPECT_EQ(profiles[0].url, subscription);
    EXPECT_TRUE(h.waitFor([&] { return snackBarText() == u"Profile imported successfully"_s; }));
    EXPECT_FALSE(deepLinkBusy());

    const QString log = globalLogText();
    // The line break in the expected text matters: it proves that the line ends after the host and
    // no query follows. The next check does the same for the import line, which may show the
    // server's base address but not the path.
    EXPECT_TRUE(log.contains(u"[deeplink] received: clash://install-config\n"_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"[deeplink] imported subscription from: "_s + server.url(QString()).toString() + u"\n"_s))
        << log.toStdString();
    EXPECT_FALSE(log.contains(u"s3cret"_s));
    EXPECT_FALSE(log.contains(u"p4thtok3n"_s));
}

TEST_F(DeepLinkTest, WithoutANameItAsksInTheUserLanguageAndCancelImportsNothing)
{
    UiHarness &h = *harness;
    h.start();
    // The language changes after start, so the dialog has to take its texts from the locale in
    // force when the link arrives.
    LocaleSettings::instance().setLocaleRaw(u"zh");
    DeepLinkStream::instance().deliver(link(u"install-sub"_s, std::nullopt));
    ASSERT_TRUE(h.waitFor([&] { return dialogShown(); }));
    EXPECT_EQ(h.textOf(u"dialogTitle"_s), u"导入订阅"_s);
    EXPECT_EQ(h.textOf(u"dialogMessage"_s), u"是否导入订阅？"_s);
    h.click(u"dialogAction_cancel"_s);
    // Waits for the busy flag and not just for the dialog to vanish: a link delivered while the
    // flag is still set would be dropped, and this test delivers another one below.
    ASSERT_TRUE(h.waitFor([&] { return !deepLinkBusy(); }));
    EXPECT_TRUE(appConfig().profiles.peek().isEmpty());
    EXPECT_EQ(Router::instance().location(), u"/home"_s);

    DeepLinkStream::instance().deliver(link(u"install-sub"_s, u"工作"_s));
    ASSERT_TRUE(h.waitFor([&] { return dialogShown(); }));
    EXPECT_EQ(h.textOf(u"dialogMessage"_s), u"是否导入订阅「工作」？"_s);
    // Escape has to count as a refusal, just like the cancel button above.
    h.key(Qt::Key_Escape);
    ASSERT_TRUE(h.waitFor([&] { return !deepLinkBusy(); }));
    EXPECT_TRUE(appConfig().profiles.peek().isEmpty());
    LocaleSettings::instance().setLocaleRaw(u"en");
}

TEST_F(DeepLinkTest, LinksThatAreNotImportsAreOnlyLogged)
{
    UiHarness &h = *harness;
    h.start();
    const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(subscription));
    struct Case {
        QString link;
        QString logged; // the line the link leaves besides "received"
    };
    // An absent address is logged as "url=null" and a present but empty one as "url=", so the two
    // stay distinguishable. The last link has an importable host and address and differs only in
    // its scheme; its empty expectation means that no line besides "received" is checked for it.
    const Case cases[] = {
        {u"clash://other?url="_s + encoded, u"[deeplink] host=other, url="_s},
        {u"clash://install-config?name=Work"_s, u"[deeplink] host=install-config, url=null"_s},
        {u"clash://install-sub?url=&name=Work"_s, u"[deeplink] host=install-sub, url="_s},
        {u"https://install-config?url="_s + encoded, QString()},
    };
    for (const Case &c : cases) {
        DeepLinkStream::instance().deliver(c.link);
        // The absence of a dialog cannot be waited for, so the app gets a fixed time in which a
        // wrong one could open.
        h.settle(100ms);
        EXPECT_FALSE(dialogShown()) << c.link.toStdString();
        EXPECT_FALSE(deepLinkBusy());
        const QString log = globalLogText();
        EXPECT_TRUE(log.contains(u"[deeplink] received: "_s + c.link.section(u'?', 0, 0))) << c.link.toStdString();
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(log.contains(c.logged)) << c.logged.toStdString();
        }
    }
    EXPECT_FALSE(globalLogText().contains(u"host=install-config, url=https"_s)); // the https link stops early
    EXPECT_FALSE(globalLogText().contains(u"s3cret"_s));
    EXPECT_FALSE(globalLogText().contains(u"p4thtok3n"_s));
}

// A second link while the first one's dialog is open is dropped, not queued, whether the first
// came with the program's start or from a later start.
TEST_F(DeepLinkTest, ASecondLinkWhileTheFirstIsHandledIsDroppedNotQueued)
{
    for (const bool firstFromStart : {false, true}) {
        SCOPED_TRACE(firstFromStart ? "initial link" : "forwarded link");
        // An initial link can only be given at start, so each pass needs a new harness, and the
        // new fake core needs its import answers again.
        harness.reset();
        harness.emplace();
        answerImports(harness->core());
        UiHarness &h = *harness;
        const QString first = link(u"install-config"_s, u"First"_s);
        if (firstFromStart) {
            h.start({first});
        } else {
            h.start();
            DeepLinkStream::instance().deliver(first);
        }
        ASSERT_TRUE(h.waitFor([&] { return dialogShown(); }));
        DeepLinkStream::instance().deliver(link(u"install-config"_s, u"Second"_s));
        h.settle(100ms);
        EXPECT_TRUE(globalLogText().contains(
            u"[deeplink] another link is being handled, ignoring: clash://install-config\n"_s));
        EXPECT_EQ(DialogHost::instance().openDialogs().size(), 1);
        h.click(u"dialogAction_cancel"_s);
        ASSERT_TRUE(h.waitFor([&] { return !deepLinkBusy(); }));
        // If the second link had been queued, its dialog would open once the first was finished;
        // this pause gives it time to show up.
        h.settle(300ms);
        EXPECT_FALSE(dialogShown());
    }
}

// Query values are read with form decoding: "+" is a space, "%2B" a plus, in the name and the
// address alike.
TEST(DeepLinkParse, QueryValuesAreFormDecoded)
{
    struct Case {
        QString link;
        std::optional<QString> url;
        std::optional<QString> name;
    };
    // "+" has to become a space before the percent codes are decoded, otherwise the "%2B" in the
    // second case would end as a space too. The third address is not encoded, yet its inner "?"
    // and "=" stay in the value. In the fourth, "url=" gives an empty string, while the fifth has
    // no url and gives nullopt.
    const Case cases[] = {
        {u"clash://install-config?url=https%3A%2F%2Fh%2Fs&name=My+Work%20X"_s, u"https://h/s"_s, u"My Work X"_s},
        {u"clash://install-sub?url=https%3A%2F%2Fh%2Fs%3Fk%3Da%2Bb&name=a%2Bb"_s, u"https://h/s?k=a+b"_s, u"a+b"_s},
        {u"clash://install-sub?url=https://h/s?k=a+b"_s, u"https://h/s?k=a b"_s, std::nullopt},
        {u"clash://install-config?name=%E5%B7%A5%E4%BD%9C+1&url="_s, u""_s, u"工作 1"_s},
        {u"clash://install-config?name=Work"_s, std::nullopt, u"Work"_s},
    };
    for (const Case &c : cases) {
        const DeepLink parsed = parseDeepLink(c.link);
        EXPECT_EQ(parsed.url, c.url) << c.link.toStdString();
        EXPECT_EQ(parsed.name, c.name) << c.link.toStdString();
    }
}

TEST_F(DeepLinkTest, ADuplicateSubscriptionShowsTheFailureAndStaysOnThePage)
{
    UiHarness &h = *harness;
    h.start();
    Profile existing;
    existing.name = u"Old"_s;
    existing.file = u"1.json"_s;
    // Only the address matches the incoming link; the names "Old" and "Work" differ, so the
    // refusal has to come from comparing addresses.
    existing.url = subscription;
    appConfig().profiles.set({existing});

    DeepLinkStream::instance().deliver(link(u"install-config"_s, u"Work"_s));
    ASSERT_TRUE(h.waitFor([&] { return dialogShown(); }));
    h.click(u"dialogAction_confirm"_s);
    // Waiting for the prefix alone lets a different error fail in the exact comparison below,
    // where its text is printed, and not as a bare timeout.
    ASSERT_TRUE(h.waitFor([&] { return snackBarText().startsWith(u"Profile import failed: "_s); }));
    EXPECT_EQ(snackBarText(), u"Profile import failed: Bad state: Subscription already exists"_s);
    EXPECT_EQ(Router::instance().location(), u"/home"_s);
    EXPECT_EQ(appConfig().profiles.peek().size(), 1);
    EXPECT_FALSE(deepLinkBusy());
    EXPECT_TRUE(globalLogText().contains(u"[deeplink] import failed: Bad state: Subscription already exists"_s));
}

TEST(DeepLinkName, IsOneLineOfText)
{
    // Line feed, carriage return and NUL are removed, not replaced by spaces, so "Wo", "rk" join
    // to "Work". The ordinary space in the next name is kept.
    EXPECT_EQ(parseDeepLink(u"clash://install-sub?url=x&name=Wo%0Ark%0D%00"_s).name, u"Work"_s);
    EXPECT_EQ(parseDeepLink(u"clash://install-sub?url=x&name=%E5%B7%A5%20%E4%BD%9C"_s).name, u"工 作"_s);
    EXPECT_EQ(parseDeepLink(u"clash://install-sub?url=x"_s).name, std::nullopt);
}
