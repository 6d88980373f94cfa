// The proxies page with real input against the fake core: the empty state, the delay colours in
// both themes, member taps on selectable and automatic groups, tabs that follow the groups, the
// sort and group dialogs, single and group tests, the floating buttons while scrolling, and a test
// that ends after the page has gone.
#include "core/lib_core.h"
#include "i18n/locale_settings.h"
#include "presentation/proxies_view_model.h"
#include "presentation/router.h"
#include "presentation/theme.h"
#include "services/app_config.h"
#include "support/qt_printers.h"
#include "ui/ui_harness.h"

#include <QAbstractAnimation>
#include <QBasicTimer>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using ::testing::ElementsAre;

namespace {

struct Member {
    std::string tag;
    std::optional<int> delay;
    std::string type = "shadowsocks";
};

Json group(const std::string &tag, const std::vector<Member> &members, const std::string &type = "selector",
    const std::string &selected = "")
{
    Json items = Json::array();
    for (const Member &member : members) {
        Json item {{"tag", member.tag}, {"type", member.type}};
        if (member.delay)
            item["delay"] = *member.delay;
        items.push_back(item);
    }
    return {{"tag", tag}, {"type", type}, {"selectable", type == "selector"}, {"selected", selected}, {"items", items}};
}

// A running core whose heartbeat is not missed on a busy machine (a missed one reconnects and
// empties the groups for a moment).
UiOptions runningCore()
{
    UiOptions options;
    options.coreState = u"running"_s;
    options.coreTimings.heartbeatInterval = std::chrono::minutes(10);
    return options;
}

class ProxiesPageTest : public ::testing::Test {
protected:
    void SetUp() override { proxySortType().set(SortType::defaults); }

    // Starts with the core running, opens the page, and lets the core report these groups.
    void open(const Json &groups)
    {
        h.start();
        h.click(u"rail:/proxies"_s);
        ASSERT_EQ(Router::instance().location(), u"/proxies"_s);
        publish(groups);
        ASSERT_TRUE(h.waitFor([&] { return h.find(u"proxiesTabBar"_s) != nullptr; }));
        h.settle(); // the rows take the selections that follow the groups
    }
    // The core's groups change and it says so.
    void publish(const Json &groups)
    {
        h.core().answer(u"core.queryProxies"_s, FakeCore::Reply::result(groups));
        h.core().notify(u"event.urlTest"_s, Json::object());
    }

