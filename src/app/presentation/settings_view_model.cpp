/*
 * Mirrors the core and application settings into plain fields for QML and sends each change back
 * to the value's owner. The setters leave the fields alone: a write to an owner makes the effect
 * run read() again, which refreshes the fields and option lists and emits changed. Until the
 * stored settings are loaded, the setters behind the rows return without writing, so defaults
 * can't overwrite saved values. Texts and choices from the dialogs come in through submitText()
 * and choose(), which pass them to the setter for that setting.
 */
#include "presentation/settings_view_model.h"

#include "i18n/locale_settings.h"
#include "presentation/dialog_host.h"
#include "services/app_config.h"
#include "services/autostart.h"
#include "services/core_config.h"
#include "services/stored_settings.h"
#include "utils/constants.h"
#include "utils/errors.h"
#include "utils/log_file.h"

#include <QPointer>

#include <optional>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

const QString tag = u"settings"_s;

// The agents offered as chips after "Default", in order.
const QStringList knownUserAgents {
    u"ClashforWindows/0.20.39"_s, u"clash-verge/v2.5.8"_s, u"clash-meta"_s, u"sing-box/1.14.3"_s};

// Surrounding blanks are allowed: " 7890 " gives 7890, while "", "78.5" and "abc" give nothing.
// The range is not checked here, so "70000" still comes back as a number.
std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

SettingsViewModel::SettingsViewModel(QObject *parent)
    : QObject(parent)
{
    // Start-up loads the settings after the core is up, or never when it cannot be reached; the
    // page loads them itself rather than show (and save) the defaults.
    loadStoredSettings();
    // The values read() gets from their owners become the effect's dependencies, so a new row must
    // be read there to stay current.
    _effect = std::make_unique<reactive::Effect>([this] { read(); });
}

SettingsViewModel::~SettingsViewModel() = default;

void SettingsViewModel::read()
{
    const SingboxConfig core = CoreConfig::instance().coreConfig.get();
    AppConfig &app = appConfig();
    // The result is dropped on purpose: the read only ties the effect to the language, so that the
    // translated labels below are rebuilt when it changes.
    app.localeVersion.get();
    const Translations &texts = t();

    _ready = storedSettingsLoaded();
    // Comparing with true makes an unset value count as off, here and in the switches below.
    const bool systemProxy = core.systemProxy == true;
    // The system proxy forces this switch on: with portEnabled off and systemProxy on, the row
    // shows on and can't be edited.
    _proxyService = core.portEnabled == true || systemProxy;
    _proxyServiceEditable = !systemProxy;
    _allowLan = core.allowLan == true;
    _portText = core.mixedPort ? QString::number(*core.mixedPort) : QString();
    _portLabel = core.mixedPort ? _portText : texts.settings.notSet;
    _ipv6 = core.ipv6 == true;
    _clashApi = core.externalController == true;
    _apiAddress = core.externalControllerAddr.value_or(defaultExternalControllerAddr());
    _logLevel = memberName(core.logLevel.value_or(LogLevel::info));

    _tunStack = memberName(app.tunStack.get());
    _autoStart = app.autoStart.get();
    _subUa = app.subUA.get();
    // Both an empty agent and the built-in one show as "Default"; submitSubUa() stores the
    // built-in one as empty.
    _subUaLabel = _subUa.isEmpty() || _subUa == Defaults::userAgent() ? texts.settings.defaultValue : _subUa;
    _delayTestUrl = app.delayTestUrl.get();
    _ruleSetProxy = app.ruleSetProxy.get();
    _autoCheckUpdate = app.autoCheckUpdate.get();
    // An unset theme or language means following the system, shown as "system".
    _themeMode = memberName(app.themeMode.get().value_or(ThemeMode::system));
    _language = app.appLocale.get().value_or(u"system"_s);
    // Has to come after the fields are filled, because it hands them to the option lists as the
    // current values. The single signal afterwards covers all the properties at once.
    readOptions();
    emit changed();
}

