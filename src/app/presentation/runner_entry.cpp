#include "runner_entry.h"

#include "app_main.h"
#include "presentation/app_window.h"
#include "reactive/effect.h"
#include "services/app_config.h"
#include "services/app_exit.h"

#include <QQuickWindow>
#include <QStringList>

#include <cstdio>

namespace {

// For the start-up figures (with the first frame, see AppWindow): one line on standard error
// when the app becomes ready. Watching before the window does, the line comes as appReady is set,
// before the window builds its main view for it.
void reportAppReady()
{
    if (!qEnvironmentVariableIsSet("QUORVANE_REPORT_FIRST_FRAME"))
        return;
    // Kept to the program's end (it reads a signal that lives as long).
    static const auto *watch = new reactive::Effect([] {
        static bool reported = false;
        if (quorvane::appConfig().appReady.get() && !reported) {
            reported = true;
            std::fputs("quorvane: app ready\n", stderr);
        }
    });
    (void)watch;
}

} // namespace

int quorvaneAppStart(int argc, const char *const *argv, quorvane::engine::EngineHost *host,
    void (*windowDestroyed)(void *context), void *context)
{
    using namespace quorvane;
    AppWindow::setEngineHost(host);
    reportAppReady();
    if (!AppWindow::create())
        return 1;
    if (windowDestroyed) {
        QObject::connect(AppWindow::window(), &QObject::destroyed, AppWindow::window(),
            [windowDestroyed, context] { windowDestroyed(context); });
    }
    AppWindow::installShellSeams();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    // The entry runs on the event loop from here on; its task finishes on its own.
    quorvaneAppMain(arguments);
    return 0;
}

void quorvaneAppRequestExit()
{
    quorvane::exitProgram();
}
