// What a screen reader or a switch-access tool meets in the window, through Qt's accessibility
// interfaces (what the AT-SPI bridge hands on): the rail's entries and the other controls answer
// their accessible press and toggle actions as they answer a click and report their state, and
// every text a dialog, card or message bar shows is in the tree.
#include "presentation/dialog_host.h"
#include "presentation/router.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "ui/ui_harness.h"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

QAccessibleInterface *accessibleOf(QQuickItem *item)
{
    return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
}

// Runs an accessible action on the item as an assistive tool does: only an action the item offers.
bool act(QQuickItem *item, const QString &action)
{
    QAccessibleInterface *node = accessibleOf(item);
    if (!node || !node->actionInterface() || !node->actionInterface()->actionNames().contains(action))
        return false;
    node->actionInterface()->doAction(action);
    return true;
}

bool press(QQuickItem *item)
{
    return act(item, QAccessibleActionInterface::pressAction());
}

QAccessible::State stateOf(QQuickItem *item)
{
    QAccessibleInterface *node = accessibleOf(item);
    return node ? node->state() : QAccessible::State();
}

void collectTexts(QAccessibleInterface *node, QStringList &texts)
{
    if (!node || node->state().invisible)
        return;
    texts.append(node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i)
        collectTexts(node->child(i), texts);
}

// Every accessible name a screen reader can reach from the window.
QStringList treeTexts(UiHarness &h)
{
    QStringList texts;
    collectTexts(QAccessible::queryAccessibleInterface(h.window()), texts);
    return texts;
}

// Runs a coroutine to its end in the background; `result` is set when it has finished.
template <typename T> QCoro::Task<> runInBackground(QCoro::Task<T> task, std::optional<T> *result)
{
    result->emplace(co_await std::move(task));
}

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override { QAccessible::setActive(true); }
    void TearDown() override { QAccessible::setActive(false); }
};

} // namespace

TEST_F(AccessibilityTest, RailEntriesArePressedLikeAClickAndReportTheCurrentOne)
{
    UiHarness h;
    h.start();
    const QStringList paths {u"/proxies"_s, u"/profiles"_s, u"/settings"_s, u"/home"_s};
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        QQuickItem *entry = h.find(u"rail:"_s + path);
        ASSERT_TRUE(entry);
        EXPECT_FALSE(stateOf(entry).selected);
        ASSERT_TRUE(press(entry));
        h.settle();
        EXPECT_EQ(Router::instance().location(), path);
        for (const QString &other : paths)
            EXPECT_EQ(stateOf(h.find(u"rail:"_s + other)).selected, other == path) << other.toStdString();
    }
}

TEST_F(AccessibilityTest, SwitchesOptionsAndRowsAnswerTheirActionsAndReportTheirState)
{
    UiHarness h;
    h.start();

    // A capture-mode option on the home page: toggled, it is chosen and says so.
    QQuickItem *tun = h.find(u"proxyModeTun"_s);
    ASSERT_TRUE(tun);
    EXPECT_FALSE(stateOf(tun).checked);
    ASSERT_TRUE(act(tun, QAccessibleActionInterface::toggleAction()));
    h.settle();
    EXPECT_EQ(appConfig().tunIf.peek(), true);
    EXPECT_TRUE(stateOf(tun).checked);
    ASSERT_TRUE(press(h.find(u"proxyModeSystemProxy"_s)));
    h.settle();
    EXPECT_EQ(appConfig().tunIf.peek(), false);
    EXPECT_FALSE(stateOf(tun).checked);

    // A settings switch row, toggled; then the About row, pressed.
    ASSERT_TRUE(press(h.find(u"rail:/settings"_s)));
    h.settle();
    QQuickItem *ipv6 = h.find(u"settingsIpv6"_s);
    ASSERT_TRUE(ipv6);
    const bool before = CoreConfig::instance().coreConfig.peek().ipv6.value_or(false);
    EXPECT_EQ(stateOf(ipv6).checked, before);
    ASSERT_TRUE(act(ipv6, QAccessibleActionInterface::toggleAction()));
    ASSERT_TRUE(h.waitFor([&] { return CoreConfig::instance().coreConfig.peek().ipv6.value_or(false) != before; }));
    h.settle();
    EXPECT_EQ(stateOf(ipv6).checked, !before);
    ASSERT_TRUE(press(h.find(u"settingsAbout"_s)));
    h.settle();
    EXPECT_EQ(Router::instance().location(), u"/settings/about"_s);

    // The header's close button (an icon button) closes the window the way a click does: with no
    // tray here, it minimises it.
    ASSERT_TRUE(press(h.find(u"closeButton"_s)));
    EXPECT_TRUE(h.waitFor([&] { return h.window()->windowStates().testFlag(Qt::WindowMinimized); }));
}

TEST_F(AccessibilityTest, DialogQuestionsAndMessagesAreReadAndItsButtonsPressed)
{
    UiHarness h;
    h.start();
    const QString question = u"Import the subscription 「Work」?"_s;
    std::optional<bool> confirmed;
    runInBackground(DialogHost::instance().confirm(u"Import Profile"_s, question, u"Import"_s), &confirmed);
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"dialogAction_confirm"_s) != nullptr; }));
    h.settle(300ms); // the opening transition
    const QStringList texts = treeTexts(h);
    for (const QString &expected : {u"Import Profile"_s, question, u"Import"_s, u"Cancel"_s})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();
    // The home page's cards are read too: a title and its figure.
    for (const QString &expected : {u"Speed"_s, u"Memory Usage"_s})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString();

    ASSERT_TRUE(press(h.find(u"dialogAction_confirm"_s)));
    ASSERT_TRUE(h.waitFor([&] { return confirmed.has_value(); }));
    EXPECT_TRUE(*confirmed);

    DialogHost::instance().showMessage(u"Log exported"_s);
    EXPECT_TRUE(h.waitFor([&] { return treeTexts(h).contains(u"Log exported"_s); }));
}