    QQuickItem *row(const QString &tag) const { return h.find(u"proxiesMember_"_s + tag); }
    QString delayText(const QString &tag) const
    {
        QQuickItem *text = descendantNamed(row(tag), u"delayText"_s);
        return text && text->isVisible() ? text->property("text").toString() : QString();
    }
    QRgb delayColour(const QString &tag) const
    {
        return descendantNamed(row(tag), u"delayText"_s)->property("color").value<QColor>().rgba();
    }
    bool testing(const QString &tag) const
    {
        QQuickItem *ring = descendantNamed(row(tag), u"delayRing"_s);
        return ring && ring->isVisible();
    }
    // Whether the ring of a member holds a spinning indicator (its loader made one).
    bool spinning(const QString &tag) const
    {
        QQuickItem *ring = descendantNamed(row(tag), u"delayRing"_s);
        return ring && !ring->childItems().isEmpty() && !ring->childItems().first()->childItems().isEmpty();
    }
    // Member tags from top to bottom as the rows are laid out.
    QStringList rowOrder() const
    {
        QList<QQuickItem *> rows;
        collectRows(h.find(u"proxiesMemberList"_s), rows);
        std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        QStringList tags;
        for (QQuickItem *item : rows)
            tags.append(item->property("tag").toString());
        return tags;
    }
    static void collectRows(QQuickItem *item, QList<QQuickItem *> &rows)
    {
        if (!item)
            return;
        for (QQuickItem *child : item->childItems()) {
            if (child->isVisible() && child->objectName().startsWith(u"proxiesMember_"_s))
                rows.append(child);
            else
                collectRows(child, rows);
        }
    }
    int currentTab() const { return h.find(u"proxiesTabBar"_s)->property("currentIndex").toInt(); }
    QString listedGroup() const
    {
        QObject *model = h.find(u"proxiesMemberList"_s)->property("model").value<QObject *>();
        return model ? model->property("groupTag").toString() : QString();
    }
    // Waits until the choice dialog has left the screen, transition included.
    bool dialogClosed() const
    {
        return h.waitFor([&] { return h.find(u"choiceDialogBackground"_s) == nullptr; });
    }
    bool floatingButtonsHidden() const { return h.find(u"fabInputBlocker"_s) != nullptr; }
    // Mouse wheel notches over the member list (negative: down, the content moves up).
    void wheel(int notches)
    {
        QQuickItem *list = h.find(u"proxiesMemberList"_s);
        const QPoint centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
        for (int i = 0; i < std::abs(notches); ++i) {
            QWheelEvent event(centre, h.window()->mapToGlobal(centre), QPoint(), QPoint(0, notches > 0 ? 120 : -120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            event.setTimestamp(_wheelTime += 100);
            QGuiApplication::sendEvent(h.window(), &event);
            h.settle(30ms);
        }
        h.settle(500ms);
    }
    // The core answers the single test it received last, whose answer was held back.
    void answerHeldTest(int delay)
    {
        const auto tests = h.core().requestsFor(u"core.testDelay"_s);
        ASSERT_FALSE(tests.empty());
        h.core().send(
            FakeCore::line(Json {{"jsonrpc", "2.0"}, {"id", tests.back().id()}, {"result", {{"delay", delay}}}}));
    }

    mutable UiHarness h {runningCore()};
    ulong _wheelTime = 1000;
};

TEST(ProxiesPageNoCoreTest, NoCoreGivesTheEmptyStateAndADisabledSpeedTest)
{
    UiHarness h;
    h.start();
    h.click(u"rail:/proxies"_s);
    ASSERT_NE(h.find(u"proxiesEmptyState"_s), nullptr);
    EXPECT_EQ(h.find(u"proxiesTabBar"_s), nullptr);
    QQuickItem *speedTest = h.find(u"proxiesSpeedTestButton"_s);
    ASSERT_NE(speedTest, nullptr);
    EXPECT_FALSE(speedTest->isEnabled());
    h.click(speedTest);
    EXPECT_TRUE(h.core().requestsFor(u"core.testGroupDelay"_s).empty());
}

TEST_F(ProxiesPageTest, DelaysAreColouredByTheTableOfTheTheme)
{
    open(Json::array({group(
        "Proxy", {{"fast", 500}, {"middling", 501}, {"slow", 1001}, {"zero", 0}, {"unmeasured", std::nullopt}})}));
    struct Case {
        QString tag;
        QString text;
        QColor light;
        QColor dark;
    };
    const Case cases[] = {
        {u"fast"_s, u"500ms"_s, QColor(0x2E7D32), QColor(0x66BB6A)},
        {u"middling"_s, u"501ms"_s, QColor(0xF9A825), QColor(0xFFEE58)},
        {u"slow"_s, u"1001ms"_s, QColor(0xC62828), QColor(0xEF5350)},
        {u"zero"_s, u"......"_s, QColor(), QColor()},
        {u"unmeasured"_s, u"......"_s, QColor(), QColor()},
    };
    for (const bool dark : {false, true}) {
        appConfig().themeMode.set(dark ? ThemeMode::dark : ThemeMode::light);
        h.settle();
        const QColor disabled = Theme::instance().disabled();
        for (const Case &c : cases) {
            EXPECT_EQ(delayText(c.tag), c.text) << c.tag.toStdString();
            const QColor expected = c.light.isValid() ? (dark ? c.dark : c.light) : disabled;
            EXPECT_EQ(delayColour(c.tag), expected.rgba()) << c.tag.toStdString() << (dark ? " dark" : " light");
        }
    }
}

TEST_F(ProxiesPageTest, TapsSwitchSelectableGroupsAndExplainAutomaticOnes)
{
    open(Json::array({group("Proxy", {{"hk", 100}, {"jp", 200}, {"Auto", std::nullopt, "urltest"}}, "selector", "hk"),
        group("Auto", {{"jp", 200}, {"us", 300}}, "urltest", "us")}));
    // The member that is an automatic group shows what that group uses.
    EXPECT_EQ(descendantNamed(row(u"Auto"_s), u"memberSubtitle"_s)->property("text").toString(), u"us"_s);
    EXPECT_EQ(descendantNamed(row(u"jp"_s), u"memberSubtitle"_s)->property("text").toString(), u"shadowsocks"_s);
    EXPECT_TRUE(row(u"hk"_s)->property("selected").toBool());

    h.core().answer(u"core.selectProxy"_s, FakeCore::Reply::result(nullptr));
    h.click(row(u"jp"_s));
    ASSERT_TRUE(h.waitFor([&] { return row(u"jp"_s)->property("selected").toBool(); }));
    EXPECT_FALSE(row(u"hk"_s)->property("selected").toBool());
    EXPECT_EQ(descendantNamed(row(u"jp"_s), u"memberTitle"_s)->property("font").value<QFont>().bold(), true);
    const auto selects = h.core().requestsFor(u"core.selectProxy"_s);
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0].params(), (Json {{"group_tag", "Proxy"}, {"outbound_tag", "jp"}}));

