// Proxies page figures with one group of 30,000 members, on the real window offscreen (software
// scene graph), the controller's values set as a core refresh and a group test would set them:
//  - the time from the groups' arrival to the first frame that shows the tab with its rows
//    (a page created cold with the groups already there, then arrivals on the shown page);
//  - scrolling: the work of each frame (the scroll step with the rows it brings in, then polish,
//    sync, render and flush of the frame), 95th percentile and maximum;
//  - a group result for all members applied (answer read into delays, stored, rows updated and
//    the next frame drawn): the longest single event-loop dispatch meanwhile;
//  - the resident memory the page adds once it shows the 30,000 members.
// A small driver rather than Google Benchmark: every figure depends on the order of frames.
#include "core/lib_core.h"
#include "domain/proxy_group.h"
#include "presentation/app_window.h"
#include "presentation/router.h"
#include "presentation/shell_view_model.h"
#include "presentation/theme.h"
#include "services/app_config.h"
#include "support/process_probe.h"

#include "bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <vector>

using namespace quorvane;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int memberCount = 30000;

// Times every event the loop dispatches, and the frames of the window (update requests).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // A frame is an update request, sent from inside the window's own timer event.
        const bool frame = event->type() == QEvent::UpdateRequest && receiver == window;
        const bool outermost = _depth++ == 0;
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        const qint64 ns = timer.nsecsElapsed();
        --_depth;
        if (outermost)
            longestDispatchNs = std::max(longestDispatchNs, ns);
        if (frame) {
            ++frames;
            lastFrameNs = ns;
            if (afterFrame)
                afterFrame();
        }
        return result;
    }

    QObject *window = nullptr;
    std::function<void()> afterFrame;
    qint64 longestDispatchNs = 0;
    qint64 lastFrameNs = 0;
    int frames = 0;

private:
    int _depth = 0;
};

TimedApplication *app = nullptr;

QList<ProxyGroup> bigGroup()
{
    ProxyGroup group {u"Proxy"_s, u"selector"_s, true, u"node-0"_s, {}};
    group.items.reserve(memberCount);
    for (int i = 0; i < memberCount; ++i) {
        group.items.append(
            {u"node-%1 香港 Premium IEPL relay | BGP x2 | 0.5x"_s.arg(i), i % 3 ? u"shadowsocks"_s : u"vmess"_s});
    }
    return {group};
}

ProxyDelays delaysFor(const ProxyGroup &group, int offset)
{
    ProxyDelays delays;
    for (qsizetype i = 0; i < group.items.size(); ++i)
        delays.insert(group.items[i].tag, 40 + (i * 7 + offset) % 1400);
    return delays;
}

void arrive(const QList<ProxyGroup> &groups)
{
    LibCore &core = LibCore::instance();
    core.proxyGroups.set(groups);
    QMap<QString, QString> selected;
    for (const ProxyGroup &group : groups)
        selected.insert(group.tag, group.selected);
    core.selectedProxies.set(selected);
}

QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

QQuickItem *memberList()
{
    return findItem(AppWindow::window()->contentItem(), u"proxiesMemberList"_s);
}

// Waits for the first frame that drew the list with rows: the rows exist once the frame's polish
// has run, so rows present right after a frame were drawn in it.
bool waitForRowsDrawn()
{
    bool drawn = false;
    app->afterFrame = [&drawn] {
        QQuickItem *list = memberList();
        drawn = drawn
            || (list && list->property("count").toInt() > 0 && list->property("currentItem").value<QObject *>());
    };
    const bool done = bench::spinUntil([&drawn] { return drawn; }, 10s);
    app->afterFrame = nullptr;
    return done;
}

double milliseconds(qint64 ns)
{
    return static_cast<double>(ns) / 1e6;
}

void settle(std::chrono::milliseconds duration)
{
    QElapsedTimer timer;
    timer.start();
    bench::spinUntil([&] { return timer.elapsed() >= duration.count(); }, duration + 1s);
}

