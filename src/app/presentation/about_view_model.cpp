/*
 * Backs the about page: version rows, the update check, log export, removal of the elevated core
 * and a hidden reaction to repeated logo taps. Public slots guard against a second run and start a
 * coroutine, which sets a busy state, awaits the work and reports through a signal or a message.
 * The page can be closed during a wait, so each coroutine holds a QPointer to the view model and
 * tests it before touching members again. State changes pass through update(), which signals only
 * real changes.
 */
#include "presentation/about_view_model.h"

#include "core/lib_core.h"
#include "data/local/file_io.h"
#include "i18n/locale_settings.h"
#include "presentation/dialog_host.h"
#include "presentation/platform_services.h"
#include "services/update_checker.h"
#include "utils/constants.h"
#include "utils/errors.h"
#include "utils/log_file.h"
#include "utils/project_links.h"

#include <QFileInfo>
#include <QPointer>

#include <optional>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

constexpr int easterEggTaps = 18;
// Taps 1 and 2 stay silent, 3 to 17 give a light pulse, and the 18th sets off the full reaction.
constexpr int firstPulsedTap = 3;

AboutTimings &currentTimings()
{
    // Shared by all instances, so setTimings also affects view models that already exist.
    static AboutTimings timings;
    return timings;
}

void openUrl(const QUrl &url)
{
    PlatformServices::instance().urlLauncher().open(url);
}

// The dialog of a check that found a newer release: Ignore only closes it (the start-up check's
// ignore list stays as it is), Download opens the release page.
QCoro::Task<> offerUpdate(QString latest)
{
    const Translations &texts = t();
    QList<DialogAction> actions;
    actions.append({u"ignore"_s, texts.about.ignore, ButtonKind::Text});
    actions.append({u"download"_s, texts.about.goDownload, ButtonKind::Filled});
    const std::optional<QString> choice = co_await DialogHost::instance().choose(
        texts.about.newVersionFound, texts.about.versionInfo(Defaults::appVersion(), latest), std::move(actions));
    // A dialog closed without a choice yields nullopt, which never equals "download", so nothing
    // opens.
    if (choice == u"download"_s)
        openUrl(releaseFeed().downloadPage);
}

// Log export messages wait behind a message already on screen.
void showQueued(const QString &text)
{
    DialogHost::instance().showMessage(text, {.queued = true});
}

} // namespace

AboutViewModel::AboutViewModel(QObject *parent)
    : QObject(parent)
{
    _tapSeriesTimer.setSingleShot(true);
    connect(&_tapSeriesTimer, &QTimer::timeout, this, [this] { _taps = 0; });
    // Starts during construction; the version arrives later through kernelVersionChanged.
    _loadKernelVersion();
}

AboutViewModel::~AboutViewModel() = default;

void AboutViewModel::setTimings(AboutTimings timings)
{
    currentTimings() = timings;
}

QString AboutViewModel::appVersion() const
{
    return Defaults::appVersion();
}

QString AboutViewModel::websiteUrl() const
{
    return projectLinks::website().toString();
}

QString AboutViewModel::sourceUrl() const
{
    return projectLinks::sourceRepository().toString();
}

bool AboutViewModel::elevationIsService() const
{
#ifdef Q_OS_WIN
    return true;
#else
    // Elsewhere the elevated core is not a Windows service: the platform-neutral wording.
    return false;
#endif
}

void AboutViewModel::tapLogo()
{
    Haptics &haptics = PlatformServices::instance().haptics();
    ++_taps;
    // Only the first tap starts the timer and later ones don't extend it, so all 18 taps must fall
    // within one tapSeries period.
    if (_taps == 1)
        _tapSeriesTimer.start(currentTimings().tapSeries);
    if (_taps < easterEggTaps) {
        if (_taps >= firstPulsedTap)
            haptics.lightImpact();
        return;
    }
    // Resetting the count and stopping the timer lets the next tap begin a new series; a timer
    // left running could cut that series short.
    _taps = 0;
    _tapSeriesTimer.stop();
    emit shake();
    haptics.heavyImpact();
    DialogHost::instance().showMessage(t().about.easterEgg, {.duration = currentTimings().easterEggMessage});
    // With this as context, the second pulse is dropped if the view model is destroyed first.
    QTimer::singleShot(
        currentTimings().secondPulse, this, [] { PlatformServices::instance().haptics().heavyImpact(); });
}

void AboutViewModel::check()
{
    // A QCoro task runs at once up to its first wait, so the state is already Checking when this
    // returns and a second call does nothing.
    if (_checkState != CheckState::Checking)
        _check();
}

QCoro::Task<> AboutViewModel::_check()
{
    const QPointer<AboutViewModel> shown(this);
    setCheckState(CheckState::Checking);
    std::optional<QString> latest;
    bool failed = false;
    try {
        std::optional<QString> found = co_await checkForUpdate();
        latest = std::move(found);
    } catch (...) {
        failed = true; // the checker has logged it
    }
    // Must come before any member access: the view model may have been destroyed during the wait.
    if (!shown)
        co_return;
    if (failed) {
        setCheckState(CheckState::Failed);
        co_return;
    }
    if (!latest) {
        setCheckState(CheckState::UpToDate);
        co_return;
    }
    // Set before the state, so a handler of checkStateChanged already reads the new version.
    _latestVersion = *latest;
    setCheckState(CheckState::HasUpdate);
    // The state is no longer Checking here, so an open dialog doesn't block another check. No
    // member is used after this wait, so no further test is needed.
    co_await offerUpdate(*latest);
}

