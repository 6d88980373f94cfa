// The style's press ripple animates a wave that the software scene graph can leave standing on the
// window (a grey disc over the page once a dialog closes, an option is chosen or a tab is clicked).
// Every control of every page and dialog draws its own state layer instead: none holds a ripple.
#include "core/lib_core.h"
#include "presentation/router.h"
#include "ui/ui_harness.h"

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::StringLiterals;

namespace {

void collectRipples(QQuickItem *item, QStringList &found)
{
    const QString type = QString::fromLatin1(item->metaObject()->className());
    if (type.contains(u"Ripple"_s)) {
        QString owner;
        for (QQuickItem *up = item->parentItem(); up && owner.isEmpty(); up = up->parentItem())
            owner = up->objectName();
        found.append(type + u" in "_s + (owner.isEmpty() ? u"?"_s : owner));
    }
    for (QQuickItem *child : item->childItems())
        collectRipples(child, found);
}

// The ripples anywhere in the window, shown or not, popups included.
QStringList ripples(UiHarness &h)
{
    QStringList found;
    collectRipples(h.window()->contentItem(), found);
    return found;
}

} // namespace

TEST(PressEffectsTest, NoControlOnAnyPageOrDialogDrawsTheStylesRipple)
{
    UiOptions options;
    options.coreState = u"running"_s;
    options.coreTimings.heartbeatInterval = std::chrono::minutes(10);
    options.windowSize = {630, 1600}; // every settings row on screen
    UiHarness h(options);
    const Json group {{"tag", "Proxy"}, {"type", "selector"}, {"selectable", true}, {"selected", "a"},
        {"items", Json::array({{{"tag", "a"}, {"type", "shadowsocks"}}, {{"tag", "b"}, {"type", "shadowsocks"}}})}};
    h.core().answer(u"core.queryProxies"_s, FakeCore::Reply::result(Json::array({group})));
    h.start();

    QStringList found = ripples(h);
    const auto visit = [&](const QString &page) {
        h.click(u"rail:"_s + page);
        ASSERT_TRUE(h.waitFor([&] { return Router::instance().location() == page; })) << page.toStdString();
        h.settle();
        found += ripples(h);
    };
    visit(u"/profiles"_s);
    visit(u"/proxies"_s);
    h.core().notify(u"event.urlTest"_s, Json::object()); // the groups changed: the page asks for them
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"proxiesTab_0"_s) != nullptr; }));
    h.click(u"proxiesTab_0"_s);
    found += ripples(h);

    // The dialogs that were seen to leave a disc: theme and language choices, then About.
    visit(u"/settings"_s);
    for (const QString &tile : {u"settingsTheme"_s, u"settingsLanguage"_s}) {
        h.click(tile);
        ASSERT_TRUE(h.waitFor([&] { return h.find(u"settingsChoiceDialog"_s) != nullptr; }));
        found += ripples(h);
        h.key(Qt::Key_Escape);
        ASSERT_TRUE(h.waitFor([&] { return h.find(u"settingsChoiceDialog"_s) == nullptr; }));
    }
    h.click(u"settingsAbout"_s);
    ASSERT_TRUE(h.waitFor([&] { return Router::instance().location().contains(u"about"_s); }));
    h.settle();
    found += ripples(h);
    visit(u"/home"_s);
    found.removeDuplicates();
    EXPECT_TRUE(found.isEmpty()) << found.join(u", "_s).toStdString();
}
