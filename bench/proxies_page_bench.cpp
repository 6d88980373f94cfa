// Proxies page figures with one group of 30,000 members, on the real window offscreen (software
// scene graph), the controller's values set as a core refresh and a group test would set them:
//  - the time from the groups' arrival to the first frame that shows the tab with its rows
//    (a page created cold with the groups already there, then arrivals on the shown page);
//  - scrolling: the work of each frame (the scroll step with the rows it brings in, then polish,
//    sync, render and flush of the frame), 95th percentile and maximum;
//  - a group result for all members applied (answer read into delays off the loop, stored, rows
//    updated and the next frame drawn): the longest single event-loop dispatch meanwhile;
//  - the resident memory the page adds once it shows the 30,000 members;
//  - single actions on the shown page, each the longest event-loop dispatch from the action to
//    the second frame after it: a single delay test started and answered (the core's answer
//    comes over the pipe), the sort order changed, a tab switched, a member selected;
//  - the window hidden after every kind of busy ring ran and stopped while it was hidden:
//    wake-ups of the animation timer, frames and CPU of the process.
// Delay tests and switches go to the fake core in its own process (quorvane_bench_fake_core).
// A small driver rather than Google Benchmark: every figure depends on the order of frames.
#include "core/lib_core.h"
#include "domain/local_time.h"
#include "domain/proxy_group.h"
#include "platform/pipe_path.h"
#include "presentation/app_window.h"
#include "presentation/proxies_view_model.h"
#include "presentation/router.h"
#include "presentation/shell_view_model.h"
#include "presentation/theme.h"
#include "services/app_config.h"
#include "support/process_probe.h"
#include "utils/constants.h"
#include "utils/off_loop_task.h"

#include "bench_support.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <sys/resource.h>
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
        if (event->type() == QEvent::Timer && qobject_cast<QAnimationDriver *>(receiver))
            ++animationTicks;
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
    int animationTicks = 0; // wake-ups of the animation timer

private:
    int _depth = 0;
};

TimedApplication *app = nullptr;

// The group of 30,000 members, and a small second group to switch tabs to.
QList<ProxyGroup> bigGroup()
{
    ProxyGroup group {u"Proxy"_s, u"selector"_s, true, u"node-0"_s, {}};
    group.items.reserve(memberCount);
    for (int i = 0; i < memberCount; ++i) {
        group.items.append(
            {u"node-%1 香港 Premium IEPL relay | BGP x2 | 0.5x"_s.arg(i), i % 3 ? u"shadowsocks"_s : u"vmess"_s});
    }
    ProxyGroup small {u"Small"_s, u"selector"_s, true, u"small-0"_s, {}};
    for (int i = 0; i < 20; ++i)
        small.items.append({u"small-%1"_s.arg(i), u"vmess"_s});
    return {group, small};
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

// The core's answer to a group test read off the loop, as the worker does, then stored.
QCoro::Task<> applyGroupResult(Json answer, double *readMs)
{
    QElapsedTimer timer;
    timer.start();
    auto read = [answer = std::move(answer)] { return parseGroupDelayJson(answer); };
    const ProxyDelays parsed = co_await awaitOffLoop(std::move(read));
    *readMs = milliseconds(timer.nsecsElapsed());
    LibCore::instance().updateProxyDelays(parsed);
}

double maximum(const std::vector<double> &values)
{
    return *std::max_element(values.begin(), values.end());
}

// The longest dispatch from `action` until `done` holds and two more frames were drawn.
double stallOf(const std::function<void()> &action, const std::function<bool()> &done)
{
    settle(150ms);
    app->longestDispatchNs = 0;
    bool acted = false;
    QTimer::singleShot(0, [&] {
        action();
        acted = true;
    });
    if (!bench::spinUntil([&] { return acted && done(); }, 10s))
        std::fprintf(stderr, "an action did not finish\n");
    const int frames = app->frames;
    bench::spinUntil([&] { return app->frames >= frames + 2; }, 5s);
    return milliseconds(app->longestDispatchNs);
}

QString medianAndMax(const std::vector<double> &values)
{
    return u"median %1 ms, max %2 ms (%3 times)"_s.arg(percentile(values, 0.5), 0, 'f', 1)
        .arg(maximum(values), 0, 'f', 1)
        .arg(values.size());
}

double cpuSecondsOfProcess()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct HiddenIdle {
    double wakeUpsPerSecond = 0;
    int frames = 0;
    double cpuPercent = 0;
};

// The hidden window left alone for `duration`: the loop waits without a timer of its own.
HiddenIdle idleHidden(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    const int ticks = app->animationTicks;
    const int frames = app->frames;
    const double cpu = cpuSecondsOfProcess();
    loop.exec();
    const double seconds = std::chrono::duration<double>(duration).count();
    return {
        (app->animationTicks - ticks) / seconds, app->frames - frames, 100.0 * (cpuSecondsOfProcess() - cpu) / seconds};
}

// An HTTP server that takes requests and answers none until released: downloads stay busy.
class HeldServer : public QTcpServer {
public:
    HeldServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection())
                _held.append(socket);
        });
    }
    int held() const { return static_cast<int>(_held.size()); }
    // Every held request is refused.
    void release()
    {
        for (QTcpSocket *socket : std::as_const(_held)) {
            socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        }
        _held.clear();
    }