    // A refused switch: the error dialog, the selection as it was.
    h.core().answer(u"core.selectProxy"_s, FakeCore::Reply::error(-32000, u"outbound not found"_s));
    h.click(row(u"hk"_s));
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"dialogMessage"_s) != nullptr; }));
    EXPECT_EQ(h.textOf(u"dialogMessage"_s), u"Failed to switch proxy: JsonRpcException: outbound not found"_s);
    EXPECT_TRUE(row(u"jp"_s)->property("selected").toBool());
    h.key(Qt::Key_Escape);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"dialogMessage"_s) == nullptr; }));

    // An automatic group: the hint, and nothing reaches the core.
    h.click(u"proxiesTab_1"_s);
    ASSERT_EQ(listedGroup(), u"Auto"_s);
    h.core().clearRequests();
    h.click(row(u"jp"_s));
    EXPECT_EQ(h.textOf(u"snackBar"_s), u"This is an auto-select group, manual switching is not supported"_s);
    h.settle(100ms);
    EXPECT_TRUE(h.core().requestsFor(u"core.selectProxy"_s).empty());
}

TEST_F(ProxiesPageTest, TabsFollowTheGroupTagsAndTheGroupDialogJumps)
{
    open(Json::array({group("A", {{"a1", 10}}), group("B", {{"b1", 20}}), group("C", {{"c1", 30}})}));
    QQuickItem *firstTab = h.find(u"proxiesTab_0"_s);

    // The group dialog marks the current tab and jumps to the chosen one.
    h.click(u"proxiesExpandButton"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"choiceEntry_C"_s) != nullptr; }));
    EXPECT_EQ(h.find(u"choiceEntry_A"_s)->property("current").toBool(), true);
    EXPECT_EQ(h.find(u"choiceEntry_C"_s)->property("current").toBool(), false);
    h.click(u"choiceEntry_C"_s);
    ASSERT_TRUE(dialogClosed());
    EXPECT_EQ(currentTab(), 2);
    EXPECT_EQ(listedGroup(), u"C"_s);

    // The same tags with other members leave the tabs alone.
    publish(Json::array({group("A", {{"a1", 10}, {"a2", 5}}), group("B", {{"b1", 20}}), group("C", {{"c2", 30}})}));
    ASSERT_TRUE(h.waitFor([&] { return row(u"c2"_s) != nullptr; }));
    EXPECT_EQ(h.find(u"proxiesTab_0"_s), firstTab);
    EXPECT_EQ(currentTab(), 2);

    // Two tags with the third tab selected: the first tab.
    publish(Json::array({group("A", {{"a1", 10}}), group("B", {{"b1", 20}})}));
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"proxiesTab_2"_s) == nullptr; }));
    EXPECT_EQ(currentTab(), 0);
    EXPECT_EQ(listedGroup(), u"A"_s);
    EXPECT_NE(row(u"a1"_s), nullptr);

    // No groups at all: the empty state.
    publish(Json::array());
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"proxiesEmptyState"_s) != nullptr; }));
    EXPECT_FALSE(h.find(u"proxiesSpeedTestButton"_s)->isEnabled());
}

