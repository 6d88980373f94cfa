// The profiles page with real input against the fake core and a loopback subscription server: the
// empty page, the one- and two-column grid, what a card shows, selecting, removing, editing,
// refreshing, and adding from a file or a URL.
#include "domain/local_time.h"
#include "i18n/locale_settings.h"
#include "presentation/button_kind.h"
#include "presentation/theme.h"
#include "services/app_config.h"
#include "support/http_test_server.h"
#include "ui/ui_harness.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// The two texts differ on purpose. The fake core answers every conversion with the JSON, so a
// stored file equal to singBoxConfig shows that the core's answer was written to disk, while a
// convert request holding clashYaml shows that the source text was sent unchanged.
const QByteArray singBoxConfig = R"({"outbounds":[{"type":"direct","tag":"direct"}]})";
const QByteArray clashYaml = "proxies: []\nrules:\n  - MATCH,DIRECT\n";

// Types ASCII text into the focused item, one key event per character.
void typeKeys(UiHarness &h, const QString &text)
{
    // An empty text sends no key at all and only settles, which is how the tests leave a field
    // empty after clearing it. toLatin1() gives 0 for a character outside Latin-1, hence the limit
    // to plain text.
    for (const QChar c : text) {
        if (c == u'\n')
            QTest::keyClick(h.window(), Qt::Key_Return);
        else
            QTest::keyClick(h.window(), c.toLatin1());
    }
    h.settle();
}

// The window on the profiles page, with a core that converts and accepts every configuration.
class ProfilesPage {
public:
    // Failures here are EXPECTs because googletest's fatal assertions return from the function and
    // cannot be used in a constructor. A page that never appears is therefore reported, and the
    // test body still runs.
    ProfilesPage()
    {
        // The answers are in place before h.start(), so a request sent during start-up already
        // meets them. A test that needs another outcome calls answer() again later for the same
        // method.
        h.core().answer(u"core.convert"_s, FakeCore::Reply::result(Json {{"json", singBoxConfig.toStdString()}}));
        h.core().answer(u"core.checkConfig"_s, FakeCore::Reply::result(Json::object()));
        h.core().answer(u"core.startWithContent"_s, FakeCore::Reply::result(nullptr));
        h.start();
        h.click(u"rail:/profiles"_s);
        EXPECT_TRUE(h.waitFor([&] { return h.find(u"profilesPage"_s) != nullptr; }));
    }

    bool shown(const QString &name) const { return h.find(name) != nullptr; }
    QString profilesDir() const { return AppConfig::profilesFullPath(); }

    // Stores the profiles with a file each, the first one selected.
    void setProfiles(const QList<Profile> &profiles)
    {
        // A fresh home has no profiles directory, and opening a file for writing does not create
        // one.
        QDir().mkpath(profilesDir());
        for (const Profile &profile : profiles) {
            // Files are written or overwritten here but not deleted: a profile dropped from the
            // list by a second call leaves its file behind. Tests that check for deleted files
            // must remove the profile through the page.
            QFile file(QDir(profilesDir()).filePath(profile.file));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(singBoxConfig);
        }
        // The files come first, then the list, then the selection, so whatever reacts to the new
        // selection finds both the entry and its file. Each call also resets the selection to the
        // first profile, or to none for an empty list; a test wanting another one sets it
        // afterwards.
        appConfig().profiles.set(profiles);
        appConfig().selectedFile.set(profiles.isEmpty() ? std::nullopt : std::optional(profiles.first().file));
        h.settle();
    }

    // Opens a dialog by a click and waits until it has fully grown in (clicks during its enter
    // transition would land off their targets).
    void openDialog(const QString &button, const QString &dialog)
    {
        h.settle(300ms); // a dialog closed just before still covers the window while it fades
        h.click(button);
        // A fatal assertion leaves just this helper, not the test that called it. After a timeout
        // the caller goes on, and its own checks fail next.
        ASSERT_TRUE(h.waitFor([&] { return shown(dialog); }));
        h.settle(300ms);
    }

    // Replaces a field's text by typing, as a user would.
    void type(const QString &field, const QString &text)
    {
        // The click gives the field the focus, Ctrl+A selects what it holds and Backspace deletes
        // it. With an empty text the field simply stays empty.
        h.click(field);
        h.key(Qt::Key_A, Qt::ControlModifier);
        h.key(Qt::Key_Backspace);
        typeKeys(h, text);
    }

    void openAddOption(const QString &option)
    {
        // The option's own name is passed as the dialog to wait for: once the option can be found,
        // the menu is open, and the wait inside openDialog lets it finish growing before the
        // option is clicked.
        openDialog(u"addProfileButton"_s, option);
        h.click(option);
    }

