#pragma once
// The checks that run once after start-up: refresh the due subscriptions, then (where the user
// enabled it) look for a new release and offer it in the update dialog. Log tag
// "startup-checks".

#include <QCoroTask>
#include <QString>

#include <functional>

namespace quorvane {

// What the update dialog needs from the UI; the UI installs its implementation.
class UpdatePresenter {
public:
    enum class Choice { ignoreThisVersion, remindLater, download };

    struct Dialog {
        QString title; // startup.newVersionFound
        QString text; // startup.currentAndLatest
        QString ignoreLabel; // startup.ignoreThisVersion
        QString remindLabel; // startup.remindLater
        QString downloadLabel; // startup.goDownload, the emphasised button
    };

    virtual ~UpdatePresenter() = default;
    // False while there is no window to show a dialog on (for example during the splash).
    virtual bool hasContext() const = 0;
    // Shows the modal dialog without waiting; `onChoice` runs once with the button pressed,
    // after the dialog closed.
    virtual void showUpdateDialog(const Dialog &dialog, std::function<void(Choice)> onChoice) = 0;
    // Opens a web page in the default browser without waiting.
    virtual void openUrl(const QString &url) = 0;
};

// The presenter in use, or null (then no dialog is shown). Not owned.
void setUpdatePresenter(UpdatePresenter *presenter);
UpdatePresenter *updatePresenter();

QCoro::Task<> runStartupChecks();
void _showUpdateDialog(const QString &latest);

} // namespace quorvane
