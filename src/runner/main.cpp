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

#include <cstdio>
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

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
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

    QLibrary appLibrary(QDir(QCoreApplication::applicationDirPath()).filePath(u"data/libquorvane_app.so"_s));
    const auto start = reinterpret_cast<QuorvaneAppStartFunction>(appLibrary.resolve("quorvaneAppStart"));
    if (!start || !appLibrary.resolve("quorvaneAppActivate")) {
        std::fprintf(stderr, "quorvane: cannot load the app library: %s\n", qPrintable(appLibrary.errorString()));
        return 1;
    }

    const auto activate = reinterpret_cast<QuorvaneAppActivateFunction>(appLibrary.resolve("quorvaneAppActivate"));
    instance.listen([activate](const QString &link) { activate(link.toUtf8().constData()); });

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
    return QApplication::exec();
}
