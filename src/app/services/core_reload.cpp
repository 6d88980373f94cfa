#include "services/core_reload.h"

#include "core/lib_core.h"
#include "data/local/file_io.h"
#include "domain/profile.h"
#include "i18n/locale_settings.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "services/core_config_merge.h"
#include "utils/constants.h"
#include "utils/errors.h"
#include "utils/log_file.h"
#include "utils/off_loop_task.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {
const QString profileTag = u"profile"_s;

CoreReload *installedInstance = nullptr;

QString coreState()
{
    return LibCore::instance().state.peek();
}

bool tunOn()
{
    return CoreConfig::instance().coreConfig.peek().tunEnabled();
}

QString ruleSetProxy()
{
    return appConfig().ruleSetProxy.peek();
}

// The profile file merged with the current settings. Reading and merging run on a worker thread:
// a profile can be many megabytes.
QCoro::Task<QString> readMergedProfile(QString path)
{
    SingboxConfig settings = CoreConfig::instance().coreConfig.peek();
    const TunStack stack = appConfig().tunStack.peek();
    auto merge = [path = std::move(path), settings = std::move(settings), stack] {
        const QByteArray profile = readWholeFile(path);
        const std::string merged = mergeProfileConfig(
            std::string_view(profile.constData(), static_cast<std::size_t>(profile.size())), settings, stack);
        return QString::fromUtf8(merged.data(), static_cast<qsizetype>(merged.size()));
    };
    QString text = co_await awaitOffLoop(std::move(merge));
    co_return text;
}
} // namespace

CoreReload::CoreReload() = default;
CoreReload::~CoreReload() = default;

CoreReload &CoreReload::instance()
{
    if (installedInstance != nullptr)
        return *installedInstance;
    // Never destroyed: activations may still be in flight while the process ends.
    static CoreReload *const processWide = new CoreReload();
    return *processWide;
}

void CoreReload::useInstance(CoreReload *reload)
{
    installedInstance = reload;
}

std::optional<QString> CoreReload::profilePath(const QString &selection)
{
    if (QDir::isAbsolutePath(selection))
        return selection;
    // Stored names are bare; anything else must not reach outside the profiles directory.
    if (!isBareFileName(selection))
        return std::nullopt;
    return QDir(AppConfig::profilesFullPath()).filePath(selection);
}

QCoro::Task<bool> CoreReload::asyncProfile()
{
    const std::optional<QString> selection = appConfig().selectedFile.peek();
    if (!selection)
        co_return true;
    const std::optional<QString> path = profilePath(*selection);
    if (!path) {
        const QString error = FormatException(u"Not a profile file name: "_s + *selection).text();
        appConfig().profileError.set(error);
        writeLog(u"_activateProfile: unexpected error: "_s + error, profileTag, LogLevel::error);
        co_return false;
    }
    const bool ok = co_await _activateProfile(*path);
    co_return ok;
}

QCoro::Task<bool> CoreReload::_activateProfile(QString path)
{
    // Each activation waits for the one before it, whatever that one's outcome.
    const std::shared_ptr<Completion> previous = _inFlight;
    const auto mine = std::make_shared<Completion>();
    _inFlight = mine;
    const std::weak_ptr<const bool> alive = _alive;
    if (previous)
        co_await previous->wait();
    bool ok = false;
    if (!alive.expired()) {
        try {
            ok = co_await _doActivateProfile(path);
        } catch (...) {
            // _doActivateProfile reports its own failures; this only keeps the chain going.
            ok = false;
        }
    }
    // Activations waiting in turn are released either way; they end at once when this is gone.
    mine->complete();
    if (!alive.expired() && _inFlight == mine)
        _inFlight.reset();
    co_return ok;
}