QCoro::Task<> AboutViewModel::_loadKernelVersion()
{
    const QPointer<AboutViewModel> shown(this);
    QString version;
    try {
        version = co_await LibCore::instance().getVersion();
    } catch (...) {
        // A failed query still ends in a value and a signal, so the row shows "-" instead of
        // staying unset.
        version = u"-"_s;
    }
    if (!shown)
        co_return;
    _kernelVersion = version;
    emit kernelVersionChanged();
}

void AboutViewModel::openWebsite()
{
    openUrl(projectLinks::website());
}

void AboutViewModel::openSourceRepository()
{
    openUrl(projectLinks::sourceRepository());
}

void AboutViewModel::openCoreRepository()
{
    openUrl(projectLinks::coreSourceRepository());
}

QString AboutViewModel::_exportFileName(const QDateTime &localTime)
{
    // Fixed-width parts from year to second make the names sort by time, and there are no colons,
    // which Windows forbids in file names.
    return u"quorvane-"_s + localTime.toString(u"yyyyMMdd-HHmmss"_s) + u".log"_s;
}

void AboutViewModel::exportLog()
{
    if (!_exporting)
        _export();
}

QCoro::Task<> AboutViewModel::_export()
{
    const QPointer<AboutViewModel> shown(this);
    setExporting(true);
    const std::shared_ptr<LogFileWriter> writer = LogFileWriter::global();
    // Each early exit must clear the busy flag, or exportLog() would ignore every later call.
    if (!writer) {
        showQueued(t().about.logNotInitialized);
        setExporting(false);
        co_return;
    }
    if (!QFileInfo::exists(writer->path())) {
        showQueued(t().about.logFileNotExist);
        setExporting(false);
        co_return;
    }
    // Stays empty when the user cancels the save dialog, so a cancelled export ends without a
    // message.
    std::optional<QString> message;
    try {
        // The text is collected before the dialog opens, so log lines written while the user picks
        // a file are not part of it.
        const QString text = co_await LogFileWriter::exportBundle();
        const QByteArray bytes = text.toUtf8();
        const std::optional<QString> target = co_await PlatformServices::instance().fileDialogs().saveFile(
            t().about.exportLog, _exportFileName(QDateTime::currentDateTime()));
        if (target) {
            replaceFile(*target, *target + u".tmp"_s, bytes);
            message = t().about.logExported;
        }
    } catch (...) {
        writeLog(u"export log failed: "_s + errorText(std::current_exception()), u"export"_s, LogLevel::error);
        message = t().about.exportFailed;
    }
    // If the page has gone, the file is already saved or the failure logged; only the message is
    // dropped.
    if (!shown)
        co_return;
    if (message)
        showQueued(*message);
    setExporting(false);
}

void AboutViewModel::removeElevation()
{
    if (!_removingElevation)
        _uninstall();
}

QCoro::Task<> AboutViewModel::_uninstall()
{
    const QPointer<AboutViewModel> shown(this);
    const Translations &texts = t();
    const bool confirmed = co_await DialogHost::instance().confirm(
        texts.about.removeElevationConfirm, texts.about.removeElevationDesc, texts.dialogs.confirm);
    // The busy flag is set only after the confirmation, so two calls could each have a dialog
    // open; testing it again lets just one go on. shown is tested first because reading the flag
    // needs a living object.
    if (!confirmed || !shown || _removingElevation)
        co_return;
    setRemovingElevation(true);
    bool failed = false;
    try {
        co_await LibCore::instance().uninstallServiceAndRestart();
    } catch (...) {
        failed = true;
        writeLog(u"uninstallServiceAndRestart failed: "_s + errorText(std::current_exception()), u"service"_s,
            LogLevel::error);
    }
    if (!shown)
        co_return;
    // t() is called again because the language may have changed during the wait.
    DialogHost::instance().showMessage(failed ? t().about.operationFailed : t().about.elevationRemoved);
    setRemovingElevation(false);
}

// Stores a row's value and tells the page when it changed.
template <typename T> void AboutViewModel::update(T &field, T value, void (AboutViewModel::*changed)())
{
    // An unchanged value sends no signal. The field is stored before the signal goes out, so
    // handlers read the new value.
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*changed)();
}

void AboutViewModel::setCheckState(CheckState state)
{
    update(_checkState, state, &AboutViewModel::checkStateChanged);
}

void AboutViewModel::setExporting(bool busy)
{
    update(_exporting, busy, &AboutViewModel::exportingChanged);
}

void AboutViewModel::setRemovingElevation(bool busy)
{
    update(_removingElevation, busy, &AboutViewModel::removingElevationChanged);
}

} // namespace quorvane
