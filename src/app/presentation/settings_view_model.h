#pragma once
// The settings page: every row's current value, read from the value's owner (core settings,
// application settings, launch at login, the language), and the change each row makes through
// that owner. The page holds no state of its own; an effect re-reads the values whenever one of
// them or the language changes.

#include "presentation/option_list_model.h"
#include "reactive/effect.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace quorvane {

class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // False until the stored settings are in the running values: the rows then show defaults,
    // so they wait and change nothing.
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // Core section.
    Q_PROPERTY(bool proxyService READ proxyService NOTIFY changed)
    Q_PROPERTY(bool proxyServiceEditable READ proxyServiceEditable NOTIFY changed)
    Q_PROPERTY(bool allowLan READ allowLan NOTIFY changed)
    // The port as a number text, "" when there is none; portLabel shows "Not set" then.
    Q_PROPERTY(QString portText READ portText NOTIFY changed)
    Q_PROPERTY(QString portLabel READ portLabel NOTIFY changed)
    Q_PROPERTY(bool ipv6 READ ipv6 NOTIFY changed)
    Q_PROPERTY(QString tunStack READ tunStack NOTIFY changed)
    Q_PROPERTY(bool clashApi READ clashApi NOTIFY changed)
    Q_PROPERTY(QString apiAddress READ apiAddress NOTIFY changed)
    Q_PROPERTY(QString logLevel READ logLevel NOTIFY changed)
    // General section.
    Q_PROPERTY(bool autoStart READ autoStart NOTIFY changed)
    Q_PROPERTY(QString subUa READ subUa NOTIFY changed)
    Q_PROPERTY(QString subUaLabel READ subUaLabel NOTIFY changed)
    Q_PROPERTY(QString defaultUserAgent READ defaultUserAgent CONSTANT)
    Q_PROPERTY(QString delayTestUrl READ delayTestUrl NOTIFY changed)
    Q_PROPERTY(QString ruleSetProxy READ ruleSetProxy NOTIFY changed)
    Q_PROPERTY(bool autoCheckUpdate READ autoCheckUpdate NOTIFY changed)
    // Appearance section: "system", "light", "dark"; "system", "zh", "en".
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(QString language READ language NOTIFY changed)
    // The options of the choice rows, in order, labelled in the current language; each one's
    // current value is the row's value above.
    Q_PROPERTY(quorvane::OptionListModel *tunStackOptions READ tunStackOptions CONSTANT)
    Q_PROPERTY(quorvane::OptionListModel *logLevelOptions READ logLevelOptions CONSTANT)
    Q_PROPERTY(quorvane::OptionListModel *themeOptions READ themeOptions CONSTANT)
    Q_PROPERTY(quorvane::OptionListModel *languageOptions READ languageOptions CONSTANT)
    // The chips of the User-Agent picker, in order; a chip's value is the agent it puts in the field.
    Q_PROPERTY(quorvane::OptionListModel *userAgentChips READ userAgentChips CONSTANT)

public:
    // The free-text settings of the edit dialog.
    enum class TextSetting { Port, ApiAddress, DelayTestUrl, RuleSetProxy };
    Q_ENUM(TextSetting)
    // The settings of the choice dialog.
    enum class ChoiceSetting { TunStack, LogLevel, Theme, Language };
    Q_ENUM(ChoiceSetting)

    explicit SettingsViewModel(QObject *parent = nullptr);
    ~SettingsViewModel() override;

    bool ready() const { return _ready; }
    bool proxyService() const { return _proxyService; }
    bool proxyServiceEditable() const { return _proxyServiceEditable; }
    bool allowLan() const { return _allowLan; }
    QString portText() const { return _portText; }
    QString portLabel() const { return _portLabel; }
    bool ipv6() const { return _ipv6; }
    QString tunStack() const { return _tunStack; }
    bool clashApi() const { return _clashApi; }
    QString apiAddress() const { return _apiAddress; }
    QString logLevel() const { return _logLevel; }
    bool autoStart() const { return _autoStart; }
    QString subUa() const { return _subUa; }
    QString subUaLabel() const { return _subUaLabel; }
    QString defaultUserAgent() const;
    QString delayTestUrl() const { return _delayTestUrl; }
    QString ruleSetProxy() const { return _ruleSetProxy; }
    bool autoCheckUpdate() const { return _autoCheckUpdate; }
    QString themeMode() const { return _themeMode; }
    QString language() const { return _language; }
    OptionListModel *tunStackOptions() { return &_tunStackOptions; }
    OptionListModel *logLevelOptions() { return &_logLevelOptions; }
    OptionListModel *themeOptions() { return &_themeOptions; }
    OptionListModel *languageOptions() { return &_languageOptions; }
    OptionListModel *userAgentChips() { return &_userAgentChips; }

    // The port rule: "" for a whole number from 1 to 65535, else the error text.
    Q_INVOKABLE QString portError(const QString &text) const;
    // The edit dialog's check before it closes: "" when `text` may be submitted, else the message.
    Q_INVOKABLE QString textError(quorvane::SettingsViewModel::TextSetting setting, const QString &text) const;
    // The edit dialog's OK after a passed check.
    Q_INVOKABLE void submitText(quorvane::SettingsViewModel::TextSetting setting, const QString &text);
    // The choice dialog's entry.
    Q_INVOKABLE void choose(quorvane::SettingsViewModel::ChoiceSetting setting, const QString &value);

    Q_INVOKABLE void setProxyService(bool on);
    Q_INVOKABLE void setAllowLan(bool on);
    Q_INVOKABLE void submitPort(const QString &text);
    Q_INVOKABLE void setIpv6(bool on);
    Q_INVOKABLE void chooseTunStack(const QString &name);
    Q_INVOKABLE void setClashApi(bool on);
    Q_INVOKABLE void submitApiAddress(const QString &text);
    Q_INVOKABLE void chooseLogLevel(const QString &name);
    // Registers or removes launch at login, then stores the setting; a failure keeps the old
    // value and shows the error in a message bar.
    Q_INVOKABLE void setAutoStart(bool on);
    Q_INVOKABLE void submitSubUa(const QString &text);
    Q_INVOKABLE void submitDelayTestUrl(const QString &text);
    Q_INVOKABLE void submitRuleSetProxy(const QString &text);
    Q_INVOKABLE void setAutoCheckUpdate(bool on);
    Q_INVOKABLE void chooseTheme(const QString &name);
    Q_INVOKABLE void chooseLanguage(const QString &value);

    QCoro::Task<> _setAutoStart(bool on);

signals:
    void changed();

private:
    void read();
    // The options' labels in the current language and their current values.
    void readOptions();

    bool _ready = false;
    bool _proxyService = false;
    bool _proxyServiceEditable = true;
    bool _allowLan = false;
    QString _portText;
    QString _portLabel;
    bool _ipv6 = false;
    QString _tunStack;
    bool _clashApi = false;
    QString _apiAddress;
    QString _logLevel;
    bool _autoStart = false;
    QString _subUa;
    QString _subUaLabel;
    QString _delayTestUrl;
    QString _ruleSetProxy;
    bool _autoCheckUpdate = true;
    QString _themeMode;
    QString _language;
    OptionListModel _tunStackOptions {this};
    OptionListModel _logLevelOptions {this};
    OptionListModel _themeOptions {this};
    OptionListModel _languageOptions {this};
    OptionListModel _userAgentChips {this};
    std::unique_ptr<reactive::Effect> _effect; // last: ends before the values above
};

} // namespace quorvane