// Rebuilds the lists on each read so that their labels follow the language. The option values are
// the same names that the choose methods turn back into enum members, so the two sides must stay
// in step.
void SettingsViewModel::readOptions()
{
    const auto &texts = t().settings;
    _tunStackOptions.setOptions({{memberName(TunStack::gvisor), texts.tunStackGvisor},
        {memberName(TunStack::mixed), texts.tunStackMixed}, {memberName(TunStack::system), texts.tunStackSystem}});
    _tunStackOptions.setCurrent(_tunStack);
    _logLevelOptions.setOptions(
        {{memberName(LogLevel::debug), texts.logDebug}, {memberName(LogLevel::info), texts.logInfo},
            {memberName(LogLevel::warning), texts.logWarning}, {memberName(LogLevel::error), texts.logError}});
    _logLevelOptions.setCurrent(_logLevel);
    _themeOptions.setOptions({{memberName(ThemeMode::system), texts.themeSystem},
        {memberName(ThemeMode::light), texts.themeLight}, {memberName(ThemeMode::dark), texts.themeDark}});
    _themeOptions.setCurrent(_themeMode);
    // Each language is listed under its own name, untranslated, so a user can find it whatever
    // language is showing.
    _languageOptions.setOptions({{u"system"_s, texts.languageSystem}, {u"zh"_s, u"中文"_s}, {u"en"_s, u"English"_s}});
    _languageOptions.setCurrent(_language);

    // The default chip carries the real agent text rather than an empty one, since submitSubUa()
    // ignores empty input.
    std::vector<Option> chips {{Defaults::userAgent(), texts.defaultValue}};
    for (const QString &agent : knownUserAgents)
        chips.push_back({agent, agent});
    _userAgentChips.setOptions(std::move(chips));
}

QString SettingsViewModel::defaultUserAgent() const
{
    return Defaults::userAgent();
}

// "1" and "65535" pass; "0", "65536" and "abc" return the message.
QString SettingsViewModel::portError(const QString &text) const
{
    const std::optional<int> port = wholeNumber(text);
    if (port && *port >= 1 && *port <= 65535)
        return QString();
    return t().settings.portValidationError;
}

void SettingsViewModel::setProxyService(bool on)
{
    if (!_ready)
        return;
    // The system proxy needs the port: the switch stays on while it is set.
    if (!_proxyServiceEditable)
        return;
    // The update names just the field that changes; the other core setters do the same.
    CoreConfig::instance().updateCoreConfig({.portEnabled = on});
}

void SettingsViewModel::setAllowLan(bool on)
{
    if (!_ready)
        return;
    CoreConfig::instance().updateCoreConfig({.allowLan = on});
}

// Only the port has a rule that can hold the dialog open. An empty API address or test URL passes
// here, but its setter then ignores it and the old value stays.
QString SettingsViewModel::textError(TextSetting setting, const QString &text) const
{
    return setting == TextSetting::Port ? portError(text) : QString();
}

// Call textError() first: submitPort() drops text that is not a number but does not check the
// range itself.
void SettingsViewModel::submitText(TextSetting setting, const QString &text)
{
    switch (setting) {
    case TextSetting::Port: submitPort(text); return;
    case TextSetting::ApiAddress: submitApiAddress(text); return;
    case TextSetting::DelayTestUrl: submitDelayTestUrl(text); return;
    case TextSetting::RuleSetProxy: submitRuleSetProxy(text); return;
    }
}

void SettingsViewModel::choose(ChoiceSetting setting, const QString &value)
{
    switch (setting) {
    case ChoiceSetting::TunStack: chooseTunStack(value); return;
    case ChoiceSetting::LogLevel: chooseLogLevel(value); return;
    case ChoiceSetting::Theme: chooseTheme(value); return;
    case ChoiceSetting::Language: chooseLanguage(value); return;
    }
}

void SettingsViewModel::submitPort(const QString &text)
{
    if (!_ready)
        return;
    if (const std::optional<int> port = wholeNumber(text))
        CoreConfig::instance().updateCoreConfig({.mixedPort = *port});
}

void SettingsViewModel::setIpv6(bool on)
{
    if (!_ready)
        return;
    CoreConfig::instance().updateCoreConfig({.ipv6 = on});
}

