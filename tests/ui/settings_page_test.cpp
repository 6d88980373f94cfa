// The settings page with real input: each row changes its value only through the value's owner,
// the edit, choice and User-Agent dialogs, and launch at login that fails.
#include "data/local/app_settings_storage.h"
#include "data/local/core_config_storage.h"
#include "data/local/file_io.h"
#include "i18n/locale_settings.h"
#include "presentation/dialog_host.h"
#include "presentation/router.h"
#include "services/app_config.h"
#include "services/autostart.h"
#include "services/core_config.h"
#include "support/event_loop.h"
#include "ui/ui_harness.h"
#include "utils/constants.h"
#include "utils/log_file.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvane;
using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Returns a copy read from the shared core settings at the moment of the call, so a value kept
// from before an edit stays unchanged and can be compared with a later call.
SingboxConfig coreSettings()
{
    return CoreConfig::instance().coreConfig.peek();
}

// The page, started at "/settings".
void openSettings(UiHarness &h)
{
    h.start();
    h.click(u"rail:/settings"_s);
    ASSERT_TRUE(h.find(u"settingsPage"_s));
}

// Scrolls the list so the row is on screen and returns it.
QQuickItem *reveal(UiHarness &h, const QString &name)
{
    // When the row or the list is not found there is nothing to scroll, so the lookup result goes
    // back as it is, which is null for a missing row.
    QQuickItem *item = h.find(name);
    QQuickItem *list = h.find(u"settingsList"_s);
    if (!item || !list)
        return item;
    // The position is measured in the list's content item, not in the window, so the result does
    // not depend on how far the list is already scrolled.
    auto *content = list->property("contentItem").value<QQuickItem *>();
    const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
    // The largest scroll offset that still fills the view. The lower bound of 0 matters when the
    // content is shorter than the list: std::clamp below needs its upper limit to be no less than
    // its lower one.
    const qreal maxY = std::max<qreal>(0, list->property("contentHeight").toReal() - list->height());
    // Leaves 40 pixels above the row where the range allows it. With content 1000 high in a list
    // 600 high, maxY is 400: a row at 300 scrolls to 260, one at 700 stops at 400, and one at 20
    // stays at 0.
    list->setProperty("contentY", std::clamp<qreal>(top - 40, 0, maxY));
    h.settle();
    return item;
}

// Rows further down may lie outside the visible part of the list, so the row is scrolled into view
// before it gets a real click.
void tap(UiHarness &h, const QString &name)
{
    h.click(reveal(h, name));
}

// Replaces the text of a dialog's field with `text` by keyboard.
void typeText(UiHarness &h, const QString &text, const QString &field = u"settingsEditField"_s)
{
    // The click gives the field the keyboard focus, which the key events after it depend on.
    h.click(field);
    h.key(Qt::Key_A, Qt::ControlModifier);
    // The old text is deleted by its own key press, so that an empty `text` really leaves an empty
    // field instead of the selected old value.
    h.key(Qt::Key_Backspace);
    // Each character is sent as a Latin-1 key, and toLatin1() gives 0 for anything outside that
    // set, so callers pass plain ASCII text.
    for (const QChar c : text)
        QTest::keyClick(h.window(), c.toLatin1());
    h.settle(20ms);
}

// Open means that an object with the frame's name can still be found, so a dialog in its closing
// transition counts as open until the frame is gone. Use closed() after a click that dismisses a
// dialog.
bool dialogOpen(UiHarness &h, const QString &frame)
{
    return h.find(frame) != nullptr;
}

// Waits for the dialog's closing transition to end.
bool closed(UiHarness &h, const QString &frame)
{
    return h.waitFor([&] { return !dialogOpen(h, frame); }, 2s);
}

// Collects the log lines that contain `text`, in the order they were written. The list is also
// empty when there is no global writer or its file cannot be opened, so callers check the size
// before they index into it.
QStringList logLines(const QString &text)
{
    std::shared_ptr<LogFileWriter> writer = LogFileWriter::global();
    if (!writer)
        return {};
    // The writer has to finish its flush before the file is read, or the latest lines could be
    // missing from the result.
    await(writer->flush());
    QFile file(writer->path());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList found;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.contains(text))
            found.append(line);
    }
    return found;
}