    // Waits for the error dialog and closes it; its message.
    QString takeErrorDialog()
    {
        // If no dialog comes within ten seconds the result is an empty string, so a caller
        // comparing it with the expected message fails there instead of hanging.
        if (!h.waitFor([&] { return shown(u"dialogMessage"_s); }, 10s))
            return {};
        // The text has to be read before the click, since the label goes away with the dialog.
        const QString message = h.textOf(u"dialogMessage"_s);
        h.click(u"dialogAction_ok"_s);
        h.waitFor([&] { return !shown(u"dialogMessage"_s); });
        return message;
    }

    QList<Profile> profiles() const { return appConfig().profiles.peek(); }
    std::optional<QString> selected() const { return appConfig().selectedFile.peek(); }

    UiHarness h;
};

Profile profile(const QString &file, const QString &name, std::optional<QString> url = std::nullopt,
    std::optional<SubscriptionInfo> userinfo = std::nullopt)
{
    // The URL decides the rest: with one the profile is of type url with an interval of 24,
    // without one it is a file profile with interval 0.
    Profile p;
    p.file = file;
    p.name = name;
    p.type = url ? ProfileType::url : ProfileType::file;
    p.interval = url ? 24 : 0;
    p.url = std::move(url);
    // Five minutes back gives the cards a known relative time, "5 minutes ago", as long as the
    // test reads it within the following minute.
    p.time = currentLocalDateTime() - std::chrono::minutes(5);
    p.userinfo = std::move(userinfo);
    return p;
}

std::int64_t localNoonSeconds(int year, int month, int day)
{
    // QDateTime takes the date and time as local time. Noon is far from midnight on both sides, so
    // the expiry formatted in local time falls on the intended day: (2027, 3, 9) shows as
    // 27.03.09.
    return QDateTime(QDate(year, month, day), QTime(12, 0)).toSecsSinceEpoch();
}

} // namespace

TEST(ProfilesPageTest, EmptyPageThenCardsInTwoColumnsAboveFourHundredPixels)
{
    ProfilesPage page;
    UiHarness &h = page.h;
    EXPECT_TRUE(page.shown(u"profilesEmpty"_s));
    EXPECT_TRUE(page.shown(u"addProfileButton"_s));
    EXPECT_FALSE(page.shown(u"profileCard0"_s));

    page.setProfiles({profile(u"a.json"_s, u"A"_s), profile(u"b.json"_s, u"B"_s), profile(u"c.json"_s, u"C"_s)});
    EXPECT_FALSE(page.shown(u"profilesEmpty"_s));
    QQuickItem *grid = h.find(u"profilesGrid"_s);
    ASSERT_NE(grid, nullptr);
    // The part of the window's width that does not belong to the grid. Adding it to a wanted grid
    // width gives the window width to ask for, so the test can hit the column limit to the pixel
    // whatever the rail and margins take.
    const int frame = h.window()->width() - qRound(grid->width());

    auto cardPosition = [&](int index) {
        QQuickItem *card = h.find(u"profileCard%1"_s.arg(index));
        return card ? card->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
    };
    // At 401 the grid has two columns: cards 0 and 1 share a row, and card 2 starts the next one
    // under card 0. The assertion on the width makes sure the limit itself is being tested.
    h.resize(QSize(frame + 401, 580));
    ASSERT_EQ(grid->width(), 401);
    // List order, left to right, then the next row.
    EXPECT_EQ(cardPosition(0).y(), cardPosition(1).y());
    EXPECT_LT(cardPosition(0).x(), cardPosition(1).x());
    EXPECT_GT(cardPosition(2).y(), cardPosition(0).y());
    EXPECT_EQ(cardPosition(2).x(), cardPosition(0).x());

    // One pixel less, exactly 400, still counts as narrow: all three cards share one x and follow
    // each other downwards.
    h.resize(QSize(frame + 400, 580));
    ASSERT_EQ(grid->width(), 400);
    EXPECT_EQ(cardPosition(0).x(), cardPosition(1).x());
    EXPECT_GT(cardPosition(1).y(), cardPosition(0).y());
    EXPECT_GT(cardPosition(2).y(), cardPosition(1).y());
}

