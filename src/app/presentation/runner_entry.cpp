#include "runner_entry.h"

#include "app_main.h"
#include "presentation/app_window.h"
#include "services/app_exit.h"

#include <QQuickWindow>
#include <QStringList>

int quorvaneAppStart(int argc, const char *const *argv, quorvane::engine::EngineHost *host,
    void (*windowDestroyed)(void *context), void *context)
{
    using namespace quorvane;
    AppWindow::setEngineHost(host);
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