TEST_F(ProxiesPageTest, TheSortEntriesSpeakTheLanguageAndMarkTheOrderInUse)
{
    proxySortType().set(SortType::name);
    open(Json::array({group("Proxy", {{"a", 10}})}));
    LocaleSettings::instance().setLocale(AppLocale::zh);
    h.click(u"proxiesSortButton"_s);
    ASSERT_TRUE(h.waitFor([&] {
        const QQuickItem *entries = h.find(u"choiceEntries"_s);
        return entries && entries->hasActiveFocus();
    }));
    EXPECT_EQ(h.textOf(u"choiceTitle"_s), u"排序方式"_s);
    EXPECT_EQ(h.find(u"choiceEntry_ByDelay"_s)->property("label").toString(), u"按延迟"_s);
    EXPECT_TRUE(h.find(u"choiceEntry_ByName"_s)->property("current").toBool());
    EXPECT_FALSE(h.find(u"choiceEntry_Default"_s)->property("current").toBool());
    // The keyboard starts on the order in use: Down and Space choose the next one.
    h.key(Qt::Key_Down);
    h.key(Qt::Key_Space);
    ASSERT_TRUE(dialogClosed());
    EXPECT_EQ(proxySortType().peek(), SortType::delay);
    LocaleSettings::instance().setLocale(AppLocale::en);
}

TEST_F(ProxiesPageTest, SortByDelayPutsUnmeasuredLastAndReordersAfterASingleTest)
{
    open(Json::array({group("Proxy", {{"a", std::nullopt}, {"b", 300}, {"c", 100}})}));
    EXPECT_THAT(rowOrder(), ElementsAre(u"a"_s, u"b"_s, u"c"_s));
    h.click(u"proxiesSortButton"_s);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"choiceEntry_ByDelay"_s) != nullptr; }));
    EXPECT_EQ(h.find(u"choiceEntry_Default"_s)->property("current").toBool(), true);
    h.click(u"choiceEntry_ByDelay"_s);
    ASSERT_TRUE(dialogClosed());
    EXPECT_THAT(rowOrder(), ElementsAre(u"c"_s, u"b"_s, u"a"_s));

    // A single test: the ring while it runs, then the new delay and the new order.
    h.core().answer(u"core.testDelay"_s, FakeCore::Reply::result(Json {{"delay", 50}}).after(300ms));
    h.click(h.find(u"delayButton_a"_s));
    ASSERT_TRUE(h.waitFor([&] { return testing(u"a"_s); }));
    const auto tests = h.core().requestsFor(u"core.testDelay"_s);
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0].params()["tag"], "a");
    ASSERT_TRUE(h.waitFor([&] { return delayText(u"a"_s) == u"50ms"_s; }));
    EXPECT_FALSE(testing(u"a"_s));
    // The moved row takes its place when the list lays itself out for the next frame.
    h.waitFor([&] { return rowOrder() == QStringList {u"a"_s, u"c"_s, u"b"_s}; });
    EXPECT_THAT(rowOrder(), ElementsAre(u"a"_s, u"c"_s, u"b"_s));

    // A failed test keeps the old value.
    h.core().answer(u"core.testDelay"_s, FakeCore::Reply::error(-32000, u"timeout"_s));
    h.click(h.find(u"delayButton_c"_s));
    h.settle(100ms);
    EXPECT_EQ(delayText(u"c"_s), u"100ms"_s);
    EXPECT_FALSE(testing(u"c"_s));
}

TEST_F(ProxiesPageTest, GroupTestClearsItsMembersThenShowsTheResults)
{
    open(Json::array({group("Proxy", {{"a", 900}, {"b", 300}}), group("Other", {{"x", 70}})}));
    h.core().answer(u"core.testGroupDelay"_s, FakeCore::Reply::result(Json {{"a", 120}, {"b", -1}}).after(300ms));
    h.click(u"proxiesSpeedTestButton"_s);
    ASSERT_TRUE(h.waitFor([&] { return !h.find(u"proxiesSpeedTestButton"_s)->isEnabled(); }));
    EXPECT_EQ(delayText(u"a"_s), u"......"_s);
    EXPECT_EQ(delayText(u"b"_s), u"......"_s);
    EXPECT_EQ(h.lib().proxyDelays.peek().value(u"x"_s), 70); // other groups keep theirs
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"proxiesSpeedTestButton"_s)->isEnabled(); }));
    ASSERT_TRUE(h.waitFor([&] { return delayText(u"a"_s) == u"120ms"_s; }));
    EXPECT_EQ(delayText(u"b"_s), u"......"_s);
    const auto tests = h.core().requestsFor(u"core.testGroupDelay"_s);
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0].params()["group_tag"], "Proxy");
}

