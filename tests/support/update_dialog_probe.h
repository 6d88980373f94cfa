#pragma once
// Stands in for the window while the start-up checks run: counts how often they got as far as
// offering the update dialog (there is never a window to show it on), so a test knows when the
// checks have finished.
#include "services/startup_checks.h"

namespace quorvane::test {

class UpdateDialogProbe : public UpdatePresenter {
public:
    UpdateDialogProbe() { setUpdatePresenter(this); }
    ~UpdateDialogProbe() override { setUpdatePresenter(nullptr); }
    UpdateDialogProbe(const UpdateDialogProbe &) = delete;
    UpdateDialogProbe &operator=(const UpdateDialogProbe &) = delete;

    bool hasContext() const override
    {
        ++_offers;
        return false;
    }
    void showUpdateDialog(const Dialog &, std::function<void(Choice)>) override { }
    void openUrl(const QString &) override { }
    int offers() const { return _offers; }

private:
    mutable int _offers = 0;
};

} // namespace quorvane::test