TEST(ProfilesPageTest, CardShowsTrafficTimeAndExpiryOnlyWhereTheServerGaveThem)
{
    ProfilesPage page;
    UiHarness &h = page.h;
    constexpr std::int64_t gb = std::int64_t {1} << 30;
    // Three cases: full traffic data, data whose total and expiry are 0, and no data at all. In
    // the first, 1 GB up plus 1 GB down out of 4 GB gives "2.0 GB / 4.0 GB". In the second, the 10
    // bytes used are not shown, because there is no total to set them against.
    page.setProfiles({
        profile(u"a.json"_s, u"With traffic"_s, u"http://127.0.0.1:9/a"_s,
            SubscriptionInfo {.upload = gb, .download = gb, .total = 4 * gb, .expire = localNoonSeconds(2027, 3, 9)}),
        profile(u"b.json"_s, u"No total"_s, u"http://127.0.0.1:9/b"_s,
            SubscriptionInfo {.upload = 5, .download = 5, .total = 0, .expire = 0}),
        profile(u"c.json"_s, u"Local file"_s),
    });

    EXPECT_EQ(h.textOf(u"profileName0"_s), u"With traffic"_s);
    EXPECT_EQ(h.textOf(u"profileType0"_s), u"URL"_s);
    EXPECT_EQ(h.textOf(u"profileType2"_s), u"FILE"_s);
    EXPECT_EQ(h.textOf(u"profileTime0"_s), u"5 minutes ago"_s);
    ASSERT_TRUE(page.shown(u"profileBar0"_s));
    EXPECT_EQ(h.find(u"profileBar0"_s)->height(), 6);
    EXPECT_EQ(h.textOf(u"profileUsage0"_s), u"2.0 GB / 4.0 GB"_s);
    EXPECT_EQ(h.textOf(u"profileExpiry0"_s), u"27.03.09"_s);

    // A zero total and missing data must look the same: no bar, usage or expiry, while editing and
    // removing stay available.
    for (const QString &card : {u"1"_s, u"2"_s}) {
        SCOPED_TRACE(card.toStdString());
        EXPECT_FALSE(page.shown(u"profileBar"_s + card));
        EXPECT_FALSE(page.shown(u"profileUsage"_s + card));
        EXPECT_FALSE(page.shown(u"profileExpiry"_s + card));
        EXPECT_TRUE(page.shown(u"profileEdit"_s + card));
        EXPECT_TRUE(page.shown(u"profileRemove"_s + card));
    }
    // Refreshing depends on having a URL, not on traffic data: card 1 has the button without any
    // usage to show, the local file has none.
    EXPECT_TRUE(page.shown(u"profileRefresh1"_s));
    EXPECT_FALSE(page.shown(u"profileRefresh2"_s));
    EXPECT_EQ(h.find(u"profileRefresh0"_s)->property("tooltip").toString(), u"Update"_s);

    // The relative time follows the language.
    LocaleSettings::instance().setLocale(AppLocale::zh);
    h.settle();
    EXPECT_EQ(h.textOf(u"profileTime0"_s), u"5 分钟前"_s);
    // The language is held in a shared instance, so it is switched back to English here rather
    // than left in Chinese.
    LocaleSettings::instance().setLocale(AppLocale::en);
    h.settle();

    // A tap anywhere on a card selects it, and its name takes the primary colour.
    auto nameColour
        = [&](int index) { return h.find(u"profileName%1"_s.arg(index))->property("color").value<QColor>(); };
    // setProfiles selected the first card, so its name already has the primary colour. Taking the
    // colour from there avoids tying the test to a fixed theme value.
    const QColor primary = nameColour(0);
    EXPECT_NE(nameColour(2), primary);
    h.click(h.find(u"profileCard2"_s), QPointF(30, 30));
    EXPECT_EQ(page.selected(), u"c.json"_s);
    EXPECT_EQ(nameColour(2), primary);
    EXPECT_NE(nameColour(0), primary);
    // Enter on a focused card selects it too.
    h.find(u"profileCard1"_s)->forceActiveFocus();
    // Focus alone has not moved the selection, which is still c.json from the click above; the key
    // press is what changes it to b.json.
    h.key(Qt::Key_Return);
    EXPECT_EQ(page.selected(), u"b.json"_s);
}

TEST(ProfilesPageTest, ACardStaysWithItsProfileAndKeepsTheFocus)
{
    ProfilesPage page;
    UiHarness &h = page.h;
    page.setProfiles({profile(u"a.json"_s, u"A"_s), profile(u"b.json"_s, u"B"_s), profile(u"c.json"_s, u"C"_s)});
    // A QPointer turns null when its item is destroyed. If the grid rebuilt its cards, the checks
    // below would fail cleanly instead of reading a dangling pointer.
    QPointer<QQuickItem> cardB = h.find(u"profileCard1"_s);
    ASSERT_NE(cardB, nullptr);
    cardB->forceActiveFocus();

    // The first profile goes: B's card moves up with its focus, the others are not remade.
    QPointer<QQuickItem> cardC = h.find(u"profileCard2"_s);
    page.setProfiles({profile(u"b.json"_s, u"B"_s), profile(u"c.json"_s, u"C"_s)});
    ASSERT_TRUE(cardB);
    // The object names carry the position and the pointers carry the identity: the item that was
    // profileCard1 must now answer to profileCard0, and the old card 2 to profileCard1.
    EXPECT_EQ(h.find(u"profileCard0"_s), cardB.data());
    EXPECT_EQ(h.find(u"profileCard1"_s), cardC.data());
    EXPECT_TRUE(cardB->hasActiveFocus());
    EXPECT_EQ(h.textOf(u"profileName0"_s), u"B"_s);

    // A new selection and a new name change the card in place.
    appConfig().selectedFile.set(u"c.json"_s);
    // page.profiles() returns a copy, so the edit reaches the page only through the set() below.
    // The file name is left as it was; only the displayed name differs between the two lists.
    QList<Profile> renamed = page.profiles();
    renamed[0].name = u"Bee"_s;
    appConfig().profiles.set(renamed);
    h.settle();
    EXPECT_EQ(h.find(u"profileCard0"_s), cardB.data());
    EXPECT_TRUE(cardB->hasActiveFocus());
    EXPECT_EQ(h.textOf(u"profileName0"_s), u"Bee"_s);
    EXPECT_FALSE(cardB->property("selected").toBool());
    EXPECT_TRUE(cardC->property("selected").toBool());
}