private:
    QList<QTcpSocket *> _held;
};

void click(const QString &objectName)
{
    QQuickItem *item = findItem(AppWindow::window()->contentItem(), objectName);
    if (!item) {
        std::fprintf(stderr, "no %s to click\n", qPrintable(objectName));
        std::exit(1);
    }
    QMetaObject::invokeMethod(item, "clicked");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        qputenv(name, home.path().toUtf8());
    // The program's files (profiles among them) go to the temporary home, not the working folder.
    Constants::setHomeDir(home.filePath(u"app"_s));
    TimedApplication application(argc, argv);
    app = &application;

    // The fake core answers on the pipe of the temporary runtime folder.
    QProcess core;
    core.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    core.start(QDir(QCoreApplication::applicationDirPath()).filePath(u"quorvane_bench_fake_core"_s), {});
    if (!core.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start quorvane_bench_fake_core\n");
        return 1;
    }
    if (!bench::spinUntil([] { return QFile::exists(QString::fromStdString(platform::corePipePath())); }, 10s)) {
        std::fprintf(stderr, "the fake core never listened\n");
        return 1;
    }
    bench::run(LibCore::instance().init());
    // The fake core's own groups arrive first; the figures replace them.
    bench::spinUntil([] { return !LibCore::instance().proxyGroups.peek().isEmpty(); }, 10s);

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
    LibCore::instance().proxyDelays.replace(delaysFor(groups[0], 0));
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
    std::vector<double> readMs; // the answer read into delays off the loop, as the worker does
    for (int round = 0; round < 5; ++round) {
        Json answer = Json::object();
        for (int i = 0; i < memberCount; ++i)
            answer[groups[0].items[i].tag.toStdString()] = 30 + (i * 13 + round * 101) % 1500;
        // The page clears the group's delays when the test starts.
        QStringList tags;
        for (const ProxyGroupItem &item : groups[0].items)
            tags.append(item.tag);
        LibCore::instance().proxyDelays.remove(tags);
        settle(200ms);
        app->longestDispatchNs = 0;
        app->frames = 0;
        double read = 0;
        QTimer::singleShot(0, [&] { applyGroupResult(std::move(answer), &read); });
        bench::spinUntil([] { return LibCore::instance().proxyDelays.peek().size() >= memberCount; }, 10s);
        app->frames = 0;
        bench::spinUntil([] { return app->frames >= 2; }, 5s);
        readMs.push_back(read);
        stalls.push_back(milliseconds(app->longestDispatchNs));
    }

    // Single actions on the shown page, on the tab of 30,000 members.
    auto *viewModel = memberList()->property("viewModel").value<ProxiesViewModel *>();
    QAbstractItemModel *rows = viewModel->members();
    auto tagAt = [&](int row) { return rows->data(rows->index(row, 0), ProxyMembersModel::tagRole).toString(); };
    std::vector<double> singleTests[2];
    using Order = ProxiesViewModel::SortOrder;
    for (const Order sort : {Order::Default, Order::ByDelay}) {
        viewModel->setSortType(sort);
        settle(300ms);
        for (int round = 0; round < 5; ++round) {
            const QString tag = tagAt(2 + round);
            singleTests[sort == Order::ByDelay].push_back(stallOf([&] { viewModel->testMember(tag); },
                [&] {
                    return !viewModel->testingTags().contains(tag)
                        && LibCore::instance().proxyDelays.peek().contains(tag);
                }));
        }
    }
    std::vector<double> sorts;
    for (int round = 0; round < 3; ++round) {
        for (const Order sort : {Order::ByName, Order::ByDelay, Order::Default}) {
            sorts.push_back(stallOf([&] { viewModel->setSortType(sort); },
                [&] { return viewModel->sortType() == sort && tagAt(0) != QString(); }));
        }
    }
    std::vector<double> tabs;
    for (int round = 0; round < 5; ++round) {
        for (const int tab : {1, 0}) {
            tabs.push_back(stallOf([&] { viewModel->setCurrentIndex(tab); },
                [&] {
                    QQuickItem *list = memberList();
                    return viewModel->currentIndex() == tab && list
                        && list->property("count").toInt() == (tab == 0 ? memberCount : 20);
                }));
        }
    }
    std::vector<double> selections;
    for (int round = 0; round < 5; ++round) {
        const QString tag = groups[0].items[100 + round].tag;
        selections.push_back(stallOf([&] { viewModel->tapMember(u"Proxy"_s, tag); },
            [&] { return LibCore::instance().selectedProxies.peek().value(u"Proxy"_s) == tag; }));
    }

    // Busy rings that stop while the window is hidden. First the profiles page: a subscription
    // refreshed and one imported from the URL dialog, both held by the server until released.
    HeldServer server;
    const QString subscription = u"http://127.0.0.1:%1/sub"_s.arg(server.serverPort());
    {
        const QString dir = AppConfig::profilesFullPath();
        QDir().mkpath(dir);
        QFile file(dir + u"/held.json"_s);
        file.open(QIODevice::WriteOnly);
        file.write(R"({"outbounds":[{"type":"direct","tag":"direct"}]})");
        Profile profile;
        profile.file = u"held.json"_s;
        profile.name = u"held"_s;
        profile.type = ProfileType::url;
        profile.url = subscription;
        profile.time = currentLocalDateTime();
        appConfig().profiles.set({profile});
    }
    Router::instance().go(u"/profiles"_s);
    settle(500ms);
    click(u"profileRefresh0"_s);
    click(u"addProfileButton"_s);
    settle(400ms);
    click(u"addFromUrl"_s);
    settle(400ms);
    QQuickItem *urlField = findItem(window->contentItem(), u"urlField"_s);
    if (!urlField) {
        std::fprintf(stderr, "the URL dialog did not open\n");
        return 1;
    }
    urlField->setProperty("text", subscription + u"?new"_s);
    click(u"urlConfirm"_s);
    if (!bench::spinUntil([&] { return server.held() == 2; }, 10s)) {
        std::fprintf(stderr, "the downloads never reached the server (%d): refresh ring %d, URL ring %d\n",
            server.held(), findItem(window->contentItem(), u"profileSpinner0"_s) != nullptr,
            findItem(window->contentItem(), u"urlSpinner"_s) != nullptr);
        return 1;
    }
    settle(300ms); // the rings spin
    const int shownTicks = app->animationTicks;
    window->hide();
    server.release();
    bench::spinUntil([] { return findItem(AppWindow::window()->contentItem(), u"urlSpinner"_s) == nullptr; }, 10s);
    settle(2s); // what the failures showed settles first
    const HiddenIdle afterProfiles = idleHidden(5s);

    // Then the proxies page: a single test, a group test and the core's state icon, all busy
    // when the window hides and done while it is hidden.
    window->show();
    Router::instance().go(u"/proxies"_s);
    settle(500ms);
    viewModel = memberList()->property("viewModel").value<ProxiesViewModel *>();
    viewModel->setCurrentIndex(1);
    settle(300ms);
    viewModel->testMember(u"small-1"_s);
    viewModel->testGroup();
    LibCore::instance().state.set(u"starting"_s);
    settle(200ms);
    window->hide();
    bench::spinUntil([&] { return !viewModel->groupTesting() && viewModel->testingTags().isEmpty(); }, 10s);
    LibCore::instance().state.set(u"running"_s);
    settle(2s);
    const HiddenIdle afterProxies = idleHidden(10s);

    std::printf("proxies page, one group of %d members (offscreen, software scene graph)\n", memberCount);
    std::printf("  tab with first rows drawn, page created with the groups there: %.1f ms\n", coldMs);
    std::printf("  tab with first rows drawn after the groups arrive: median %.1f ms, max %.1f ms (10 arrivals)\n",
        percentile(arrivals, 0.5), *std::max_element(arrivals.begin(), arrivals.end()));
    std::printf("  scrolling 48 px per frame: frame time p95 %.2f ms, max %.2f ms (2000 frames)\n", slowP95, slowMax);
    std::printf("  scrolling 640 px per frame: frame time p95 %.2f ms, max %.2f ms (500 frames)\n", fastP95, fastMax);
    std::printf("  group result for all members applied: longest event-loop stall median %.1f ms, max %.1f ms "
                "(5 results)\n",
        percentile(stalls, 0.5), *std::max_element(stalls.begin(), stalls.end()));
    std::printf("    reading the answer into delays, off the loop: median %.1f ms\n", percentile(readMs, 0.5));
    std::printf("  resident memory: the groups in the controller +%.1f MB, the page showing them +%.1f MB\n",
        static_cast<double>(groupsKiB - baseKiB) / 1024.0, static_cast<double>(pageKiB - groupsKiB) / 1024.0);
    std::printf("  longest event-loop stall of one action, to the second frame after it:\n");
    std::printf(
        "    single delay test started and answered, default order: %s\n", qPrintable(medianAndMax(singleTests[0])));
    std::printf(
        "    single delay test started and answered, listed by delay: %s\n", qPrintable(medianAndMax(singleTests[1])));
    std::printf("    sort order changed: %s\n", qPrintable(medianAndMax(sorts)));
    std::printf("    tab switched (30,000 and 20 members): %s\n", qPrintable(medianAndMax(tabs)));
    std::printf("    member selected: %s\n", qPrintable(medianAndMax(selections)));
    std::printf("  hidden window: animation timer wake-ups while the rings spun shown: %d\n", shownTicks);
    std::printf("    after the refresh and URL import rings stopped hidden: %.1f animation wake-ups/s, %d frames, "
                "CPU %.2f %% over 5 s\n",
        afterProfiles.wakeUpsPerSecond, afterProfiles.frames, afterProfiles.cpuPercent);
    std::printf("    after the delay, speed-test and core state rings stopped hidden: %.1f animation wake-ups/s, "
                "%d frames, CPU %.2f %% over 10 s\n",
        afterProxies.wakeUpsPerSecond, afterProxies.frames, afterProxies.cpuPercent);
    std::fflush(stdout);
    app->window = nullptr;
    AppWindow::destroy(); // before the application object goes
    bench::run(LibCore::instance().dispose());
    core.kill();
    core.waitForFinished(3000);
    return 0;
}
