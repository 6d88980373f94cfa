// quorvane-core: `ipc --home DIR [--pipe PATH] [--test-url URL]`,
// `service install|uninstall [--user NAME] [--home DIR] [--pipe PATH] [--root DIR]`, `--version`.
// SIGTERM and SIGINT stop the running configuration, restore the desktop and exit 0.
#include "platform/pipe_path.h"
#include "refcore/core_service.h"
#include "refcore/heap_settings.h"
#include "refcore/service_install.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef QUORVANE_CORE_VERSION
#define QUORVANE_CORE_VERSION "0.0.0"
#endif

using namespace quorvane::refcore;
using namespace Qt::StringLiterals;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[0], &byte, 1);
}

// Started as root by pkexec (or sudo) for the user's app: the socket belongs to that user, who
// could not connect to a socket only root may open.
void handSocketToInvokingUser(const QString &path)
{
    if (::geteuid() != 0)
        return;
    for (const char *variable : {"PKEXEC_UID", "SUDO_UID"}) {
        bool ok = false;
        const uint uid = qEnvironmentVariable(variable).toUInt(&ok);
        if (!ok || uid == 0)
            continue;
        if (::chown(QFile::encodeName(path).constData(), static_cast<uid_t>(uid), static_cast<gid_t>(-1)) != 0)
            std::fprintf(stderr, "quorvane-core: cannot hand %s to user %u\n", qPrintable(path), uid);
        return;
    }
}

int usage()
{
    std::fprintf(stderr,
        "usage: quorvane-core ipc --home DIR [--pipe PATH] [--test-url URL]\n"
        "       quorvane-core service install|uninstall [--user NAME] [--home DIR] [--pipe PATH] [--root DIR]\n"
        "       quorvane-core --version\n");
    return 2;
}

QString option(const QStringList &args, const QString &name)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

} // namespace

int main(int argc, char **argv)
{
    // Only the serving core converts subscriptions; the short commands start once.
    if (argc >= 2 && std::string_view(argv[1]) == "ipc")
        restartWithHeapSettings(argv);
    // No fast bins: converting a large subscription makes and frees millions of small blocks
    // between large ones, and each large request first merges every fast-bin block back (a
    // sixth of a conversion's time went there); the per-thread caches still serve small sizes.
    mallopt(M_MXFAST, 0);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(u"--version"_s)) {
        std::printf("quorvane-core %s\n", QUORVANE_CORE_VERSION);
        return 0;
    }
    if (args.isEmpty())
        return usage();

    if (args[0] == u"service") {
        ServiceOptions options;
        options.binary = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath();
        options.user = option(args, u"--user"_s);
        options.homeDir = option(args, u"--home"_s);
        options.pipePath = option(args, u"--pipe"_s);
        if (const QString root = option(args, u"--root"_s); !root.isEmpty())
            options.root = root;
        if (args.size() >= 2 && args[1] == u"install")
            return installService(options);
        if (args.size() >= 2 && args[1] == u"uninstall")
            return uninstallService(options);
        return usage();
    }
    if (args[0] != u"ipc")
        return usage();

    CoreOptions options;
    options.homeDir = option(args, u"--home"_s);
    if (options.homeDir.isEmpty())
        return usage();
    if (!QDir().mkpath(options.homeDir)) {
        std::fprintf(stderr, "quorvane-core: cannot create home directory %s\n", qPrintable(options.homeDir));
        return 1;
    }
    if (const QString url = option(args, u"--test-url"_s); !url.isEmpty())
        options.testUrl = QUrl(url);

    // Every proxied connection holds descriptors; use all the system allows this user.
    if (rlimit limit {}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    QSocketNotifier notifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    CoreService service(options);
    std::string error;
    // An elevated launch clears the environment, so the app names its socket explicitly.
    QString path = option(args, u"--pipe"_s);
    if (path.isEmpty())
        path = QString::fromStdString(platform::corePipePath());
    if (!service.start(path, error)) {
        std::fprintf(stderr, "quorvane-core: %s\n", error.c_str());
        return 1;
    }
    handSocketToInvokingUser(path);
    const int code = app.exec();
    service.shutdown();
    return code;
}