long trimmedResidentKiB()
{
    malloc_trim(0);
    return test::residentKiB();
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(fraction * static_cast<double>(values.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, home.path().toUtf8());
    TimedApplication application(argc, argv);
    app = &application;

    Theme::instance().setTransitionDuration(0);
    if (!AppWindow::create()) {
        std::fprintf(stderr, "no main window\n");
        return 1;
    }
    QQuickWindow *window = AppWindow::window();
    app->window = window;
    appConfig().appReady.set(true);
    ShellViewModel::instance().startUi();
    window->resize(630, 580);
    window->show();
    settle(500ms);

    // Memory: the groups held by the controller first, then the page that shows them.
    const long baseKiB = trimmedResidentKiB();
    const QList<ProxyGroup> groups = bigGroup();
    arrive(groups);
    LibCore::instance().proxyDelays.set(delaysFor(groups[0], 0));
    settle(300ms);
    const long groupsKiB = trimmedResidentKiB();

    QElapsedTimer clock;
    app->frames = 0;
    clock.start();
    Router::instance().go(u"/proxies"_s);
    if (!waitForRowsDrawn()) {
        QQuickItem *list = memberList();
        std::fprintf(stderr, "the rows were never drawn: %d frames, list %s with %d rows, at %s\n", app->frames,
            list ? "shown" : "absent", list ? list->property("count").toInt() : 0,
            qPrintable(Router::instance().location()));
        return 1;
    }
    const double coldMs = milliseconds(clock.nsecsElapsed());
    settle(500ms);
    const long pageKiB = trimmedResidentKiB();

    // Arrivals on the shown page: from no groups (the empty state) to the tab with its rows.
    std::vector<double> arrivals;
    for (int round = 0; round < 10; ++round) {
        arrive({});
        settle(200ms);
        app->frames = 0;
        clock.restart();
        arrive(groups);
        if (!waitForRowsDrawn())
            return 1;
        arrivals.push_back(milliseconds(clock.nsecsElapsed()));
    }
    settle(300ms);

    // Scrolling: 2,000 frames, 48 px (three quarters of a row) per frame, then fast flicks of
    // 640 px (ten rows) per frame for 500 frames.
    QQuickItem *list = memberList();
    std::vector<double> frameMs;
    auto scrollFrames = [&](int count, qreal step) {
        for (int i = 0; i < count; ++i) {
            const int framesBefore = app->frames;
            QElapsedTimer stepTimer;
            stepTimer.start();
            list->setProperty("contentY", list->property("contentY").toReal() + step);
            const qint64 stepNs = stepTimer.nsecsElapsed();
            bench::spinUntil([&] { return app->frames > framesBefore; }, 5s);
            frameMs.push_back(milliseconds(stepNs + app->lastFrameNs));
        }
    };
    scrollFrames(2000, 48);
    const double slowP95 = percentile(frameMs, 0.95);
    const double slowMax = *std::max_element(frameMs.begin(), frameMs.end());
    frameMs.clear();
    scrollFrames(500, 640);
    const double fastP95 = percentile(frameMs, 0.95);
    const double fastMax = *std::max_element(frameMs.begin(), frameMs.end());
    settle(300ms);

    // A group result for every member: what the page does with the core's answer.
    std::vector<double> stalls;
    std::vector<double> readMs; // the answer read into delays, part of the same dispatch as storing them
    for (int round = 0; round < 5; ++round) {
        Json answer = Json::object();
        for (int i = 0; i < memberCount; ++i)
            answer[groups[0].items[i].tag.toStdString()] = 30 + (i * 13 + round * 101) % 1500;
        // The page clears the group's delays when the test starts.
        ProxyDelays cleared = LibCore::instance().proxyDelays.peek();
        for (const ProxyGroupItem &item : groups[0].items)
            cleared.remove(item.tag);
        LibCore::instance().proxyDelays.set(cleared);
        settle(200ms);
        app->longestDispatchNs = 0;
        app->frames = 0;
        QTimer::singleShot(0, [&] {
            QElapsedTimer timer;
            timer.start();
            const ProxyDelays parsed = parseGroupDelayJson(answer);
            readMs.push_back(milliseconds(timer.nsecsElapsed()));
            LibCore::instance().updateProxyDelays(parsed);
        });
        bench::spinUntil([] { return app->frames >= 2; }, 5s);
        stalls.push_back(milliseconds(app->longestDispatchNs));
    }

    std::printf("proxies page, one group of %d members (offscreen, software scene graph)\n", memberCount);
    std::printf("  tab with first rows drawn, page created with the groups there: %.1f ms\n", coldMs);
    std::printf("  tab with first rows drawn after the groups arrive: median %.1f ms, max %.1f ms (10 arrivals)\n",
        percentile(arrivals, 0.5), *std::max_element(arrivals.begin(), arrivals.end()));
    std::printf("  scrolling 48 px per frame: frame time p95 %.2f ms, max %.2f ms (2000 frames)\n", slowP95, slowMax);
    std::printf("  scrolling 640 px per frame: frame time p95 %.2f ms, max %.2f ms (500 frames)\n", fastP95, fastMax);
    std::printf("  group result for all members applied: longest event-loop stall median %.1f ms, max %.1f ms "
                "(5 results)\n",
        percentile(stalls, 0.5), *std::max_element(stalls.begin(), stalls.end()));
    std::printf("    of which reading the answer into delays: median %.1f ms\n", percentile(readMs, 0.5));
    std::printf("  resident memory: the groups in the controller +%.1f MB, the page showing them +%.1f MB\n",
        static_cast<double>(groupsKiB - baseKiB) / 1024.0, static_cast<double>(pageKiB - groupsKiB) / 1024.0);
    std::fflush(stdout);
    app->window = nullptr;
    AppWindow::destroy(); // before the application object goes
    return 0;
}
