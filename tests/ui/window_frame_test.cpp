// The window's frame with real input: the close button without a tray, resizing from the edges
// and corners, the size and position kept across restarts, dragging by the logo and header, and
// the focus the window takes when it is activated.
#include "presentation/app_window.h"
#include "presentation/window_geometry.h"
#include "services/app_config.h"
#include "services/window_manager.h"
#include "ui/fake_window_manager.h"
#include "ui/ui_harness.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

TEST(WindowFrameTest, WithoutATrayCloseButtonAndCloseRequestMinimiseTheWindow)
{
    UiHarness h;
    h.start();
    ASSERT_TRUE(h.window()->isVisible());
    h.click(u"closeButton"_s);
    EXPECT_TRUE(h.waitFor([&] { return h.window()->windowStates().testFlag(Qt::WindowMinimized); }));
    EXPECT_TRUE(h.window()->isVisible());
    EXPECT_TRUE(h.lib().isReady());

    h.window()->showNormal();
    h.settle();
    ASSERT_FALSE(h.window()->windowStates().testFlag(Qt::WindowMinimized));
    h.window()->close();
    EXPECT_TRUE(h.waitFor([&] { return h.window()->windowStates().testFlag(Qt::WindowMinimized); }));
    EXPECT_TRUE(h.window()->isVisible());
    EXPECT_NE(AppWindow::window(), nullptr);
}

// Each edge and corner of the frameless window hands a press to the window manager's resize from
// that side; the rest of the window does not.
TEST(WindowFrameTest, EdgesAndCornersResizeTheWindow)
{
    UiHarness h;
    h.start();
    auto fake = std::make_shared<FakeWindowManager>();
    setWindowManager(fake);
    const QSize size = h.window()->size();
    const int w = size.width() - 1;
    const int ht = size.height() - 1;
    const std::pair<QPoint, Qt::Edges> cases[] = {
        {{w / 2, 1}, Qt::TopEdge},
        {{w / 2, ht - 1}, Qt::BottomEdge},
        {{1, ht / 2}, Qt::LeftEdge},
        {{w - 1, ht / 2}, Qt::RightEdge},
        {{2, 2}, Qt::TopEdge | Qt::LeftEdge},
        {{w - 2, 2}, Qt::TopEdge | Qt::RightEdge},
        {{2, ht - 2}, Qt::BottomEdge | Qt::LeftEdge},
        {{w - 2, ht - 2}, Qt::BottomEdge | Qt::RightEdge},
    };
    for (const auto &[at, edges] : cases) {
        SCOPED_TRACE(int(edges));
        fake->calls.clear();
        QTest::mousePress(h.window(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(h.window(), Qt::LeftButton, Qt::NoModifier, at);
        h.settle(20ms);
        EXPECT_EQ(fake->calls, QStringList {u"startSystemResize %1"_s.arg(int(edges))});
        h.settle(400ms); // no double click with the next press
    }
    fake->calls.clear();
    QTest::mousePress(h.window(), Qt::LeftButton, Qt::NoModifier, QPoint(w / 2, ht / 2));
    QTest::mouseRelease(h.window(), Qt::LeftButton, Qt::NoModifier, QPoint(w / 2, ht / 2));
    h.settle(20ms);
    EXPECT_FALSE(fake->calls.join(u' ').contains(u"startSystemResize"_s));
    setWindowManager(nullptr);
}

// The window's size and position are saved as they change and come back at the next start: as
// they were on a screen that exists, centred when their screen is gone, never below the minimum.
TEST(WindowFrameTest, SizeAndPositionComeBackAfterARestart)
{
    QByteArray saved;
    {
        UiHarness h({.windowSize = {520, 600}});
        h.start();
        h.window()->setGeometry(QRect(70, 0, 520, 600));
        const QString file = AppWindow::windowStatePath();
        ASSERT_TRUE(h.waitFor([&] { return loadWindowGeometry(file) == QRect(70, 0, 520, 600); }));
        QFile state(file);
        ASSERT_TRUE(state.open(QIODevice::ReadOnly));
        saved = state.readAll();
    }
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QByteArray stored;
        QRect expected;
    };
    const Case cases[] = {
        {saved, QRect(70, 0, 520, 600)},
        {"[window]\nx=5000\ny=5000\nwidth=520\nheight=600\n",
            QRect(screen.center().x() - 260 + 1, screen.center().y() - 300 + 1, 520, 600)},
        {"[window]\nx=10\ny=0\nwidth=300\nheight=200\n", QRect(10, 0, 460, 600)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        UiHarness h({.windowSize = c.expected.size()});
        QDir().mkpath(h.supportDir());
        QFile state(h.supportDir() + u"/window.ini"_s);
        ASSERT_TRUE(state.open(QIODevice::WriteOnly));
        state.write(c.stored);
        state.close();
        h.start();
        EXPECT_EQ(h.window()->geometry(), c.expected);
        EXPECT_EQ(h.window()->minimumSize(), QSize(460, 600));
    }
}

TEST(WindowFrameTest, LogoAndHeaderDragTheWindowAndDoubleClickMaximisesOrRestores)
{
    UiHarness h;
    h.start();
    auto fake = std::make_shared<FakeWindowManager>();
    setWindowManager(fake);
    for (const QString &area : {u"logoDragArea"_s, u"appBarDragArea"_s}) {
        SCOPED_TRACE(area.toStdString());
        fake->calls.clear();
        QQuickItem *item = h.find(area);
        ASSERT_NE(item, nullptr);
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        // A press alone moves nothing; pressing and moving hands the window to the window manager.
        QTest::mousePress(h.window(), Qt::LeftButton, Qt::NoModifier, at);
        h.settle(10ms);
        EXPECT_TRUE(fake->calls.isEmpty());
        QTest::mouseMove(h.window(), at + QPoint(20, 6));
        QTest::mouseRelease(h.window(), Qt::LeftButton, Qt::NoModifier, at + QPoint(20, 6));
        h.settle(20ms);
        EXPECT_EQ(fake->calls, QStringList {u"startSystemMove"_s});
        h.settle(500ms); // past the double-click interval

        fake->calls.clear();
        h.doubleClick(item);
        EXPECT_EQ(fake->calls, QStringList {u"maximize"_s});
        h.settle(500ms);
        h.doubleClick(item);
        EXPECT_EQ(fake->calls, (QStringList {u"maximize"_s, u"restore"_s}));
        h.settle(500ms);
    }
    setWindowManager(nullptr);
}

TEST(WindowFrameTest, WindowGainingFocusTakesItFromTheFocusedField)
{
    UiHarness h;
    h.start();
    QQmlComponent component(AppWindow::engine());
    component.setData("import QtQuick\nimport QtQuick.Controls\nTextField { objectName: \"field\"; width: 100 }",
        QUrl(u"qrc:/test/Field.qml"_s));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    auto *field = qobject_cast<QQuickItem *>(object.get());
    field->setParentItem(h.window()->contentItem());
    field->forceActiveFocus();
    h.settle();
    ASSERT_TRUE(field->hasActiveFocus());
    QFocusEvent focusIn(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(h.window(), &focusIn);
    h.settle();
    EXPECT_FALSE(field->hasActiveFocus());
}
