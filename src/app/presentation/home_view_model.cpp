#include "presentation/home_view_model.h"

#include "core/lib_core.h"
#include "i18n/locale_settings.h"
#include "presentation/dialog_host.h"
#include "presentation/platform_services.h"
#include "services/app_config.h"
#include "services/core_config.h"
#include "utils/async.h"
#include "utils/errors.h"
#include "utils/format.h"

#include <QPointer>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quorvane {

namespace {

// The pause between the two light pulses of a toggle tap.
constexpr auto togglePulseGap = 120ms;

QString modeIcon(const QString &mode)
{
    if (mode == u"rule"_s)
        return u"rule"_s;
    if (mode == u"global"_s)
        return u"public"_s;
    if (mode == u"direct"_s)
        return u"phonelink"_s;
    return u"alt_route"_s;
}

// Assigns and reports whether the value changed, so each effect emits only real changes.
template <typename T> bool assign(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

HomeViewModel::HomeViewModel(QObject *parent)
    : QObject(parent)
{
    // Statistics: the cards' texts follow every report.
    _effects.push_back(std::make_unique<reactive::Effect>([this] {
        const CoreStats stats = LibCore::instance().stats.get().value_or(CoreStats {});
        const qint64 connections = LibCore::instance().connectionCount.get();
        bool changed = assign(_uploadSpeed, formatBytes(stats.uploadSpeed) + u"/s"_s);
        changed |= assign(_downloadSpeed, formatBytes(stats.downloadSpeed) + u"/s"_s);
        changed |= assign(_uploadTotal, formatBytes(stats.uploadTotal));
        changed |= assign(_downloadTotal, formatBytes(stats.downloadTotal));
        changed |= assign(_memory, formatBytes(stats.memory));
        changed |= assign(_connectionCount, QString::number(connections));
        if (changed)
            emit statsChanged();
    }));

    // Outbound modes: the options, their labels in the current language, and whether they react.
    _effects.push_back(std::make_unique<reactive::Effect>([this] {
        LibCore &core = LibCore::instance();
        const QStringList available = core.availableModes.get();
        const QString current = core.mode.get();
        const bool running = core.state.get() == u"running"_s;
        std::vector<Option> options;
        options.reserve(static_cast<size_t>(available.size()));
        for (const QString &name : available)
            options.push_back({name, modeLabel(name), modeIcon(name)});
        _modes.setOptions(std::move(options));
        _modes.setCurrent(current);
        if (assign(_modesEnabled, running))
            emit modesEnabledChanged();
    }));

    // The toggle: which capture mode it drives, whether that mode is on, and its label.
    _effects.push_back(std::make_unique<reactive::Effect>([this] {
        const AppConfig &app = appConfig();
        LibCore &core = LibCore::instance();
        const bool tun = app.tunIf.get().value_or(false);
        const bool on = CoreConfig::instance().captureOn();
        const bool hasProfile = app.selectedFile.get().has_value();
        const CaptureSwitchStep step = CoreConfig::instance().captureSwitch.get();
        // A switch under way (an elevation prompt may take a while) shows itself and takes no tap.
        const bool enabled = hasProfile && core.kernelStarted.get() && step == CaptureSwitchStep::idle;
        const Translations &texts = t();
        ToggleLabelKind kind = ToggleLabelKind::Enable;
        QString label;
        if (step != CaptureSwitchStep::idle) {
            kind = ToggleLabelKind::Switching;
            label = step == CaptureSwitchStep::elevating ? texts.home.waitingForAuthorization : texts.home.switching;
        } else if (!hasProfile) {
            kind = ToggleLabelKind::NoProfile;
            label = texts.home.pleaseAddProfile;
        } else if (on) {
            // Read only while on, so reports do not wake this effect while the label is fixed.
            kind = ToggleLabelKind::Running;
            const std::optional<CoreStats> &stats = core.stats.get();
            label = formatDuration(stats ? stats->startedAt : 0);
        } else {
            label = texts.home.enable;
        }
        bool changed = assign(_tunChosen, tun);
        changed |= assign(_proxyOn, on);
        changed |= assign(_toggleEnabled, enabled);
        changed |= assign(_toggleLabelKind, kind);
        changed |= assign(_toggleLabel, label);
        if (changed)
            emit toggleChanged();
    }));

    // The start-up error: its first appearance shows the band for the rest of the page's life.
    _effects.push_back(std::make_unique<reactive::Effect>([this] {
        const std::optional<QString> error = appConfig().initError.get();
        bool changed = assign(_initError, error.value_or(QString()));
        if (error && !_initErrorCardShown) {
            _initErrorCardShown = true;
            changed = true;
        }
        if (changed)
            emit initErrorChanged();
    }));

    // Profile errors reported by other parts of the program: each is queued as it comes (several
    // may follow one another before a dialog can open), shown once in turn, and cleared.
    _effects.push_back(std::make_unique<reactive::Effect>([this] {
        const std::optional<QString> error = appConfig().profileError.get();
        if (!error)
            return;
        _profileErrors.append(*error);
        if (_profileErrors.size() == 1)
            // After the current frame: the effect may run inside a change the screen is making.
            QTimer::singleShot(0, this, [this] { _showProfileErrors(); });
    }));
}

HomeViewModel::~HomeViewModel() = default;

QCoro::Task<> HomeViewModel::_showProfileErrors()
{
    const QPointer<HomeViewModel> shown(this);
    while (!_profileErrors.isEmpty()) {
        // Every error set so far is queued: the value goes back to nothing, and the next one
        // set while a dialog is open joins the queue.
        appConfig().profileError.set(std::nullopt);
        co_await DialogHost::instance().showErrorDialog(_profileErrors.constFirst());
        if (!shown)
            co_return;
        _profileErrors.removeFirst();
    }
}

void HomeViewModel::chooseMode(const QString &name)
{
    if (!_modesEnabled)
        return;
    CoreConfig::instance().changeModeStr(name);
}

void HomeViewModel::chooseTun(bool tun)
{
    appConfig().tunIf.set(tun);
}

void HomeViewModel::toggle()
{
    if (!_toggleEnabled)
        return;
    _toggle(_tunChosen, _proxyOn);
}

QCoro::Task<> HomeViewModel::_toggle(bool tunChosen, bool on)
{
    // The page may be gone when the switch ends: `shown` turns null with it.
    const QPointer<HomeViewModel> shown(this);
    Haptics &haptics = PlatformServices::instance().haptics();
    haptics.lightImpact();
    co_await delay(togglePulseGap);
    haptics.lightImpact();
    std::exception_ptr failure;
    try {
        if (tunChosen)
            co_await CoreConfig::instance().toggleTun(!on);
        else
            co_await CoreConfig::instance().toggleSystemProxy(!on);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !shown)
        co_return;
    const QString text = errorText(failure);
    DialogHost::instance().showErrorDialog(text.contains(u"VPN_DENIED"_s) ? t().home.vpnPermissionDenied : text);
}

void HomeViewModel::copyInitError()
{
    PlatformServices::instance().clipboard().setText(_initError);
}

void HomeViewModel::closeInitError()
{
    appConfig().initError.set(std::nullopt);
}

} // namespace quorvane