QCoro::Task<bool> CoreReload::_doActivateProfile(QString path)
{
    LibCore &core = LibCore::instance();
    AppConfig &config = appConfig();
    // The capture this configuration switches on, as merged (the settings may change meanwhile).
    const CaptureFlags wanted = CoreConfig::instance().capture();
    // A failure reports itself, with a hint where TUN was what failed, and the settings go back
    // to the capture the core really runs.
    const auto fail = [&](const QString &error) {
        config.profileError.set(wanted.tun ? t().core.tunStartFailed(error) : error);
        const bool running = core.state.peek() == u"running"_s;
        CoreConfig::instance().restoreCapture(running ? _runningCapture.value_or(CaptureFlags {}) : CaptureFlags {});
    };
    const std::weak_ptr<const bool> alive = _alive;
    try {
        const QString text = co_await readMergedProfile(path);
        if (alive.expired())
            co_return false;

        const QString state = core.state.peek();
        if (state == u"starting"_s) {
            _pendingReload = path;
            writeLog(u"_activateProfile: core is starting, deferring reload"_s, profileTag, LogLevel::debug);
            co_return true;
        }
        if (!lastMergedConfig.peek() && state == u"running"_s) {
            // Found running at program start: adopt it instead of restarting.
            recordMergedConfig(text);
            _runningCapture = wanted;
            if (tunOn())
                co_await writeTunConfigCache(text);
            co_return true;
        }

        core.clearStats();
        QString validationError;
        try {
            validationError = co_await core.checkConfig(text);
        } catch (...) {
            writeLog(u"checkConfig failed: "_s + errorText(std::current_exception()), profileTag, LogLevel::warning);
        }
        if (alive.expired())
            co_return false;
        if (!validationError.isEmpty()) {
            fail(validationError);
            co_return false;
        }

        std::exception_ptr startError;
        try {
            co_await core.startCoreWithContent(text, ruleSetProxy());
        } catch (...) {
            startError = std::current_exception();
        }
        if (alive.expired())
            co_return false;
        if (startError) {
            const QString error = errorText(startError);
            writeLog(u"_activateProfile: startCoreWithContent failed: "_s + error, profileTag, LogLevel::error);
            co_await _rollbackToPreviousConfig(text);
            if (alive.expired())
                co_return false;
            fail(error);
            co_return false;
        }

        recordMergedConfig(text);
        _runningCapture = wanted;
        config.profileError.set(std::nullopt);
        co_await _reapplyMode();
        if (alive.expired())
            co_return false;
        if (tunOn())
            co_await writeTunConfigCache(text);
        co_return true;
    } catch (...) {
        if (alive.expired())
            co_return false;
        const QString error = errorText(std::current_exception());
        fail(error);
        writeLog(u"_activateProfile: unexpected error: "_s + error, profileTag, LogLevel::error);
        co_return false;
    }
}

QCoro::Task<> CoreReload::_rollbackToPreviousConfig(QString failed)
{
    const std::optional<QString> previous = lastMergedConfig.peek();
    if (!previous || *previous == failed)
        co_return;
    const QString target = *previous;
    try {
        co_await LibCore::instance().startCoreWithContent(target, ruleSetProxy());
        writeLog(u"_activateProfile: rolled back to previous config"_s, profileTag, LogLevel::warning);
    } catch (...) {
        writeLog(u"_activateProfile: rollback failed: "_s + errorText(std::current_exception()), profileTag,
            LogLevel::error);
    }
}

QCoro::Task<> CoreReload::_reapplyMode()
{
    // A core that starts a configuration (a new process above all) runs its default mode; the
    // one the user chose, and the window shows, goes back to it.
    const std::optional<Mode> chosen = CoreConfig::instance().coreConfig.peek().mode;
    if (!chosen)
        co_return;
    LibCore &core = LibCore::instance();
    try {
        co_await core.setMode(singboxName(*chosen));
        core.mode.set(memberName(*chosen));
    } catch (...) {
        writeLog(u"re-applying the outbound mode failed: "_s + errorText(std::current_exception()), profileTag,
            LogLevel::warning);
    }
}

void CoreReload::flushPendingReload()
{
    if (!_pendingReload)
        return;
    const QString path = *std::exchange(_pendingReload, std::nullopt);
    writeLog(u"flushPendingReload: replaying deferred reload"_s, profileTag, LogLevel::info);
    _activateProfile(path);
}

void CoreReload::startWatchingSelectedFile()
{
    LibCore::instance().onKernelRunning = [this] { flushPendingReload(); };
    _watch = std::make_unique<reactive::Effect>([this] {
        // The selection is the only input; everything the activation reads stays untracked.
        const std::optional<QString> selection = appConfig().selectedFile.get();
        if (selection)
            reactive::untracked([this] { _onSelectionChanged(); });
    });
}

void CoreReload::_onSelectionChanged()
{
    const QString selection = *appConfig().selectedFile.peek();
    const std::optional<QString> path = profilePath(selection);
    if (!path || !QFileInfo(*path).isFile())
        return;
    writeLog(u"startWatchingSelectedFile: activating profile "_s + selection + u" (state="_s + coreState() + u")"_s,
        profileTag, LogLevel::info);
    appConfig().profileError.set(std::nullopt);
    _activateProfile(*path);
}

void CoreReload::recordMergedConfig(const QString &text)
{
    lastMergedConfig.set(text);
}

QCoro::Task<> CoreReload::writeTunConfigCache(QString text)
{
    const QString path = QDir(Constants::homeDir()).filePath(u"cache-tun.json"_s);
    try {
        // The encoding and the write run on a worker thread. Activations never overlap, so
        // neither do their writes.
        auto write = [path, text = std::move(text)] { replaceFile(path, path + u".tmp"_s, text.toUtf8()); };
        co_await awaitOffLoop(std::move(write));
    } catch (...) {
        writeLog(
            u"writeTunConfigCache failed: "_s + errorText(std::current_exception()), profileTag, LogLevel::warning);
    }
}

} // namespace quorvane