TEST(ProfilesPageTest, RemovingMovesTheSelectionToTheFirstRemainingAndDeletesTheFile)
{
    ProfilesPage page;
    UiHarness &h = page.h;
    page.setProfiles({profile(u"a.json"_s, u"A"_s), profile(u"b.json"_s, u"B"_s), profile(u"c.json"_s, u"C"_s)});
    // The middle profile is selected so that removing it tells "first remaining" (a.json) apart
    // from "next in the list" (c.json).
    appConfig().selectedFile.set(u"b.json"_s);
    h.settle();

    h.click(u"profileRemove1"_s);
    ASSERT_TRUE(h.waitFor([&] { return page.shown(u"dialogMessage"_s); }));
    EXPECT_EQ(h.textOf(u"dialogTitle"_s), u"Confirm Delete"_s);
    EXPECT_EQ(h.textOf(u"dialogMessage"_s), u"Delete \"B\"?"_s);
    EXPECT_EQ(h.textOf(u"dialogAction_confirm"_s), u"Delete"_s);
    EXPECT_EQ(h.find(u"dialogAction_confirm"_s)->property("kind").toInt(), ButtonKind::Danger);
    // Cancel changes nothing.
    h.click(u"dialogAction_cancel"_s);
    ASSERT_TRUE(h.waitFor([&] { return !page.shown(u"dialogMessage"_s); }));
    EXPECT_EQ(page.profiles().size(), 3);

    h.click(u"profileRemove1"_s);
    ASSERT_TRUE(h.waitFor([&] { return page.shown(u"dialogAction_confirm"_s); }));
    h.click(u"dialogAction_confirm"_s);
    ASSERT_TRUE(h.waitFor([&] { return page.profiles().size() == 2; }));
    EXPECT_EQ(page.selected(), u"a.json"_s);
    EXPECT_FALSE(QFile::exists(QDir(page.profilesDir()).filePath(u"b.json"_s)));
    EXPECT_EQ(h.textOf(u"profileName1"_s), u"C"_s);

    // Removing a profile that is not selected leaves the selection; removing the last unsets it.
    for (const QString &expectedSelection : {u"a.json"_s, QString()}) {
        // The value serves twice: as the index of the last card and as the list's size once that
        // card is gone. The first round has [a, c], so last is 1, c goes and a stays selected; in
        // the second last is 0 and a goes.
        const int last = page.profiles().size() - 1;
        h.click(u"profileRemove%1"_s.arg(last));
        ASSERT_TRUE(h.waitFor([&] { return page.shown(u"dialogAction_confirm"_s); }));
        h.click(u"dialogAction_confirm"_s);
        ASSERT_TRUE(h.waitFor([&] { return page.profiles().size() == last; }));
        EXPECT_EQ(page.selected().value_or(QString()), expectedSelection);
        // value_or turns a missing selection into an empty string, so the line above cannot tell
        // it from a selection that is set but empty. This check can: after the last removal there
        // must be no value.
        EXPECT_EQ(page.selected().has_value(), !expectedSelection.isEmpty());
    }
    EXPECT_TRUE(page.shown(u"profilesEmpty"_s));
    EXPECT_TRUE(QDir(page.profilesDir()).entryList(QDir::Files).isEmpty());
}

