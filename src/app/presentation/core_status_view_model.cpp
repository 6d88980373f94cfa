/*
 * Turns the core's state string and the start-up error into an indicator, a disconnected flag and
 * a tooltip, and runs the reconnect that a tap asks for. An effect computes the three values
 * together and emits changed() once for them all. A tap leads through the confirmation to the
 * reconnect, whose writes to initError feed back into that effect.
 */
#include "presentation/core_status_view_model.h"

#include "app_main.h"
#include "core/lib_core.h"
#include "i18n/locale_settings.h"
#include "presentation/dialog_host.h"
#include "services/app_config.h"
#include "utils/errors.h"

#include <QQmlEngine>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// A start-up error counts as disconnected whatever the state: "initialized" with an error set
// still gets the reconnect texts.
bool isDisconnected(const std::optional<QString> &initError, const QString &state)
{
    return initError.has_value() || state == u"destroyed"_s || state == u"created"_s;
}

CoreStatusViewModel::Indicator indicatorFor(const QString &state)
{
    using Indicator = CoreStatusViewModel::Indicator;
    if (state == u"created"_s || state == u"starting"_s || state == u"stopping"_s)
        return Indicator::Busy;
    if (state == u"initialized"_s)
        return Indicator::Idle;
    if (state == u"destroyed"_s)
        return Indicator::Error;
    // Every other string, an unknown one included, shows as running.
    return Indicator::Running;
}

} // namespace

CoreStatusViewModel &CoreStatusViewModel::instance()
{
    static CoreStatusViewModel *model = new CoreStatusViewModel; // process-wide, shared with QML
    return *model;
}

CoreStatusViewModel *CoreStatusViewModel::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

CoreStatusViewModel::CoreStatusViewModel()
{
    rebind();
}

void CoreStatusViewModel::rebind()
{
    // Assigning a new effect drops the earlier one, so this also works again after unbind().
    _effect = std::make_unique<reactive::Effect>([this] {
        const QString state = LibCore::instance().state.get();
        const bool disconnected = isDisconnected(appConfig().initError.get(), state);
        const Translations &texts = t();
        _indicator = indicatorFor(state);
        _disconnected = disconnected;
        _tooltip = disconnected ? texts.core.coreDisconnected : texts.core.coreState;
        emit changed();
    });
}

void CoreStatusViewModel::tap()
{
    // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle.
    _confirmReconnect();
}

QCoro::Task<> CoreStatusViewModel::_confirmReconnect()
{
    // The wording is settled before the dialog opens and stays if the state changes meanwhile;
    // both wordings lead to the same _doReconnect().
    const bool disconnected = isDisconnected(appConfig().initError.peek(), LibCore::instance().state.peek());
    const Translations &texts = t();
    const bool confirmed
        = co_await DialogHost::instance().confirm(disconnected ? texts.core.reconnectCore : texts.core.restartCore,
            disconnected ? texts.core.reconnectMessage : texts.core.restartMessage,
            disconnected ? texts.core.reconnect : texts.core.restart);
    if (confirmed)
        co_await _doReconnect();
}

QCoro::Task<> CoreStatusViewModel::_doReconnect()
{
    appConfig().initError.set(std::nullopt);
    std::exception_ptr failure;
    try {
        // Also finishes a start-up that never reached the core, so the settings are loaded
        // before anything can save them.
        co_await reconnectCore();
    } catch (...) {
        // Held until after the handler, so no exception leaves the task that tap() dropped.
        failure = std::current_exception();
    }
    // The icon sits in every header bar: it is shown as long as the main window has its pages.
    if (failure && DialogHost::instance().hasContext())
        appConfig().initError.set(t().core.connectionFailed(errorText(failure)));
}

} // namespace quorvane