// A login item store in which every write fails with a system error, while reading reports no
// entry. It drives the path where launch at login cannot be switched on.
class FailingLoginItems : public platform::LoginItemStore {
public:
    std::string commandFor(const std::string &path, const std::string &argument) override
    {
        return path + " " + argument;
    }
    void write(const std::string &) override
    {
        throw platform::SystemError("cannot write the autostart entry: Permission denied", 13);
    }
    void remove() override { }
    std::optional<std::string> read() override { return std::nullopt; }
};

// A login item store that keeps its one entry in an optional owned by the test. The seam builds a
// new store on each call of its factory, so the entry must live outside the store to survive
// between calls. The pointer is not owned and must outlive every store made with it.
class RecordingLoginItems : public platform::LoginItemStore {
public:
    explicit RecordingLoginItems(std::optional<std::string> *entry)
        : _entry(entry)
    { }
    std::string commandFor(const std::string &path, const std::string &argument) override
    {
        return path + " " + argument;
    }
    void write(const std::string &command) override { *_entry = command; }
    void remove() override { _entry->reset(); }
    std::optional<std::string> read() override { return *_entry; }

private:
    std::optional<std::string> *_entry;
};

// The user's files before a start: a port and a log level that are not the defaults.
void storeUserSettings(UiHarness &h)
{
    // The home directory is set first, since the saves below are given no path of their own.
    Constants::setHomeDir(h.supportDir());
    QDir().mkpath(h.supportDir());
    // Only these two fields differ from the defaults, so a later change written on top of unloaded
    // default settings would show up as a lost port or log level.
    CoreConfigStorage::save(SingboxConfig::defaults().copyWith({.mixedPort = 1080, .logLevel = LogLevel::debug}));
    AppStoredConfig app;
    app.subUA = u"mine"_s;
    AppSettingsStorage::save(app.toJson());
}

// Starts with a core that cannot be reached and opens the settings.
void openSettingsWithoutCore(UiHarness &h)
{
    // Both switches must be set before the start: nothing listens for the window, and the attempt
    // to start a core fails as well.
    h.core().stopListening();
    h.setCoreStartFails(true);
    h.start();
    // Checks the precondition of the tests that use this helper: start-up really ended in an
    // error.
    ASSERT_TRUE(appConfig().initError.peek().has_value());
    h.click(u"rail:/settings"_s);
    ASSERT_TRUE(h.find(u"settingsPage"_s));
}

} // namespace

// Start-up never loads the settings when the core cannot be reached; the page loads them itself,
// so a change keeps everything else the user had, and application settings are saved.
TEST(SettingsPageTest, WithoutACoreThePageLoadsTheStoredSettingsAndChangesKeepThem)
{
    // Declared ahead of the seam and the harness because the stores made through the seam write
    // into it, and locals are destroyed in reverse order.
    std::optional<std::string> loginEntry;
    autostart::setSeam({.store = [&loginEntry] { return std::make_unique<RecordingLoginItems>(&loginEntry); },
        .programPath = [] { return u"/opt/quorvane/quorvane"_s; }});
    UiHarness h;
    storeUserSettings(h);
    openSettingsWithoutCore(h);
    // The subtitle shows the port from the stored file, which proves that the page loaded it
    // although start-up did not.
    EXPECT_EQ(reveal(h, u"settingsPort"_s)->property("subtitle").toString(), u"1080"_s);

    tap(h, u"settingsIpv6"_s);
    // Reads the file back instead of the settings in memory: the one switched value must have
    // arrived on disk together with the port and log level stored before the start.
    const SingboxConfig stored = CoreConfigStorage::load();
    EXPECT_EQ(stored.mixedPort, 1080);
    EXPECT_EQ(stored.logLevel, LogLevel::debug);
    EXPECT_EQ(stored.ipv6, true);

    tap(h, u"settingsAutoCheckUpdate"_s);
    tap(h, u"settingsTheme"_s);
    h.click(u"settingsChoice_dark"_s);
    EXPECT_TRUE(closed(h, u"settingsChoiceDialog"_s));
    tap(h, u"settingsAutoStart"_s);
    // Launch at login changes its value only after the store was written, so the test waits for
    // the value before it looks at the recorded command.
    ASSERT_TRUE(h.waitFor([&] { return appConfig().autoStart.peek(); }));
    EXPECT_EQ(loginEntry, "/opt/quorvane/quorvane --autostart");
    flushAppConfig(); // what Exit does
    // Again the check is on what was saved. The User-Agent was never touched here, so finding
    // "mine" shows that the other changes did not overwrite it.
    const AppStoredConfig app = AppStoredConfig::fromJson(AppSettingsStorage::load());
    EXPECT_EQ(app.subUA, u"mine"_s);
    EXPECT_FALSE(app.autoCheckUpdate);
    EXPECT_EQ(app.themeMode, u"dark"_s);
    EXPECT_TRUE(app.autoStart);
    // Clears the seam, whose factory refers to the local loginEntry and must not be used after
    // this test ends.
    autostart::setSeam({});
}

