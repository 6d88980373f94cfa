/*
 * Drives the profiles page: an effect turns the profile list, the selection, the running refreshes
 * and a timer tick into cards, and the page's actions change those sources rather than the cards.
 * Slow actions run as coroutines that nobody waits for, so each may resume after the page is
 * destroyed. Those that touch the page or report an error afterwards hold a QPointer to it and
 * test that first. The set of files being refreshed is shared by all pages of the process.
 */
#include "presentation/profiles_view_model.h"

#include "i18n/locale_settings.h"
#include "presentation/dialog_host.h"
#include "presentation/platform_services.h"
#include "presentation/profile_card.h"
#include "presentation/profile_edit.h"
#include "services/app_config.h"
#include "services/file_import.h"
#include "services/profile_list.h"
#include "services/subscription.h"
#include "utils/errors.h"

#include <QDateTime>
#include <QPointer>
#include <QSet>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// The files whose refresh a card started and that has not ended yet. It outlives the page, so a
// page shown again while a refresh runs still shows that card as busy.
reactive::Signal<QSet<QString>> &updatingFiles()
{
    static reactive::Signal<QSet<QString>> files;
    return files;
}

void setUpdating(const QString &file, bool updating)
{
    // The set is copied, changed and stored whole, so the effects that read it are notified
    // through set.
    QSet<QString> files = updatingFiles().peek();
    if (updating)
        files.insert(file);
    else
        files.remove(file);
    updatingFiles().set(files);
}

// Shows a failure without waiting for the dialog to close.
void reportFailure(const QString &message)
{
    DialogHost::instance().showErrorDialog(message);
}

} // namespace

// The timer and the effect both end with the object: the timer's connection has it as context, and
// the effect is a member.
ProfilesViewModel::ProfilesViewModel(QObject *parent)
    : QObject(parent)
{
    _timeagoTick.set(1); // raised once when the page is made
    _timeagoTimer.setInterval(timeagoPeriod);
    connect(&_timeagoTimer, &QTimer::timeout, this, [this] {
        _timeagoTick.set(_timeagoTick.peek() + 1);
        emit timeagoTickChanged();
    });
    _timeagoTimer.start();

    _effect = std::make_unique<reactive::Effect>([this] {
        AppConfig &config = appConfig();
        const QList<Profile> &profiles = config.profiles.get();
        const std::optional<QString> &selected = config.selectedFile.get();
        const QSet<QString> &updating = updatingFiles().get();
        // The value is not used; reading it makes the effect run again at each tick, so the
        // relative times are worked out anew.
        _timeagoTick.get();
        // One time for the whole pass, so that all cards measure their age from the same moment.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        std::vector<ProfileCard> cards;
        cards.reserve(static_cast<size_t>(profiles.size()));
        for (const Profile &profile : profiles)
            cards.push_back(profileCard(profile, selected == profile.file, updating.contains(profile.file), now));
        _cards.setCards(std::move(cards));
    });
}

ProfilesViewModel::~ProfilesViewModel() = default;

int ProfilesViewModel::columnsFor(qreal width) const
{
    return width > 400 ? 2 : 1;
}

void ProfilesViewModel::scrolled(qreal position)
{
    if (_addButton.scrolledTo(position))
        emit addButtonShownChanged();
}

void ProfilesViewModel::select(const QString &file)
{
    // A card may name a profile that has just been removed; the selection then stays as it was.
    if (findProfile(file))
        appConfig().selectedFile.set(file);
}

void ProfilesViewModel::refresh(const QString &file)
{
    _update(file);
}

void ProfilesViewModel::remove(const QString &file)
{
    _remove(file);
}

bool ProfilesViewModel::submitEdit(
    const QString &file, const QString &name, const QString &url, const QString &interval)
{
    const std::optional<Profile> old = findProfile(file);
    if (!old)
        return true; // removed meanwhile: nothing left to edit
    const std::optional<EditResult> result = buildEditResult(*old, name, url, interval);
    if (!result)
        return false;
    // Only a new URL needs a download to prove it works. A changed name or interval is stored at
    // once.
    if (old->type == ProfileType::url && result->urlChanged)
        _applyUrlChange(file, result->name, result->url.value_or(QString()), result->interval);
    else
        replaceProfile(applyEdit(*old, *result));
    return true;
}

void ProfilesViewModel::addFromFile()
{
    _addFromFile();
}

void ProfilesViewModel::copyToClipboard(const QString &text)
{
    PlatformServices::instance().clipboard().setText(text);
}

