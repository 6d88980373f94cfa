#pragma once
// What the services that are not screens (the tray, deep links) ask of the window: a dialog, a
// message bar, a page. The window installs its implementation when it is made; while none is
// installed nothing is shown, as while the window has no dialog context.

#include <QCoroTask>
#include <QString>

namespace quorvane {

class ShellPresenter {
public:
    virtual ~ShellPresenter() = default;

    // False while no dialog can be shown (for example during the splash).
    virtual bool hasContext() const = 0;
    // A confirmation with Cancel and the confirm button; true only when confirmed.
    virtual QCoro::Task<bool> confirm(QString title, QString message, QString confirmText) = 0;
    // The error dialog with `message`; false when there was no context to show it in.
    virtual QCoro::Task<bool> showErrorDialog(QString message) = 0;
    // A message bar at the bottom of the window; dropped without a context.
    virtual void showMessage(const QString &text) = 0;
    // Goes to the profiles page.
    virtual void showProfiles() = 0;
};

// The presenter in use, or null. Not owned. Callers fetch it again after every wait: the window
// may have gone meanwhile.
void setShellPresenter(ShellPresenter *presenter);
ShellPresenter *shellPresenter();

} // namespace quorvane