TEST_F(ProxiesPageTest, ScrollingDownHidesTheFloatingButtonsAndUpBringsThemBack)
{
    std::vector<Member> members;
    for (int i = 0; i < 200; ++i)
        members.push_back({"node-" + std::to_string(i), 100 + i});
    open(Json::array({group("Proxy", members)}));
    QQuickItem *list = h.find(u"proxiesMemberList"_s);
    EXPECT_FALSE(floatingButtonsHidden());
    wheel(-3);
    EXPECT_GT(list->property("contentY").toReal(), 0);
    EXPECT_TRUE(floatingButtonsHidden());
    wheel(1);
    EXPECT_FALSE(floatingButtonsHidden());
}

TEST_F(ProxiesPageTest, RowsScrolledAwayInOneTabNeverShowInAnother)
{
    std::vector<Member> a, b;
    for (int i = 0; i < 60; ++i) {
        a.push_back({"a" + std::to_string(i), 100});
        b.push_back({"b" + std::to_string(i), 100});
    }
    open(Json::array({group("A", a), group("B", b)}));
    // Rows scrolled out of view wait for reuse; the next tab must not show them.
    wheel(-12);
    wheel(3);
    h.click(u"proxiesTab_1"_s);
    ASSERT_TRUE(h.waitFor([&] { return listedGroup() == u"B"_s; }));
    h.settle();
    const QStringList shown = rowOrder();
    ASSERT_GE(shown.size(), 4);
    for (int i = 0; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], u"b"_s + QString::number(i));
}

TEST_F(ProxiesPageTest, TestEndingAfterThePageIsGoneUpdatesDelaysButNoPage)
{
    open(Json::array({group("Proxy", {{"a", 100}, {"b", 200}})}));
    h.core().answer(u"core.testDelay"_s, FakeCore::Reply::result(Json {{"delay", 42}}).after(300ms));
    h.click(h.find(u"delayButton_a"_s));
    ASSERT_TRUE(h.waitFor([&] { return testing(u"a"_s); }));

    // The main router goes away, and with it the page.
    appConfig().appReady.set(false);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"proxiesPage"_s) == nullptr; }));
    ASSERT_TRUE(h.waitFor([&] { return h.lib().proxyDelays.peek().value(u"a"_s) == 42; }));

    // A new page starts without the old page's marks.
    appConfig().appReady.set(true);
    h.click(u"rail:/proxies"_s);
    ASSERT_TRUE(h.waitFor([&] { return row(u"a"_s) != nullptr; }));
    EXPECT_EQ(delayText(u"a"_s), u"42ms"_s);
    EXPECT_FALSE(testing(u"a"_s));
}