// While a conversion of the earlier product's files is still due, only start-up may read them
// (after converting): the page waits and writes nothing, and neither does a tray switch.
TEST(SettingsPageTest, WithoutACoreAndWithAConversionDueThePageWaitsAndWritesNothing)
{
    UiHarness h;
    storeUserSettings(h);
    // The presence of this file in the support directory is what makes a conversion due, so it has
    // to exist before the window starts.
    QFile legacy(h.supportDir() + u"/config.yaml"_s);
    ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
    legacy.write("mixed-port: 1080\n");
    legacy.close();
    // Taken after the user's settings are stored and before the start, so the comparison at the
    // end covers everything that start-up, the page and the switch might write.
    const QByteArray before = readWholeFile(CoreConfigStorage::filePath());
    openSettingsWithoutCore(h);
    EXPECT_TRUE(h.find(u"settingsWaiting"_s) != nullptr);
    EXPECT_FALSE(reveal(h, u"settingsIpv6"_s)->isEnabled());
    h.click(u"settingsIpv6"_s);
    // Stands for the tray switch. Waiting for the call to finish gives a wrong write the chance to
    // happen before the file is compared.
    await(CoreConfig::instance().toggleSystemProxy(true));
    EXPECT_EQ(readWholeFile(CoreConfigStorage::filePath()), before);
}

// The switch shows on when either portEnabled or systemProxy is set, yet the two are stored apart.
// The test sets portEnabled to false and systemProxy to true, so a switch that is on can only come
// from the system proxy.
TEST(SettingsPageTest, ProxyServiceIsOnAndFixedWhileTheSystemProxyIsOn)
{
    UiHarness h;
    openSettings(h);
    EXPECT_FALSE(h.find(u"settingsAllowLan"_s)); // the service is off: Allow LAN is folded away

    CoreConfig::instance().coreConfig.set(coreSettings().copyWith({.portEnabled = false, .systemProxy = true}));
    h.settle(400ms);
    QQuickItem *toggle = h.find(u"settingsProxyServiceSwitch"_s);
    ASSERT_TRUE(toggle);
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_FALSE(toggle->isEnabled());
    // Both the switch and its row are clicked, since either could pass the change on; the stored
    // portEnabled must stay false after both.
    h.click(toggle);
    h.click(u"settingsProxyService"_s);
    EXPECT_EQ(coreSettings().portEnabled, false);
    EXPECT_TRUE(toggle->property("checked").toBool());
    EXPECT_TRUE(h.find(u"settingsAllowLan"_s));

    // Without the system proxy the switch changes portEnabled, and Allow LAN follows it.
    CoreConfig::instance().coreConfig.set(coreSettings().copyWith({.portEnabled = true, .systemProxy = false}));
    h.settle(400ms);
    // With portEnabled set to true and no system proxy, one click must store false.
    h.click(u"settingsProxyServiceSwitch"_s);
    EXPECT_EQ(coreSettings().portEnabled, false);
    EXPECT_FALSE(h.find(u"settingsProxyServiceSwitch"_s)->property("checked").toBool());
    EXPECT_TRUE(h.waitFor([&] { return !h.find(u"settingsAllowLan"_s); }));
}

