#pragma once
// The services' shell presenter on the window: dialogs and message bars through the dialog host
// (so nothing appears while there is no screen), pages through the router.

#include "services/shell_presenter.h"

namespace quorvane {

class DialogHostShellPresenter : public ShellPresenter {
public:
    bool hasContext() const override;
    QCoro::Task<bool> confirm(QString title, QString message, QString confirmText) override;
    QCoro::Task<bool> showErrorDialog(QString message) override;
    void showMessage(const QString &text) override;
    void showProfiles() override;
};

} // namespace quorvane