void ProfilesViewModel::submitUrl(const QString &text)
{
    const QString url = text.trimmed();
    // A second submit during an import would start a parallel download, so it is dropped.
    if (url.isEmpty() || _urlImporting)
        return;
    _addFromUrl(url);
}

// The coroutines take their strings by value, because the caller's references may be gone once
// they resume.
QCoro::Task<> ProfilesViewModel::_update(QString file)
{
    // Skips a file that has no URL or is already being refreshed, so two quick clicks start one
    // download.
    const std::optional<Profile> profile = findProfile(file);
    if (!profile || !profile->url || updatingFiles().peek().contains(file))
        co_return;
    const QPointer<ProfilesViewModel> shown(this);
    setUpdating(file, true);
    // The exception is kept until after the try block, so the busy mark is cleared on success and
    // failure alike and before any dialog appears.
    std::exception_ptr failure;
    try {
        co_await refreshProfile(*profile);
    } catch (...) {
        failure = std::current_exception();
    }
    setUpdating(file, false);
    // A profile removed during its refresh needs no error message, nor does a page that is gone.
    if (failure && shown && findProfile(file))
        reportFailure(t().profiles.updateFailed(errorText(failure)));
}

QCoro::Task<> ProfilesViewModel::_remove(QString file)
{
    const std::optional<Profile> profile = findProfile(file);
    if (!profile)
        co_return;
    const Translations &texts = t();
    const bool confirmed = co_await DialogHost::instance().confirm(
        texts.profiles.confirmDelete, texts.profiles.confirmDeleteMessage(profile->name), texts.dialogs.delete_, true);
    // No member is used after the wait, so this works even if the page closed while the question
    // was open.
    if (confirmed)
        removeProfile(file);
}

QCoro::Task<> ProfilesViewModel::_applyUrlChange(QString file, QString name, QString url, qint64 interval)
{
    const std::optional<Profile> old = findProfile(file);
    if (!old)
        co_return;
    // The edit is made on a copy. The listed profile keeps its old values while the download runs.
    Profile changed = *old;
    changed.name = std::move(name);
    changed.url = std::move(url);
    changed.interval = interval;
    const QPointer<ProfilesViewModel> shown(this);
    try {
        // Downloads the new URL into a new file and puts it in place of the old profile; on a
        // failure the old profile stays as it was.
        co_await refreshProfile(changed);
    } catch (...) {
        if (shown)
            reportFailure(t().profiles.urlValidationFailed(errorText(std::current_exception())));
    }
}

QCoro::Task<> ProfilesViewModel::_addFromFile()
{
    const QPointer<ProfilesViewModel> shown(this);
    const Translations &texts = t();
    // (g++ 12 cannot build a braced list inside a co_await expression: the list is made first.)
    QStringList extensions {u"yaml"_s, u"yml"_s, u"json"_s, u"txt"_s};
    const std::optional<QString> picked
        = co_await PlatformServices::instance().fileDialogs().pickFile(texts.profiles.fromFile, std::move(extensions));
    if (!picked || !shown)
        co_return;
    const QString name = importDisplayName(*picked);
    // The name is checked before the import starts, so a file whose name is already taken is never
    // imported.
    if (profileNameTaken(appConfig().profiles.peek(), name)) {
        reportFailure(t().profiles.configExists(name));
        co_return;
    }
    try {
        co_await importProfileFile(*picked);
    } catch (...) {
        if (shown)
            reportFailure(t().profiles.fileCopyFailed(errorText(std::current_exception())));
    }
}

QCoro::Task<> ProfilesViewModel::_addFromUrl(QString url)
{
    const QPointer<ProfilesViewModel> shown(this);
    // Set before the first wait, so a further submitUrl already finds the import running.
    setUrlImporting(true);
    std::exception_ptr failure;
    try {
        co_await importSubscription(url);
    } catch (...) {
        failure = std::current_exception();
    }
    // Without the page there is no member to reset and no dialog to close; going on would use a
    // destroyed object.
    if (!shown)
        co_return;
    if (failure)
        reportFailure(t().profiles.importFailed(errorText(failure)));
    else
        emit urlImportSucceeded();
    setUrlImporting(false);
}

void ProfilesViewModel::setUrlImporting(bool importing)
{
    // The change signal is emitted only when the value differs, so QML bindings are not run again
    // for nothing.
    if (_urlImporting == importing)
        return;
    _urlImporting = importing;
    emit urlImportingChanged();
}

} // namespace quorvane