// The refused inputs are the nearest values outside the range, 0 and 65536, then a text that is no
// number and an empty one. The accepted ones are the two ends, 65535 and 1.
TEST(SettingsPageTest, PortDialogRefusesWhatIsNotAPortAndSendsTheAcceptedOne)
{
    UiHarness h;
    openSettings(h);
    const qint64 before = *coreSettings().mixedPort;
    tap(h, u"settingsPort"_s);
    ASSERT_TRUE(dialogOpen(h, u"settingsEditDialog"_s));
    EXPECT_EQ(h.textOf(u"settingsEditField"_s), QString::number(before));

    for (const QString &refused : {u"0"_s, u"65536"_s, u"abc"_s, u""_s}) {
        SCOPED_TRACE(refused.toStdString());
        typeText(h, refused);
        h.click(u"settingsDialogOk"_s);
        // A refused value must leave the dialog open, so the next round types into the same field
        // without opening it again.
        EXPECT_TRUE(dialogOpen(h, u"settingsEditDialog"_s));
        EXPECT_EQ(h.textOf(u"settingsEditError"_s), u"Enter a port between 1-65535"_s);
        EXPECT_EQ(*coreSettings().mixedPort, before);
    }
    // Enter acts as OK; the error text stays until the next validation fails.
    typeText(h, u"65535"_s);
    EXPECT_EQ(h.textOf(u"settingsEditError"_s), u"Enter a port between 1-65535"_s);
    h.key(Qt::Key_Return);
    EXPECT_TRUE(closed(h, u"settingsEditDialog"_s));
    EXPECT_EQ(coreSettings().mixedPort, 65535);
    EXPECT_EQ(h.textOf(u"settingsPortSubtitle"_s), u"65535"_s);

    tap(h, u"settingsPort"_s);
    EXPECT_EQ(h.textOf(u"settingsEditError"_s), u""_s); // a new dialog starts without the error
    typeText(h, u"1"_s);
    h.click(u"settingsDialogOk"_s);
    EXPECT_TRUE(closed(h, u"settingsEditDialog"_s));
    EXPECT_EQ(coreSettings().mixedPort, 1);

    // Each accepted port went to the core settings as one change of the port alone.
    const QStringList changes = logLines(u"updateCoreConfig:"_s);
    // Exactly two entries also means that none of the four refused inputs reached the core
    // settings.
    ASSERT_EQ(changes.size(), 2);
    // A field logged as null is not part of the change, so this line proves that the dialog sent
    // the port and left the other settings alone.
    EXPECT_TRUE(changes[0].contains(u"port=65535 allowLan=null mode=null logLevel=null ipv6=null api=null "
                                    u"apiAddr=null portEnabled=null systemProxy=null"_s))
        << changes[0].toStdString();
    EXPECT_TRUE(changes[1].contains(u"port=1 allowLan=null"_s)) << changes[1].toStdString();
}

