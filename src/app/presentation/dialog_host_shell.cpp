/*
 * Forwards the calls of ShellPresenter to the DialogHost and Router singletons and keeps no state
 * of its own. The coroutine methods hand back the host's task as it is, so a caller awaits the
 * dialog host directly, with no extra coroutine frame here.
 */
#include "presentation/dialog_host_shell.h"

#include "presentation/dialog_host.h"
#include "presentation/router.h"

using namespace Qt::StringLiterals;

namespace quorvane {

bool DialogHostShellPresenter::hasContext() const
{
    return DialogHost::instance().hasContext();
}

QCoro::Task<bool> DialogHostShellPresenter::confirm(QString title, QString message, QString confirmText)
{
    return DialogHost::instance().confirm(std::move(title), std::move(message), std::move(confirmText));
}

QCoro::Task<bool> DialogHostShellPresenter::showErrorDialog(QString message)
{
    return DialogHost::instance().showErrorDialog(std::move(message));
}

void DialogHostShellPresenter::showMessage(const QString &text)
{
    DialogHost::instance().showMessage(text);
}

void DialogHostShellPresenter::showProfiles()
{
    Router::instance().go(u"/profiles"_s);
}

} // namespace quorvane
