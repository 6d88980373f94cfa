#pragma once
// The start-up update dialog on the window: the update presenter of the start-up checks, showing
// its dialog through the dialog host, so nothing appears while there is no screen (the splash, a
// hidden start without the main router) and the choice comes back once the dialog has closed.

#include "services/startup_checks.h"

namespace quorvane {

class DialogHostUpdatePresenter : public UpdatePresenter {
public:
    bool hasContext() const override;
    void showUpdateDialog(const Dialog &dialog, std::function<void(Choice)> onChoice) override;
    void openUrl(const QString &url) override;
};

} // namespace quorvane