// The same edit dialog treats an empty text in two ways, depending on the row: the delay test URL
// keeps its old value, while the rule set proxy is stored as empty.
TEST(SettingsPageTest, EmptyTextsKeepTheDelayTestUrlAndClearTheRuleSetProxy)
{
    UiHarness h;
    openSettings(h);
    // Both values are set to known texts first, so that keeping one and clearing the other can be
    // told apart.
    appConfig().delayTestUrl.set(u"http://127.0.0.1:9/generate_204"_s);
    appConfig().ruleSetProxy.set(u"http://127.0.0.1:7890"_s);
    h.settle();

    tap(h, u"settingsDelayTestUrl"_s);
    ASSERT_EQ(h.textOf(u"settingsEditField"_s), u"http://127.0.0.1:9/generate_204"_s);
    typeText(h, u""_s);
    h.click(u"settingsDialogOk"_s);
    EXPECT_TRUE(closed(h, u"settingsEditDialog"_s));
    EXPECT_EQ(appConfig().delayTestUrl.peek(), u"http://127.0.0.1:9/generate_204"_s);

    tap(h, u"settingsRuleSetProxy"_s);
    typeText(h, u""_s);
    h.key(Qt::Key_Return);
    EXPECT_TRUE(closed(h, u"settingsEditDialog"_s));
    EXPECT_EQ(appConfig().ruleSetProxy.peek(), u""_s);

    // Cancel changes nothing either.
    tap(h, u"settingsDelayTestUrl"_s);
    typeText(h, u"http://127.0.0.1:1/x"_s);
    h.click(u"settingsDialogCancel"_s);
    EXPECT_EQ(appConfig().delayTestUrl.peek(), u"http://127.0.0.1:9/generate_204"_s);
}

// The address row exists only while the API is on, so the switch comes first. Turning it off again
// removes the row but must not reset the address behind it.
TEST(SettingsPageTest, ClashApiOffHidesTheAddressAndKeepsIt)
{
    UiHarness h;
    openSettings(h);
    EXPECT_FALSE(h.find(u"settingsApiAddress"_s));
    tap(h, u"settingsClashApi"_s);
    EXPECT_EQ(coreSettings().externalController, true);
    tap(h, u"settingsApiAddress"_s);
    typeText(h, u"127.0.0.1:9191"_s);
    h.click(u"settingsDialogOk"_s);
    EXPECT_TRUE(closed(h, u"settingsEditDialog"_s));
    EXPECT_EQ(coreSettings().externalControllerAddr, u"127.0.0.1:9191"_s);

    tap(h, u"settingsClashApi"_s);
    EXPECT_EQ(coreSettings().externalController, false);
    EXPECT_FALSE(h.find(u"settingsApiAddress"_s));
    EXPECT_EQ(coreSettings().externalControllerAddr, u"127.0.0.1:9191"_s);
}

TEST(SettingsPageTest, ChoosingTheCurrentThemeOrLanguageAgainDoesNothing)
{
    UiHarness h;
    openSettings(h);
    // The device now prefers Chinese, but the program still shows English: choosing "System
    // Default" again must not re-resolve the device's language.
    LocaleSettings::instance().setDeviceLocalesSource([] { return QStringList {u"zh_CN"_s}; });
    tap(h, u"settingsLanguage"_s);
    ASSERT_TRUE(dialogOpen(h, u"settingsChoiceDialog"_s));
    EXPECT_TRUE(h.find(u"settingsChoice_system"_s)->property("current").toBool());
    EXPECT_FALSE(h.find(u"settingsChoice_zh"_s)->property("current").toBool());
    h.click(u"settingsChoice_system"_s);
    EXPECT_TRUE(closed(h, u"settingsChoiceDialog"_s));
    // If the choice had been resolved again, the new device language would have made this zh. The
    // stored choice also stays nullopt, which stands for the system default.
    EXPECT_EQ(LocaleSettings::instance().currentLocale(), AppLocale::en);
    EXPECT_EQ(appConfig().appLocale.peek(), std::nullopt);

    tap(h, u"settingsTheme"_s);
    h.click(u"settingsChoice_dark"_s);
    EXPECT_TRUE(closed(h, u"settingsChoiceDialog"_s));
    EXPECT_EQ(appConfig().themeMode.peek(), ThemeMode::dark);
    h.settle(1300ms); // the change is saved
    // The count is taken once the first choice of the dark theme has been saved; otherwise that
    // pending save would be counted against the second choice.
    const int saves = appConfig().saveCount();
    tap(h, u"settingsTheme"_s);
    h.click(u"settingsChoice_dark"_s);
    EXPECT_TRUE(closed(h, u"settingsChoiceDialog"_s));
    h.settle(1300ms); // past the autosave delay
    EXPECT_EQ(appConfig().saveCount(), saves);

    // Another language switches the whole window; Esc closes the dialog without a change.
    tap(h, u"settingsLanguage"_s);
    h.click(u"settingsChoice_zh"_s);
    EXPECT_TRUE(closed(h, u"settingsChoiceDialog"_s));
    EXPECT_EQ(LocaleSettings::instance().currentLocale(), AppLocale::zh);
    // An explicit language is stored by its code, in contrast to the nullopt of the system default
    // above.
    EXPECT_EQ(appConfig().appLocale.peek(), u"zh"_s);
    EXPECT_EQ(h.textOf(u"appBarTitle"_s), u"设置"_s);
    tap(h, u"settingsLanguage"_s);
    h.key(Qt::Key_Escape);
    EXPECT_TRUE(closed(h, u"settingsChoiceDialog"_s));
    EXPECT_EQ(appConfig().appLocale.peek(), u"zh"_s);
}

