// Return and Enter (and Space where asked) click an item through KeyClick, the one way every
// control of the window answers them: real key events to a real window.
#include "presentation/app_window.h"
#include "presentation/key_click.h"
#include "ui/ui_harness.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;
using namespace Qt::StringLiterals;

namespace {

// A button, a list whose Return clicks its current row, an item whose handler replaces the click,
// and a parent that counts every Return that gets through to it.
constexpr auto kScene = R"(
    import QtQuick
    import QtQuick.Controls
    import Quorvane.App
    FocusScope {
        id: scene
        property int buttonClicks: 0
        property int rowClicked: -1
        property int rowClicks: 0
        property int customClicks: 0
        property int activations: 0
        property int reachedParent: 0
        x: 0; y: 0; width: 400; height: 300
        Keys.onReturnPressed: scene.reachedParent++
        Button {
            objectName: "button"
            width: 100; height: 40
            KeyClick.enabled: true
            onClicked: scene.buttonClicks++
        }
        ListView {
            objectName: "list"
            y: 50; width: 200; height: 100
            model: 3
            KeyClick.target: currentItem
            KeyClick.space: true
            delegate: ItemDelegate {
                required property int index
                width: 200; height: 30
                focusPolicy: Qt.NoFocus
                onClicked: { scene.rowClicked = index; scene.rowClicks++; }
            }
        }
        Item {
            id: custom
            objectName: "custom"
            signal clicked
            y: 160; width: 100; height: 40
            activeFocusOnTab: true
            KeyClick.onActivated: scene.activations++
            onClicked: scene.customClicks++
        }
    })";

class KeyClickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.start();
        QQmlComponent component(AppWindow::engine());
        component.setData(kScene, QUrl(u"qrc:/test/KeyClickScene.qml"_s));
        scene.reset(qobject_cast<QQuickItem *>(component.create()));
        ASSERT_NE(scene, nullptr) << component.errorString().toStdString();
        scene->setParentItem(h.window()->contentItem());
        scene->setZ(10000);
        h.settle();
    }

    void focus(const QString &name)
    {
        QQuickItem *item = descendantNamed(scene.get(), name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        item->forceActiveFocus();
        ASSERT_TRUE(h.waitFor([&] { return item->hasActiveFocus(); }));
    }

    int count(const char *name) const { return scene->property(name).toInt(); }

    UiHarness h;
    std::unique_ptr<QQuickItem> scene;
};

TEST_F(KeyClickTest, ReturnAndEnterClickAButtonOnceAndStopThere)
{
    focus(u"button"_s);
    h.key(Qt::Key_Return);
    h.key(Qt::Key_Enter);
    EXPECT_EQ(count("buttonClicks"), 2);
    EXPECT_EQ(count("reachedParent"), 0);
    // Space stays the button's own: one click, not two.
    h.key(Qt::Key_Space);
    EXPECT_EQ(count("buttonClicks"), 3);

    // With KeyClick off, Return is not taken: it goes on to the parent.
    QQuickItem *button = descendantNamed(scene.get(), u"button"_s);
    QObject *keyClick = qmlAttachedPropertiesObject<KeyClick>(button, false);
    ASSERT_NE(keyClick, nullptr);
    keyClick->setProperty("enabled", false);
    h.key(Qt::Key_Return);
    EXPECT_EQ(count("buttonClicks"), 3);
    EXPECT_EQ(count("reachedParent"), 1);
}

TEST_F(KeyClickTest, ListClicksItsCurrentRowWithReturnEnterAndSpace)
{
    focus(u"list"_s);
    const struct {
        Qt::Key move;
        Qt::Key press;
        int row;
    } cases[]
        = {{Qt::Key_unknown, Qt::Key_Return, 0}, {Qt::Key_Down, Qt::Key_Enter, 1}, {Qt::Key_Down, Qt::Key_Space, 2}};
    int clicks = 0;
    for (const auto &step : cases) {
        SCOPED_TRACE(step.row);
        if (step.move != Qt::Key_unknown)
            h.key(step.move);
        h.key(step.press);
        EXPECT_EQ(count("rowClicks"), ++clicks);
        EXPECT_EQ(count("rowClicked"), step.row);
    }
    EXPECT_EQ(count("reachedParent"), 0);

    // An empty list has no current row: nothing is clicked, and nothing breaks.
    descendantNamed(scene.get(), u"list"_s)->setProperty("model", 0);
    h.settle();
    h.key(Qt::Key_Return);
    EXPECT_EQ(count("rowClicks"), clicks);
}

TEST_F(KeyClickTest, AnActivatedHandlerTakesThePlaceOfTheClick)
{
    focus(u"custom"_s);
    h.key(Qt::Key_Return);
    h.key(Qt::Key_Enter);
    EXPECT_EQ(count("activations"), 2);
    EXPECT_EQ(count("customClicks"), 0);
    // Space is not asked for here: it is left alone.
    h.key(Qt::Key_Space);
    EXPECT_EQ(count("activations"), 2);
}

} // namespace