TEST(ProfilesPageTest, AddingAFileOnAFreshHomeThenRefusingItsNameAgain)
{
    ProfilesPage page;
    UiHarness &h = page.h;
    // This test must not call setProfiles before its first import, as that would create the
    // directory whose absence is the starting point here.
    ASSERT_FALSE(QDir(page.profilesDir()).exists());
    const QString picked = h.home().filePath(u"my.config.yaml"_s);
    QFile source(picked);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(clashYaml);
    source.close();

    // Cancelling the picker adds nothing.
    page.openAddOption(u"addFromFile"_s);
    // No answer has been given to the file dialog double yet, so this first opening counts as
    // cancelled. The list comparison below also fixes the order of the extensions.
    ASSERT_TRUE(h.waitFor([&] { return h.fileDialogs().opened == 1; }));
    EXPECT_EQ(h.fileDialogs().lastExtensions, (QStringList {u"yaml"_s, u"yml"_s, u"json"_s, u"txt"_s}));
    h.settle();
    EXPECT_TRUE(page.profiles().isEmpty());

    h.fileDialogs().answers = {picked};
    // Taken before the import, as a lower bound for the time stamp in the new file's name.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    page.openAddOption(u"addFromFile"_s);
    ASSERT_TRUE(h.waitFor([&] { return page.profiles().size() == 1; }));
    const Profile added = page.profiles().first();
    EXPECT_EQ(added.name, u"my.config.yaml"_s);
    EXPECT_EQ(added.type, ProfileType::file);
    EXPECT_EQ(added.url, std::nullopt);
    EXPECT_EQ(added.interval, 0);
    EXPECT_FALSE(added.userinfo.has_value());
    ASSERT_TRUE(added.file.startsWith(u"my.config_"_s) && added.file.endsWith(u".json"_s)) << added.file.toStdString();
    // "my.config_" has 10 characters and ".json" has 5, so cutting both off leaves the
    // milliseconds: my.config_1700000000000.json gives 1700000000000. Text that is not a number
    // converts to 0 and fails the comparison.
    EXPECT_GE(added.file.mid(10).chopped(5).toLongLong(), before);
    EXPECT_EQ(page.selected(), added.file);
    QFile stored(QDir(page.profilesDir()).filePath(added.file));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), singBoxConfig);
    const auto converts = h.core().requestsFor(u"core.convert"_s);
    // Exactly one request: the cancelled pick above never reached the core.
    ASSERT_EQ(converts.size(), 1u);
    EXPECT_EQ(converts.front().params()["content"], clashYaml.toStdString());
    h.settle();
    EXPECT_EQ(h.textOf(u"profileName0"_s), u"my.config.yaml"_s);

    // The same base name again is refused, whatever the existing profile's origin.
    QList<Profile> list = page.profiles();
    // This one came from a URL, so the loop below meets one existing name of each origin.
    list.append(profile(u"1.json"_s, u"sub.yaml"_s, u"http://127.0.0.1:9/sub"_s));
    page.setProfiles(list);
    for (const QString &name : {u"my.config.yaml"_s, u"sub.yaml"_s}) {
        const QString path = h.home().filePath(name);
        // For my.config.yaml source and target are the same path; QFile::copy does not overwrite
        // an existing file, so it stays as it is. For sub.yaml a real copy is made.
        QFile::copy(picked, path);
        h.fileDialogs().answers = {path};
        page.openAddOption(u"addFromFile"_s);
        EXPECT_EQ(page.takeErrorDialog(), u"Profile \"%1\" already exists"_s.arg(name));
    }
    EXPECT_EQ(page.profiles().size(), 2);
    // Still the single conversion of the first import: a name already in use is refused before the
    // core is asked to convert anything.
    EXPECT_EQ(h.core().requestsFor(u"core.convert"_s).size(), 1u);

    // A file the core cannot convert: nothing is added.
    h.core().answer(u"core.convert"_s, FakeCore::Reply::error(-32000, u"unsupported format"_s));
    // The content is the same YAML that was accepted before. What makes this import fail is the
    // error the fake core now answers.
    const QString bad = h.home().filePath(u"bad.txt"_s);
    QFile::copy(picked, bad);
    h.fileDialogs().answers = {bad};
    page.openAddOption(u"addFromFile"_s);
    EXPECT_EQ(page.takeErrorDialog(), u"File copy failed: JsonRpcException: unsupported format"_s);
    EXPECT_EQ(page.profiles().size(), 2);
}

// Qt's own file dialog, not a double: it opens in the user's home, answers the file typed into
// it, and a cancelled dialog adds nothing.
TEST(ProfilesPageTest, TheRealFileDialogStartsAtHomeAndAnswersTheTypedFile)
{
    ProfilesPage page;
    UiHarness &h = page.h;
    // Without a double set, the page falls back to the real dialog, which the shownFileDialog
    // helpers then find and drive.
    PlatformServices::instance().setFileDialogs(nullptr);
    QFile source(h.home().filePath(u"work.yaml"_s));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(clashYaml);
    source.close();

    page.openAddOption(u"addFromFile"_s);
    QFileDialog *dialog = nullptr;
    // The condition also stores the dialog it found, so the pointer is valid for the checks that
    // follow. After Escape it must be looked up again, as the second opening does.
    ASSERT_TRUE(h.waitFor([&] { return (dialog = shownFileDialog()) != nullptr; }));
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(h.home().path()).absolutePath());
    EXPECT_EQ(dialog->palette().color(QPalette::Window), Theme::instance().surface()); // the window's colours
    pressInFileDialog(dialog, Qt::Key_Escape);
    ASSERT_TRUE(h.waitFor([&] { return shownFileDialog() == nullptr; }));
    h.settle(200ms);
    EXPECT_TRUE(page.profiles().isEmpty());

    page.openAddOption(u"addFromFile"_s);
    ASSERT_TRUE(h.waitFor([&] { return (dialog = shownFileDialog()) != nullptr; }));
    // A bare file name is enough only because the dialog's directory is the home, where work.yaml
    // was written.
    typeIntoFileDialog(dialog, u"work.yaml"_s);
    ASSERT_TRUE(h.waitFor([&] { return page.profiles().size() == 1; }, 10s));
    EXPECT_EQ(page.profiles().first().name, u"work.yaml"_s);
    EXPECT_EQ(page.profiles().first().type, ProfileType::file);
}