TEST(SettingsPageTest, UserAgentPickerStoresTheDefaultAsEmptyAndIgnoresBlanks)
{
    UiHarness h;
    openSettings(h);
    appConfig().subUA.set(u"clash-meta"_s);
    h.settle();
    EXPECT_EQ(h.textOf(u"settingsSubUaSubtitle"_s), u"clash-meta"_s);

    // A chip only fills the field; Cancel keeps the old agent.
    tap(h, u"settingsSubUa"_s);
    EXPECT_EQ(h.textOf(u"settingsUaField"_s), u"clash-meta"_s);
    h.click(u"settingsUaChip_4"_s);
    EXPECT_EQ(h.textOf(u"settingsUaField"_s), u"sing-box/1.14.3"_s);
    EXPECT_EQ(appConfig().subUA.peek(), u"clash-meta"_s);
    h.click(u"settingsDialogCancel"_s);
    EXPECT_TRUE(closed(h, u"settingsUaDialog"_s));
    EXPECT_EQ(appConfig().subUA.peek(), u"clash-meta"_s);

    tap(h, u"settingsSubUa"_s);
    // The first chip fills in the program's default agent. Accepting it stores an empty text
    // instead of the agent itself, and the row then reads "Default".
    h.click(u"settingsUaChip_0"_s);
    EXPECT_EQ(h.textOf(u"settingsUaField"_s), Defaults::userAgent());
    h.click(u"settingsDialogOk"_s);
    EXPECT_TRUE(closed(h, u"settingsUaDialog"_s));
    EXPECT_EQ(appConfig().subUA.peek(), u""_s);
    EXPECT_EQ(h.textOf(u"settingsSubUaSubtitle"_s), u"Default"_s);

    // Typed agents are trimmed; the default typed by hand is stored empty too; blanks change nothing.
    struct Case {
        QString typed;
        QString stored;
    };
    // The order of the cases matters, as each starts from the value the one before it left. The
    // first stores "my-agent/1.0", the blank second must keep exactly that, and the third replaces
    // it with the empty text that stands for the default.
    for (const Case &c : {Case {u"  my-agent/1.0 "_s, u"my-agent/1.0"_s}, Case {u"   "_s, u"my-agent/1.0"_s},
             Case {Defaults::userAgent(), u""_s}}) {
        SCOPED_TRACE(c.typed.toStdString());
        tap(h, u"settingsSubUa"_s);
        typeText(h, c.typed, u"settingsUaField"_s);
        h.key(Qt::Key_Return);
        EXPECT_TRUE(closed(h, u"settingsUaDialog"_s));
        EXPECT_EQ(appConfig().subUA.peek(), c.stored);
    }
}

