/*
 * Brings the window forward and passes on the link when the program is activated, and writes
 * refused links to the log as warnings.
 */
#include "activation_entry.h"

#include "services/deep_link.h"
#include "services/window_manager.h"
#include "utils/log_file.h"

#include <QString>

void quorvaneAppActivate(const char *link)
{
    using namespace quorvane;
    // The manager is null once AppWindow::destroy() has run; the link below is still delivered
    // then.
    if (WindowManager *window = windowManager()) {
        window->restore();
        window->show();
        window->focus();
    }
    const QString text = link ? QString::fromUtf8(link) : QString();
    if (!text.isEmpty())
        DeepLinkStream::instance().deliver(text);
}

void quorvaneAppLinkRefused(const char *reason)
{
    using namespace quorvane;
    const QString text = reason ? QString::fromUtf8(reason) : QString();
    writeLog(QStringLiteral("[deeplink] link from a later start refused: ") + text, QStringLiteral("deeplink"),
        LogLevel::warning);
}