TEST(ProfilesPageTest, EditingKeepsAnEmptiedNameAndAChangedUrlMustDownload)
{
    ProfilesPage page;
    UiHarness &h = page.h;
    HttpTestServer server;
    server.route("/new", HttpTestServer::Response::ok(clashYaml));
    server.route("/gone", HttpTestServer::Response::withStatus(404));
    // The server has no route for /old. The test relies on this address not being fetched while
    // the URL stays unchanged, and the empty request list further down confirms it.
    const QString oldUrl = server.url(u"/old?token=1"_s).toString();
    page.setProfiles({profile(u"a.json"_s, u"Work"_s, oldUrl), profile(u"f.json"_s, u"Local"_s)});

    page.openDialog(u"profileEdit0"_s, u"editDialog"_s);
    EXPECT_EQ(h.textOf(u"editDialogTitle"_s), u"Edit"_s);
    EXPECT_EQ(h.textOf(u"editName"_s), u"Work"_s);
    EXPECT_EQ(h.textOf(u"editUrl"_s), oldUrl);
    EXPECT_EQ(h.textOf(u"editInterval"_s), u"24"_s);
    h.click(u"editCopyUrl"_s);
    EXPECT_EQ(h.clipboard().contents, oldUrl);

    // Name and interval emptied, URL unchanged: the old name stays and the interval becomes 0.
    page.type(u"editName"_s, QString());
    page.type(u"editInterval"_s, QString());
    h.click(u"editConfirm"_s);
    ASSERT_TRUE(h.waitFor([&] { return !page.shown(u"editDialog"_s); }));
    Profile edited = page.profiles().first();
    EXPECT_EQ(edited.name, u"Work"_s);
    EXPECT_EQ(edited.interval, 0);
    EXPECT_EQ(edited.file, u"a.json"_s);
    EXPECT_EQ(edited.url, oldUrl);
    EXPECT_TRUE(server.requests().empty());

    // A blank URL keeps the dialog open.
    page.openDialog(u"profileEdit0"_s, u"editDialog"_s);
    // The interval saved as 0 comes back as an empty field, not as "0".
    EXPECT_EQ(h.textOf(u"editInterval"_s), QString());
    page.type(u"editUrl"_s, u"   "_s);
    h.click(u"editConfirm"_s);
    // Nothing is expected to happen, so there is no condition to wait for; a short fixed wait
    // gives a wrongly closing dialog time to do so.
    h.settle(100ms);
    EXPECT_TRUE(page.shown(u"editDialog"_s));

    // A new URL that fails to download: the error, and the old profile as it was.
    page.type(u"editName"_s, u"Renamed"_s);
    page.type(u"editUrl"_s, server.url(u"/gone"_s).toString());
    page.type(u"editInterval"_s, u"6"_s);
    h.click(u"editConfirm"_s);
    EXPECT_EQ(page.takeErrorDialog(), u"URL validation failed: HttpException: HTTP 404"_s);
    // The name was edited along with the URL, yet it is still "Work": a failed download discards
    // the edit as a whole instead of keeping the parts that needed no network.
    edited = page.profiles().first();
    EXPECT_EQ(edited.name, u"Work"_s);
    EXPECT_EQ(edited.url, oldUrl);
    EXPECT_EQ(edited.file, u"a.json"_s);

    // A new URL that downloads: a new file in place of the old one, with the edited fields.
    page.openDialog(u"profileEdit0"_s, u"editDialog"_s);
    page.type(u"editName"_s, u"Renamed"_s);
    // The surrounding blanks must not end up in the stored URL, which is compared with the bare
    // address below. typeKeys sends the newline as a press of Return, and the interval typed after
    // it must still count.
    page.type(u"editUrl"_s, u"  "_s + server.url(u"/new"_s).toString() + u"\n"_s);
    page.type(u"editInterval"_s, u"6"_s);
    h.click(u"editConfirm"_s);
    // A download is stored under a new file name, so the changed name is the sign that the edit is
    // complete.
    ASSERT_TRUE(h.waitFor([&] { return page.profiles().first().file != u"a.json"_s; }, 10s));
    edited = page.profiles().first();
    EXPECT_EQ(edited.name, u"Renamed"_s);
    EXPECT_EQ(edited.url, server.url(u"/new"_s).toString());
    EXPECT_EQ(edited.interval, 6);
    // a.json was the selected file. The selection has to move to the new name along with the
    // profile, or it would point at the file that is deleted.
    EXPECT_EQ(page.selected(), edited.file);
    EXPECT_FALSE(QFile::exists(QDir(page.profilesDir()).filePath(u"a.json"_s)));

    // A file profile's dialog has the name only. Esc and a click outside the dialog close it
    // without a change.
    const std::function<void()> dismissals[] = {[&] { h.key(Qt::Key_Escape); },
        [&] { QTest::mouseClick(h.window(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8)); }};
    // Each round types a new name first, so a dismissal that saved by mistake would show up as
    // "Home file" in the last profile.
    for (const std::function<void()> &dismiss : dismissals) {
        page.openDialog(u"profileEdit1"_s, u"editDialog"_s);
        EXPECT_FALSE(page.shown(u"editUrl"_s));
        EXPECT_FALSE(page.shown(u"editInterval"_s));
        page.type(u"editName"_s, u"Home file"_s);
        dismiss();
        ASSERT_TRUE(h.waitFor([&] { return !page.shown(u"editDialog"_s); }));
        EXPECT_EQ(page.profiles().last().name, u"Local"_s);
    }
}

