/*
 * Runs the start-up checks in sequence: subscriptions first, then the release check, and at the
 * end a dialog through the installed presenter. The first two handle their own exceptions, so a
 * failed refresh still lets the release check run, while a failed release check ends the run
 * without a dialog. The user's answer arrives in a callback, possibly after runStartupChecks has
 * finished.
 */
#include "services/startup_checks.h"

#include "i18n/locale_settings.h"
#include "i18n/translations.h"
#include "services/app_config.h"
#include "services/update_checker.h"
#include "utils/constants.h"
#include "utils/errors.h"
#include "utils/log_file.h"

#include <optional>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

UpdatePresenter *currentPresenter = nullptr;

const QString tag = u"startup-checks"_s;

// A thrown error becomes nullopt, which the caller treats as nothing to offer.
QCoro::Task<std::optional<QString>> checkQuietly()
{
    try {
        auto latest = co_await checkForUpdate();
        co_return latest;
    } catch (...) {
        co_return std::nullopt; // logged by the checker
    }
}

} // namespace

void setUpdatePresenter(UpdatePresenter *presenter)
{
    currentPresenter = presenter;
}

UpdatePresenter *updatePresenter()
{
    return currentPresenter;
}

QCoro::Task<> runStartupChecks()
{
    try {
        co_await checkSubUpdates();
    } catch (...) {
        writeLog(u"启动检查订阅更新失败: "_s + errorText(std::current_exception()), tag, LogLevel::warning);
    }
    if (!appConfig().autoCheckUpdate.peek())
        co_return;
    const std::optional<QString> latest = co_await checkQuietly();
    if (!latest)
        co_return;
    try {
        // An ignored version stops here; for another one the stored mark is dropped before the
        // dialog is offered.
        if (isVersionIgnored(*latest))
            co_return;
        clearIgnoredVersion();
    } catch (...) {
        writeLog(
            u"read or write ignored version failed: "_s + errorText(std::current_exception()), tag, LogLevel::warning);
        co_return;
    }
    _showUpdateDialog(*latest);
}

void _showUpdateDialog(const QString &latest)
{
    UpdatePresenter *presenter = currentPresenter;
    if (!presenter || !presenter->hasContext())
        return;
    const auto &texts = t().startup;
    const UpdatePresenter::Dialog dialog {
        .title = texts.newVersionFound,
        .text = texts.currentAndLatest(Defaults::appVersion(), latest),
        .ignoreLabel = texts.ignoreThisVersion,
        .remindLabel = texts.remindLater,
        .downloadLabel = texts.goDownload,
    };
    // The choice may come after this function has returned, so the version is captured by value.
    presenter->showUpdateDialog(dialog, [latest](UpdatePresenter::Choice choice) {
        switch (choice) {
        case UpdatePresenter::Choice::ignoreThisVersion: try { ignoreVersion(latest);
            } catch (...) {
                writeLog(u"ignore version failed: "_s + errorText(std::current_exception()), tag, LogLevel::warning);
            }
            break;
        case UpdatePresenter::Choice::remindLater: break;
        case UpdatePresenter::Choice::download:
            // Read again instead of capturing the pointer above, since the presenter may have been
            // replaced or unset while the dialog was open.
            if (UpdatePresenter *current = currentPresenter)
                current->openUrl(releaseFeed().downloadPage.toString());
            break;
        }
    });
}

} // namespace quorvane
