// CPU of the running program while its home page shows the core's statistics, once a second, from
// the reference core. The program is the real `quorvane` runner with `quorvane-core` beside it, in
// a temporary home whose selected profile runs with the system proxy on (a no-op gsettings on PATH,
// so the desktop is never touched); the window renders with the software scene graph on the
// offscreen platform. Measured over 60 s each:
//  - the window hidden (started as at login): frames rendered must be none;
//  - the window shown on "/home" (the running time on the toggle changes every second).
// CPU is user + system time of the `quorvane` process from /proc; frames are counted from the
// scene graph's render-loop timing lines on the program's error output.
#include "bench_support.h"
#include "data/local/app_settings_storage.h"
#include "data/local/core_config_storage.h"
#include "domain/local_time.h"
#include "support/process_probe.h"
#include "utils/constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace quorvane;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

using quorvane::bench::spinUntil;
using quorvane::test::cpuSeconds;
using quorvane::test::freePort;
using quorvane::test::referenceCorePids;

namespace {

constexpr auto warmUp = 15s;

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// The program's home: one direct-only profile, selected, and the mixed port at a free port.
void prepareHome(const QString &home)
{
    Constants::setHomeDir(home);
    writeFile(home + u"/profiles/bench.json"_s, R"({"outbounds":[{"type":"direct","tag":"direct"}]})");
    Profile profile;
    profile.file = u"bench.json"_s;
    profile.name = u"bench"_s;
    profile.time = currentLocalDateTime();
    AppStoredConfig settings;
    settings.selectedFile = profile.file;
    settings.profiles = {profile};
    settings.autoCheckUpdate = false; // no release check: nothing leaves loopback
    settings.tunIf = false;
    AppSettingsStorage::save(settings.toJson());
    SingboxConfig core = SingboxConfig::defaults();
    core.mixedPort = freePort();
    CoreConfigStorage::save(core);
}

struct Figure {
    double cpuPercent = 0;
    int frames = 0;
};

// Runs the program with `arguments`, lets it settle, and measures it; the cores it started are
// stopped afterwards unless `keepCore`.
Figure measure(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
    const QString &root, std::chrono::seconds measured, bool keepCore)
{
    QProcess app;
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::SeparateChannels);
    app.setStandardOutputFile(QProcess::nullDevice());
    int frames = 0;
    bool counting = false;
    QByteArray pending; // a line not yet complete
    QObject::connect(&app, &QProcess::readyReadStandardError, [&] {
        pending += app.readAllStandardError();
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            if (counting && pending.left(end).contains("rendered"))
                ++frames;
            pending.remove(0, end + 1);
        }
    });
    app.start(program, arguments);
    if (!app.waitForStarted(10000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
        std::exit(1);
    }
    spinUntil([] { return false; }, warmUp);
    if (referenceCorePids(root).isEmpty()) {
        std::fprintf(stderr, "the reference core is not running\n");
        std::exit(1);
    }
    counting = true;
    const double before = cpuSeconds(app.processId());
    spinUntil([] { return false; }, measured);
    const double after = cpuSeconds(app.processId());
    counting = false;
    app.kill();
    app.waitForFinished(5000);
    if (!keepCore) {
        for (int pid : referenceCorePids(root))
            ::kill(pid, SIGKILL);
        spinUntil([&] { return referenceCorePids(root).isEmpty(); }, 5s);
    }
    const double seconds = std::chrono::duration<double>(measured).count();
    return {100.0 * (after - before) / seconds, frames};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication bench(argc, argv);
    // home_idle_bench [SECONDS]: how long each case is measured (60 by default).
    const std::chrono::seconds measured(argc > 1 ? std::atoi(argv[1]) : 60);
    const QString program = QCoreApplication::applicationDirPath() + u"/../bin/quorvane"_s;
    if (!QFile::exists(program)) {
        std::fprintf(stderr, "%s is missing: build the quorvane target\n", qPrintable(program));
        return 1;
    }

    QTemporaryDir root;
    for (const QString &dir : {u"runtime"_s, u"data"_s, u"config"_s, u"cache"_s, u"bin"_s})
        QDir().mkpath(root.filePath(dir));
    QFile::setPermissions(
        root.filePath(u"runtime"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // gsettings that changes nothing: the real desktop is never touched.
    writeFile(root.filePath(u"bin/gsettings"_s), "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(
        root.filePath(u"bin/gsettings"_s), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The runner has no organisation name: its home is the data folder named after the program.
    prepareHome(root.filePath(u"data/quorvane"_s));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy",
             "no_proxy", "NO_PROXY", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(u"PATH"_s, root.filePath(u"bin"_s) + u":"_s + env.value(u"PATH"_s));
    env.insert(u"HOME"_s, root.path());
    env.insert(u"XDG_RUNTIME_DIR"_s, root.filePath(u"runtime"_s));
    env.insert(u"XDG_DATA_HOME"_s, root.filePath(u"data"_s));
    env.insert(u"XDG_CONFIG_HOME"_s, root.filePath(u"config"_s));
    env.insert(u"XDG_CACHE_HOME"_s, root.filePath(u"cache"_s));
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // One line per frame the render loop draws.
    env.insert(u"QT_LOGGING_RULES"_s, u"qt.scenegraph.time.renderloop=true"_s);

    // Started as at login, the program switches the system proxy on by itself with its window
    // hidden. Started again while that core still runs, it finds the core running, switches the
    // proxy on again and shows the window: the toggle's running time then changes every second.
    const Figure hidden = measure(program, {u"--autostart"_s}, env, root.path(), measured, true);
    const Figure shown = measure(program, {}, env, root.path(), measured, false);
    std::printf("window shown on /home, proxy on, statistics every second: CPU %.2f %% of one core over %lld s, "
                "%d frames (software scene graph, offscreen platform)\n",
        shown.cpuPercent, static_cast<long long>(measured.count()), shown.frames);
    std::printf("window hidden, proxy on, statistics every second:          CPU %.2f %% of one core over %lld s, "
                "%d frames\n",
        hidden.cpuPercent, static_cast<long long>(measured.count()), hidden.frames);
    return 0;
}