TEST(ProfilesPageTest, OneCardRefreshingLeavesTheOthersUsable)
{
    ProfilesPage page;
    UiHarness &h = page.h;
    HttpTestServer server;
    HttpTestServer::Response slow = HttpTestServer::Response::ok(clashYaml);
    // The reply is held back for three seconds, which leaves room for the hover, the other card's
    // refresh and the selection to happen while this card is still busy.
    slow.headDelay = 3000ms;
    server.route("/slow", slow);
    server.route("/fast", HttpTestServer::Response::ok(clashYaml));
    server.route("/gone", HttpTestServer::Response::withStatus(404));
    page.setProfiles({profile(u"a.json"_s, u"Slow"_s, server.url(u"/slow"_s).toString()),
        profile(u"b.json"_s, u"Fast"_s, server.url(u"/fast"_s).toString()),
        profile(u"c.json"_s, u"Gone"_s, server.url(u"/gone"_s).toString())});

    h.click(u"profileRefresh0"_s);
    ASSERT_TRUE(h.waitFor([&] { return page.shown(u"profileSpinner0"_s); }));
    QQuickItem *busy = h.find(u"profileRefresh0"_s);
    EXPECT_FALSE(busy->isEnabled());
    // Disabled, it still tells what it is doing when the pointer rests on it.
    QTest::mouseMove(h.window(), busy->mapToScene(QPointF(busy->width() / 2, busy->height() / 2)).toPoint());
    EXPECT_TRUE(h.waitFor([&] { return h.findText(u"Updating..."_s) != nullptr; }));
    EXPECT_TRUE(h.find(u"profileRefresh1"_s)->isEnabled());
    EXPECT_FALSE(page.shown(u"profileSpinner1"_s));

    // Another card refreshes and finishes meanwhile; the first one is still busy.
    h.click(u"profileRefresh1"_s);
    // A successful refresh stores its download under a new file name, so a name other than b.json
    // means card 1 is done. The checks after it depend on the slow reply not having arrived yet.
    ASSERT_TRUE(h.waitFor([&] { return page.profiles()[1].file != u"b.json"_s; }, 10s));
    h.settle();
    EXPECT_TRUE(page.shown(u"profileSpinner0"_s));
    EXPECT_FALSE(page.shown(u"profileSpinner1"_s));
    EXPECT_EQ(page.profiles()[0].file, u"a.json"_s);
    // And the page's other buttons work: selecting another card.
    h.click(h.find(u"profileCard2"_s), QPointF(30, 30));
    EXPECT_EQ(page.selected(), u"c.json"_s);

    // The slow refresh has to finish on its own profile even though another card was refreshed and
    // a third selected in the meantime.
    ASSERT_TRUE(h.waitFor([&] { return page.profiles()[0].file != u"a.json"_s; }, 10s));
    h.settle();
    EXPECT_FALSE(page.shown(u"profileSpinner0"_s));
    EXPECT_TRUE(h.find(u"profileRefresh0"_s)->isEnabled());
    EXPECT_EQ(page.profiles()[0].name, u"Slow"_s);

    // A failed refresh says so and leaves the profile.
    h.click(u"profileRefresh2"_s);
    EXPECT_EQ(page.takeErrorDialog(), u"Update failed: HttpException: HTTP 404"_s);
    EXPECT_EQ(page.profiles()[2].file, u"c.json"_s);
    EXPECT_TRUE(h.find(u"profileRefresh2"_s)->isEnabled());
}