TEST(SettingsPageTest, FailingLaunchAtLoginKeepsTheSwitchAndShowsTheError)
{
    UiHarness h;
    // The seam is in place before the page opens, so every store the program asks for here is the
    // failing one.
    autostart::setSeam({.store = [] { return std::make_unique<FailingLoginItems>(); },
        .programPath = [] { return u"/opt/quorvane/quorvane"_s; }});
    openSettings(h);
    tap(h, u"settingsAutoStart"_s);
    // The error is shown some time after the click, so its snack bar is waited for before the
    // value and the switch are checked.
    ASSERT_TRUE(h.waitFor([&] { return h.find(u"snackBar"_s) != nullptr; }));
    EXPECT_TRUE(h.textOf(u"snackBar"_s).contains(u"Permission denied"_s)) << h.textOf(u"snackBar"_s).toStdString();
    EXPECT_FALSE(appConfig().autoStart.peek());
    EXPECT_FALSE(h.find(u"settingsAutoStartSwitch"_s)->property("checked").toBool());
    const QStringList warnings = logLines(u"setAutoStart(true) failed: "_s);
    // One line means that a single click led to one failed attempt.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(u"[WARNING] [settings]"_s)) << warnings[0].toStdString();
    autostart::setSeam({});
}

TEST(SettingsPageTest, KeyboardReachesTheAboutRowWhichOpensTheAboutPageAboveTheSettings)
{
    UiHarness h;
    openSettings(h);
    // Tab walks the rows in reading order and scrolls the focused one into view.
    h.find(u"settingsProxyService"_s)->forceActiveFocus();
    QQuickItem *about = h.find(u"settingsAbout"_s);
    // The limit of 40 key presses ends the loop when the focus never arrives; the assertion after
    // it then reports the failure.
    for (int i = 0; i < 40 && !about->hasActiveFocus(); ++i)
        h.key(Qt::Key_Tab);
    ASSERT_TRUE(about->hasActiveFocus());
    QQuickItem *list = h.find(u"settingsList"_s);
    // Measured against the list itself and not its content, so this is the place in the visible
    // area: the row's top must not be above 0 and its bottom not below the list's height.
    const qreal top = about->mapToItem(list, QPointF(0, 0)).y();
    EXPECT_GE(top, 0);
    EXPECT_LE(top + about->height(), list->height());
    h.key(Qt::Key_Return);
    EXPECT_EQ(Router::instance().location(), u"/settings/about"_s);
    EXPECT_TRUE(h.find(u"aboutPage"_s));
    // The about page lies on top of the settings in the same branch instead of replacing them.
    EXPECT_EQ(Router::instance().stack(3), (QStringList {u"/settings"_s, u"/settings/about"_s}));
}

TEST(SettingsPageTest, EditAndUserAgentDialogsCloseOnAClickOutsideWithoutAChange)
{
    UiHarness h;
    openSettings(h);
    appConfig().subUA.set(u"clash-meta"_s);
    const int port = coreSettings().mixedPort.value_or(0);
    struct Case {
        QString row;
        QString frame;
        QString field;
    };
    for (const Case &c : {Case {u"settingsPort"_s, u"settingsEditDialog"_s, u"settingsEditField"_s},
             Case {u"settingsSubUa"_s, u"settingsUaDialog"_s, u"settingsUaField"_s}}) {
        SCOPED_TRACE(c.row.toStdString());
        tap(h, c.row);
        ASSERT_TRUE(h.waitFor([&] { return dialogOpen(h, c.frame); }));
        // 4242 is an acceptable port as well as an acceptable agent, so a dialog that applied its
        // text on closing would change the stored value and be caught below.
        typeText(h, u"4242"_s, c.field);
        // The window's top-left corner lies outside every dialog.
        QTest::mouseClick(h.window(), Qt::LeftButton, Qt::NoModifier, QPoint(8, 8));
        EXPECT_TRUE(closed(h, c.frame));
    }
    // The values are compared only after this wait, so that a change arriving late would still be
    // seen.
    h.settle(1200ms); // past the core settings' delayed save
    EXPECT_EQ(coreSettings().mixedPort.value_or(0), port);
    EXPECT_EQ(appConfig().subUA.peek(), u"clash-meta"_s);
}
