/*
 * Shows the update dialog as a coroutine on the dialog host and turns the id of the pressed button
 * into the presenter's choice. The caller gets control back while the dialog is open, and the
 * answer arrives later through its callback.
 */
#include "presentation/update_prompt.h"

#include "presentation/dialog_host.h"
#include "presentation/platform_services.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Both parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle once it suspends.
QCoro::Task<> runDialog(UpdatePresenter::Dialog dialog, std::function<void(UpdatePresenter::Choice)> onChoice)
{
    QList<DialogAction> actions;
    // The ids tie the buttons to the comparisons below. An id without a branch there would end up
    // as "later".
    actions.append({u"ignore"_s, dialog.ignoreLabel, ButtonKind::Text});
    actions.append({u"remind"_s, dialog.remindLabel, ButtonKind::Text});
    actions.append({u"download"_s, dialog.downloadLabel, ButtonKind::Filled});
    const std::optional<QString> choice
        = co_await DialogHost::instance().choose(dialog.title, dialog.text, std::move(actions));
    // Dismissed (Esc, or the window went away) counts as "later".
    if (choice == u"ignore"_s)
        onChoice(UpdatePresenter::Choice::ignoreThisVersion);
    else if (choice == u"download"_s)
        onChoice(UpdatePresenter::Choice::download);
    else
        onChoice(UpdatePresenter::Choice::remindLater);
}

} // namespace

bool DialogHostUpdatePresenter::hasContext() const
{
    return DialogHost::instance().hasContext();
}

void DialogHostUpdatePresenter::showUpdateDialog(const Dialog &dialog, std::function<void(Choice)> onChoice)
{
    runDialog(dialog, std::move(onChoice)); // not awaited: the checks end while the dialog is open
}

void DialogHostUpdatePresenter::openUrl(const QString &url)
{
    PlatformServices::instance().urlLauncher().open(QUrl(url));
}

} // namespace quorvane