TEST_F(ProxiesPageTest, ASingleTestAmongThousandsOfMembersChangesOnlyItsOwnRow)
{
    std::vector<Member> members;
    for (int i = 0; i < 3000; ++i)
        members.push_back({"node-" + std::to_string(i), 100 + i});
    open(Json::array({group("Proxy", members)}));
    proxySortType().set(SortType::delay);
    h.settle();
    auto *model
        = qobject_cast<QAbstractItemModel *>(h.find(u"proxiesMemberList"_s)->property("model").value<QObject *>());
    ASSERT_NE(model, nullptr);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy layouts(model, &QAbstractItemModel::layoutChanged);
    QSignalSpy moves(model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(model, &QAbstractItemModel::dataChanged);

    h.core().answer(u"core.testDelay"_s, FakeCore::Reply::none());
    h.click(h.find(u"delayButton_node-2"_s));
    ASSERT_TRUE(h.waitFor([&] { return testing(u"node-2"_s); }));
    answerHeldTest(5000);
    ASSERT_TRUE(h.waitFor([&] { return !testing(u"node-2"_s); }));
    h.settle();

    // The mark on, the row moved to the end with its new delay, the mark off: that row alone.
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(layouts.size(), 0);
    ASSERT_EQ(moves.size(), 1);
    EXPECT_EQ(moves[0][1].toInt(), 2); // from row 2
    for (const QList<QVariant> &change : changes) {
        const int row = change[0].value<QModelIndex>().row();
        EXPECT_EQ(change[1].value<QModelIndex>().row(), row);
        EXPECT_TRUE(row == 2 || row == 2999) << row;
    }
    EXPECT_GE(changes.size(), 2);
    EXPECT_LE(changes.size(), 3);
    QStringList expected;
    for (int i = 0; i < 3000; ++i) {
        if (i != 2)
            expected.append(u"node-%1"_s.arg(i));
    }
    expected.append(u"node-2"_s);
    QStringList listed;
    for (int i = 0; i < model->rowCount(); ++i)
        listed.append(model->data(model->index(i, 0), ProxyMembersModel::tagRole).toString());
    EXPECT_EQ(listed, expected);
    h.waitFor([&] { return rowOrder().mid(0, 3) == QStringList {u"node-0"_s, u"node-1"_s, u"node-3"_s}; });
    EXPECT_THAT(rowOrder().mid(0, 3), ElementsAre(u"node-0"_s, u"node-1"_s, u"node-3"_s));
}

// The animation timer of the process, installed in place of Qt's own so that the test sees for
// certain whether it runs, whatever other animations happen to have played before.
class CountingAnimationDriver : public QAnimationDriver {
public:
    CountingAnimationDriver() { install(); }
    ~CountingAnimationDriver() override { uninstall(); }
    int ticks = 0;

protected:
    void start() override
    {
        QAnimationDriver::start();
        timer.start(16, this);
    }
    void stop() override
    {
        timer.stop();
        QAnimationDriver::stop();
    }
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != timer.timerId())
            return QAnimationDriver::timerEvent(event);
        ++ticks;
        advance();
    }

private:
    QBasicTimer timer;
};

TEST_F(ProxiesPageTest, ARingStoppedWhileTheWindowIsHiddenLeavesTheAnimationTimerStill)
{
    CountingAnimationDriver animation;
    open(Json::array({group("Proxy", {{"a", 100}, {"b", 200}})}));
    h.core().answer(u"core.testDelay"_s, FakeCore::Reply::none());
    h.core().answer(u"core.testGroupDelay"_s, FakeCore::Reply::none());
    h.click(h.find(u"delayButton_a"_s));
    h.click(u"proxiesSpeedTestButton"_s);
    ASSERT_TRUE(h.waitFor([&] { return testing(u"a"_s) && !h.find(u"proxiesSpeedTestButton"_s)->isEnabled(); }));
    // The rings spin while the window is shown.
    ASSERT_TRUE(h.waitFor([&] { return spinning(u"a"_s); }));

    // Both tests end as the window hides: their rings stop without a frame.
    h.window()->hide();
    answerHeldTest(40);
    const auto groupTests = h.core().requestsFor(u"core.testGroupDelay"_s);
    ASSERT_EQ(groupTests.size(), 1u);
    h.core().send(FakeCore::line(Json {{"jsonrpc", "2.0"}, {"id", groupTests[0].id()}, {"result", {{"b", 70}}}}));
    ASSERT_TRUE(h.waitFor([&] { return h.lib().proxyDelays.peek().value(u"b"_s) == 70; }));
    ASSERT_TRUE(h.waitFor([&] { return h.lib().proxyDelays.peek().value(u"a"_s) == 40; }));
    // Animations that end by themselves (a button fading in) may still run a moment.
    EXPECT_TRUE(h.waitFor([&] { return !animation.isRunning(); }));

    // Shown again, the page shows the results and no ring.
    h.window()->show();
    ASSERT_TRUE(h.waitFor([&] { return delayText(u"a"_s) == u"40ms"_s && delayText(u"b"_s) == u"70ms"_s; }));
    EXPECT_FALSE(testing(u"a"_s));
    EXPECT_FALSE(spinning(u"a"_s));
    EXPECT_TRUE(h.find(u"proxiesSpeedTestButton"_s)->isEnabled());
}

} // namespace