TEST(ProfilesPageTest, AddFromUrlShowsLoadingClosesOnSuccessAndStaysOpenOnAnError)
{
    ProfilesPage page;
    UiHarness &h = page.h;
    HttpTestServer server;
    HttpTestServer::Response slow = HttpTestServer::Response::ok(clashYaml);
    // Long enough for the spinner and the disabled controls to be seen before the dialog closes.
    slow.headDelay = 800ms;
    server.route("/sub", slow);
    server.route("/missing", HttpTestServer::Response::withStatus(404));

    page.openAddOption(u"addFromUrl"_s);
    ASSERT_TRUE(h.waitFor([&] { return page.shown(u"urlDialog"_s); }));
    // The blank text is typed without clicking first, so the field has to have the focus from the
    // moment the dialog opens.
    h.settle(300ms);
    EXPECT_EQ(h.textOf(u"urlDialogTitle"_s), u"Enter Profile URL"_s);
    EXPECT_EQ(h.find(u"urlField"_s)->property("placeholderText").toString(), u"Please enter"_s);
    // A blank entry does nothing.
    typeKeys(h, u"   "_s);
    h.key(Qt::Key_Return);
    h.settle(100ms);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(page.shown(u"urlSpinner"_s));

    page.type(u"urlField"_s, server.url(u"/sub"_s).toString());
    h.key(Qt::Key_Return);
    ASSERT_TRUE(h.waitFor([&] { return page.shown(u"urlSpinner"_s); }));
    // While the download runs the field and both buttons are disabled, Cancel included, so a
    // second import cannot be started from here.
    EXPECT_FALSE(h.find(u"urlField"_s)->isEnabled());
    EXPECT_FALSE(h.find(u"urlConfirm"_s)->isEnabled());
    EXPECT_FALSE(h.find(u"urlCancel"_s)->isEnabled());
    ASSERT_TRUE(h.waitFor([&] { return !page.shown(u"urlDialog"_s); }, 10s));
    ASSERT_EQ(page.profiles().size(), 1);
    EXPECT_EQ(page.profiles().first().url, server.url(u"/sub"_s).toString());
    EXPECT_EQ(page.selected(), page.profiles().first().file);

    page.openAddOption(u"addFromUrl"_s);
    ASSERT_TRUE(h.waitFor([&] { return page.shown(u"urlField"_s); }));
    h.settle(300ms);
    // The dialog starts empty each time; the address imported before is not carried over.
    EXPECT_EQ(h.textOf(u"urlField"_s), QString());
    page.type(u"urlField"_s, server.url(u"/missing"_s).toString());
    h.click(u"urlConfirm"_s);
    EXPECT_EQ(page.takeErrorDialog(), u"Import failed: HttpException: HTTP 404"_s);
    // On an error the dialog stays, enabled again, so the address can be corrected without opening
    // it anew.
    EXPECT_TRUE(page.shown(u"urlDialog"_s));
    EXPECT_TRUE(h.find(u"urlField"_s)->isEnabled());
    EXPECT_EQ(page.profiles().size(), 1);
    // Cancel closes it.
    h.click(u"urlCancel"_s);
    ASSERT_TRUE(h.waitFor([&] { return !page.shown(u"urlDialog"_s); }));
}

TEST(ProfilesPageTest, AddButtonSlidesAwayWhileScrollingDownAndReturnsWhenScrollingUp)
{
    ProfilesPage page;
    UiHarness &h = page.h;
    QList<Profile> many;
    // Sixteen cards make the content taller than the window. With fewer the grid might have
    // nothing to scroll, and the button would have no reason to move.
    for (int i = 0; i < 16; ++i)
        many.append(profile(u"p%1.json"_s.arg(i), u"Profile %1"_s.arg(i)));
    page.setProfiles(many);
    QQuickItem *grid = h.find(u"profilesGrid"_s);
    QQuickItem *fab = h.find(u"addProfileFab"_s);
    ASSERT_TRUE(grid && fab);
    ASSERT_TRUE(fab->property("shown").toBool());

    quint64 timestamp = 1000;
    auto wheel = [&](int angle) {
        const QPointF at = grid->mapToScene(QPointF(grid->width() / 2, grid->height() / 2));
        // The angle is in eighths of a degree, 120 for one notch of a common wheel; a negative
        // value scrolls down. The event is aimed at the middle of the grid.
        QWheelEvent event(at, h.window()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, angle), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        timestamp += 1000; // the list measures the wheel's speed from the events' times
        event.setTimestamp(timestamp);
        // sendEvent delivers at once and does not take ownership, so an event on the stack is fine
        // here.
        QCoreApplication::sendEvent(h.window(), &event);
        // The list glides on after a wheel step; the next step comes once it rests.
        h.settle(50ms);
        EXPECT_TRUE(h.waitFor([&] { return !grid->property("moving").toBool(); }));
    };
    wheel(-120);
    EXPECT_GT(grid->property("contentY").toReal(), 5);
    EXPECT_FALSE(fab->property("shown").toBool());
    // A second step down must leave the button hidden rather than toggle it.
    wheel(-120);
    EXPECT_FALSE(fab->property("shown").toBool());
    // Two notches at once in the other direction: the button returns on scrolling up.
    wheel(240);
    EXPECT_TRUE(fab->property("shown").toBool());
}
