// quorvane: the program the user starts. It creates the application object and the engine host,
// registers the tray plug-in, loads the app library from its "data" directory and runs the event
// loop until the main window is destroyed.
#include "activation_entry.h"
#include "engine/qt/qt_engine_host.h"
#include "runner/forwarded_link.h"
#include "runner/single_instance.h"
#include "runner_entry.h"
#include "tray_plugin/desktop_tray_plugin_c_api.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>

#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct RunnerState {
    quorvane::engine::QtEngineHost *host = nullptr;
};

// The window is gone: the engine and its plug-ins go with it, then the loop ends with 0.
void onWindowDestroyed(void *context)
{
    auto *state = static_cast<RunnerState *>(context);
    if (state->host)
        state->host->shutdown();
    QCoreApplication::exit(0);
}

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    (void)::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT (a session ending, Ctrl+C in a terminal) leave the program the way the
// tray's Exit does: the handler only wakes the event loop, which does the work. It is installed
// before anything else, so a signal during start-up is not fatal: it waits in the pipe, the event
// loop sees it once it runs, after the app has started, and leaves then.
class TerminationSignals {
public:
    TerminationSignals()
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
            return;
        struct sigaction action { };
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }

    // Watches the pipe from the event loop (needs the application object).
    void watch()
    {
        if (g_signalPipe[0] < 0)
            return;
        auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] {
            char byte;
            (void)::read(g_signalPipe[0], &byte, 1);
            _exitRequested = true;
            if (_requestExit && !std::exchange(_exitStarted, true))
                _requestExit();
        });
    }

    // The app's exit, once the app has started; a signal that came earlier leaves as soon as the
    // event loop runs.
    void exitThrough(void (*requestExit)())
    {
        _requestExit = requestExit;
        if (_exitRequested && !std::exchange(_exitStarted, true))
            QTimer::singleShot(0, QCoreApplication::instance(), requestExit);
    }

private:
    void (*_requestExit)() = nullptr;
    bool _exitRequested = false;
    bool _exitStarted = false; // a second signal while leaving starts nothing new
};

} // namespace

int main(int argc, char **argv)
{
    TerminationSignals terminationSignals;
    QApplication application(argc, argv);
    terminationSignals.watch();
    // Hiding the window must not end the program: the tray keeps it running.
    QApplication::setQuitOnLastWindowClosed(false);

    // A second start hands its launch link to the running instance and ends before any window.
    quorvane::runner::SingleInstance instance;
    if (!instance.claim()) {
        if (!instance.forward(quorvane::runner::launchLinkFrom(QCoreApplication::arguments().mid(1))))
            std::fprintf(stderr, "quorvane: another instance holds the lock but could not be reached\n");
        return 1;
    }

    quorvane::engine::QtEngineHost host;
    DesktopTrayPluginRegisterWithRegistrar(host.registrarForPlugin("DesktopTrayPlugin").handle());

    QLibrary appLibrary(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/" QUORVANE_APP_LIBRARY_FILE)));
    const auto start = reinterpret_cast<QuorvaneAppStartFunction>(appLibrary.resolve("quorvaneAppStart"));
    const auto requestExit = reinterpret_cast<void (*)()>(appLibrary.resolve("quorvaneAppRequestExit"));
    if (!start || !requestExit || !appLibrary.resolve("quorvaneAppActivate")) {
        std::fprintf(stderr, "quorvane: cannot load the app library: %s\n", qPrintable(appLibrary.errorString()));
        return 1;
    }

    const auto activate = reinterpret_cast<QuorvaneAppActivateFunction>(appLibrary.resolve("quorvaneAppActivate"));
    const auto refused = reinterpret_cast<QuorvaneAppLinkRefusedFunction>(appLibrary.resolve("quorvaneAppLinkRefused"));
    instance.listen([activate](const QString &link) { activate(link.toUtf8().constData()); },
        [refused](const QString &reason) {
            std::fprintf(stderr, "quorvane: a later start's link was refused: %s\n", qPrintable(reason));
            if (refused)
                refused(reason.toUtf8().constData());
        });

    // The arguments without the program name, as UTF-8 (Qt has taken its own options out).
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    std::vector<QByteArray> utf8;
    std::vector<const char *> pointers;
    for (const QString &argument : arguments)
        utf8.push_back(argument.toUtf8());
    for (const QByteArray &bytes : utf8)
        pointers.push_back(bytes.constData());

    RunnerState state {&host};
    if (start(int(pointers.size()), pointers.data(), &host, onWindowDestroyed, &state) != 0)
        return 1;
    terminationSignals.exitThrough(requestExit);
    return QApplication::exec();
}