void SettingsViewModel::chooseTunStack(const QString &name)
{
    if (!_ready)
        return;
    // A name that matches no member is ignored, and choosing the current stack again writes
    // nothing.
    const std::optional<TunStack> stack = tunStackFromName(name);
    if (stack && *stack != appConfig().tunStack.peek())
        appConfig().tunStack.set(*stack);
}

void SettingsViewModel::setClashApi(bool on)
{
    if (!_ready)
        return;
    CoreConfig::instance().updateCoreConfig({.externalController = on});
}

void SettingsViewModel::submitApiAddress(const QString &text)
{
    if (!_ready)
        return;
    if (!text.isEmpty())
        CoreConfig::instance().updateCoreConfig({.externalControllerAddr = text});
}

void SettingsViewModel::chooseLogLevel(const QString &name)
{
    if (!_ready)
        return;
    const std::optional<LogLevel> level = logLevelFromName(name);
    // Compares with the level shown, where an unset level reads as info, so choosing info in that
    // state leaves it unset.
    if (level && memberName(*level) != _logLevel)
        CoreConfig::instance().updateCoreConfig({.logLevel = *level});
}

void SettingsViewModel::setAutoStart(bool on)
{
    if (!_ready)
        return;
    // Nothing awaits this task, so the coroutine has to deal with its own failures.
    _setAutoStart(on);
}

QCoro::Task<> SettingsViewModel::_setAutoStart(bool on)
{
    // The page may be destroyed while the call below is pending. The pointer then turns null, so
    // after the co_await no member may be used without checking it.
    const QPointer<SettingsViewModel> shown(this);
    QString failure;
    try {
        co_await autostart::setAutoStart(on);
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (failure.isEmpty()) {
        // Stored only once the registration has succeeded, and even if the page is gone by then,
        // so that the setting agrees with the system.
        appConfig().autoStart.set(on);
        co_return;
    }
    // The log line is written in any case; the message appears only while the page still exists.
    writeLog(u"setAutoStart("_s + (on ? u"true"_s : u"false"_s) + u") failed: "_s + failure, tag, LogLevel::warning);
    if (shown)
        DialogHost::instance().showMessage(failure);
}

void SettingsViewModel::submitSubUa(const QString &text)
{
    if (!_ready)
        return;
    const QString agent = text.trimmed();
    if (agent.isEmpty())
        return;
    // The built-in agent is stored as empty, so picking the default chip clears the override
    // instead of fixing today's text.
    appConfig().subUA.set(agent == Defaults::userAgent() ? QString() : agent);
}

void SettingsViewModel::submitDelayTestUrl(const QString &text)
{
    if (!_ready)
        return;
    // Empty input keeps the previous URL, unlike the rule set proxy below, where empty is a valid
    // value.
    if (!text.isEmpty())
        appConfig().delayTestUrl.set(text);
}

void SettingsViewModel::submitRuleSetProxy(const QString &text)
{
    if (!_ready)
        return;
    // An empty text clears the proxy.
    appConfig().ruleSetProxy.set(text);
}

void SettingsViewModel::setAutoCheckUpdate(bool on)
{
    if (!_ready)
        return;
    appConfig().autoCheckUpdate.set(on);
}

void SettingsViewModel::chooseTheme(const QString &name)
{
    if (!_ready)
        return;
    const std::optional<ThemeMode> mode = themeModeFromName(name);
    // An unset mode shows as "system", so choosing "system" then writes nothing.
    if (!mode || name == _themeMode)
        return;
    appConfig().themeMode.set(*mode);
}

void SettingsViewModel::chooseLanguage(const QString &value)
{
    if (!_ready)
        return;
    if (value == _language)
        return;
    // Each branch switches the running language first and then stores the choice. "system" is
    // stored as no value, which read() turns back into "system"; a value outside the three offered
    // changes nothing.
    if (value == u"system"_s) {
        LocaleSettings::instance().useDeviceLocale();
        appConfig().appLocale.set(std::nullopt);
    } else if (value == u"zh"_s || value == u"en"_s) {
        LocaleSettings::instance().setLocaleRaw(value);
        appConfig().appLocale.set(value);
    }
}

} // namespace quorvane
