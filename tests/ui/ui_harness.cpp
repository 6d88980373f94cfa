/*
 * Runs the real app entry point in a test process against a fake core, fake service manager,
 * clipboard, URL launcher and file dialogs, and drives its window with synthetic input. The
 * constructor installs the fakes in process-wide singletons and creates the window; start or
 * startInBackground then runs the entry coroutine, so a test can adjust answers and options
 * between the two. Lookups walk the Quick item tree by object name or text, and input helpers spin
 * the event loop afterwards so handlers can run. The destructor takes the shared state down again,
 * which lets the next harness in the same process begin afresh.
 */
#include "ui/ui_harness.h"

#include "app_main.h"
#include "i18n/locale_settings.h"
#include "presentation/app_window.h"
#include "presentation/dialog_host.h"
#include "presentation/router.h"
#include "presentation/theme.h"
#include "services/app_config.h"
#include "services/update_checker.h"
#include "support/event_loop.h"
#include "utils/log_file.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QQuickItem>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quorvane::test {

// Both dialog kinds count in the same counter and draw from the same queue, so a test queues
// answers in the order the dialogs will open. An empty queue yields nullopt, meaning no file was
// chosen, rather than waiting.
QCoro::Task<std::optional<QString>> FakeFileDialogs::pickFile(QString, QStringList extensions)
{
    ++opened;
    lastExtensions = extensions;
    co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::saveFile(QString, QString suggestedName)
{
    ++opened;
    lastSuggestedName = suggestedName;
    co_return answers.isEmpty() ? std::nullopt : answers.takeFirst();
}

UiHarness::UiHarness(UiOptions options)
    : _clipboard(std::make_shared<FakeClipboard>())
    , _urlLauncher(std::make_shared<FakeUrlLauncher>())
    , _fileDialogs(std::make_shared<FakeFileDialogs>())
    , _options(std::move(options))
{
    // The default core offers no proxies and no modes. A test that needs others answers the same
    // method again before it calls start.
    _core = std::make_unique<FakeCore>();
    _core->answer(u"core.queryState"_s, FakeCore::Reply::result(_options.coreState.toStdString()));
    _core->answer(u"core.queryProxies"_s, FakeCore::Reply::result(Json::array()));
    _core->answer(u"core.queryMode"_s, FakeCore::Reply::result(Json {{"modes", Json::array()}}));
    _core->answer(u"core.stop"_s, FakeCore::Reply::result(nullptr));
    // The flag is read at each start of the service, not when the fake is installed, so a test may
    // change it after construction. While it is set, the fake core does not begin to listen.
    FakeServiceManager::install(
        [this](FakeServiceManager &m) { m.onStart = [this] { return !_coreStartFails && _core->listen(); }; },
        &_manager);
    _lib = std::make_unique<LibCore>(_options.coreTimings);
    _coreConfig = std::make_unique<CoreConfig>();
    _reload = std::make_unique<CoreReload>();
    LibCore::useInstance(_lib.get());
    CoreConfig::useInstance(_coreConfig.get());
    CoreReload::useInstance(_reload.get());

    PlatformServices::instance().setClipboard(_clipboard);
    PlatformServices::instance().setUrlLauncher(_urlLauncher);
    PlatformServices::instance().setFileDialogs(_fileDialogs);
    Theme::instance().setTransitionDuration(0);
    // The update check of the start-up checks goes to a closed loopback port, never to the
    // internet; tests that want a release feed set their own after this.
    setReleaseFeed({.apiBase = QUrl(u"http://127.0.0.1:9"_s),
        .owner = u"quorvane"_s,
        .repository = u"quorvane"_s,
        .downloadPage = QUrl(u"http://127.0.0.1:9/releases/latest"_s)});
    // The list is copied into the lambda, so the source does not read the harness's options.
    LocaleSettings::instance().setDeviceLocalesSource([locales = _options.deviceLocales] { return locales; });

    // A new process starts with these unset.
    AppConfig &config = appConfig();
    config.forgetLoaded();
    config.appReady.set(false);
    config.initError.set(std::nullopt);
    config.profileError.set(std::nullopt);
    config.selectedFile.set(std::nullopt);
    config.profiles.set({});
    config.themeMode.set(std::nullopt);
    config.appLocale.set(std::nullopt);
    Router::instance().reset();

    // A failure here is recorded without stopping the constructor, so the statements below still
    // run.
    if (!AppWindow::create())
        ADD_FAILURE() << "the main window was not created";
    AppWindow::installShellSeams();
    // Start from the seams already in place and replace just the support directory, so that
    // settings and logs land in the harness's temporary home.
    AppShellSeams seams = appShellSeams();
    seams.applicationSupportDirectory = [this] { return supportDir(); };
    setAppShellSeams(seams);
}

UiHarness::~UiHarness()
{
    // The library is disposed of while the singletons and the window still exist, and the short
    // spin lets work it has posted run before they go.
    await(_lib->dispose());
    spinFor(20ms);
    AppWindow::destroy();
    setAppShellSeams({});
    PlatformServices::instance().setClipboard(nullptr);
    PlatformServices::instance().setUrlLauncher(nullptr);
    PlatformServices::instance().setFileDialogs(nullptr);
    LocaleSettings::instance().setDeviceLocalesSource({});
    setReleaseFeed(ReleaseFeed::builtIn());
    // The global pointers are cleared before the objects they refer to are destroyed, so no lookup
    // in between reaches a freed instance.
    CoreReload::useInstance(nullptr);
    CoreConfig::useInstance(nullptr);
    LibCore::useInstance(nullptr);
    _reload.reset();
    _coreConfig.reset();
    _lib.reset();
    FakeServiceManager::uninstallFactory();
    // The writer is already gone when the test went through the app's own Exit.
    if (auto writer = LogFileWriter::global())
        await(writer->close());
}

QString UiHarness::supportDir() const
{
    return _home.filePath(u"support"_s);
}

namespace {

// The arguments are taken by value so that the coroutine frame owns them across suspensions. The
// flag behind the pointer must outlive the coroutine.
QCoro::Task<> runEntry(QStringList arguments, bool *done)
{
    co_await quorvaneAppMain(std::move(arguments));
    *done = true;
}

} // namespace

void UiHarness::startInBackground(const QStringList &arguments)
{
    // The task is dropped on purpose: a QCoro coroutine starts at once and carries on without its
    // task object. This returns at the first suspension, so callers wait for startedUp.
    runEntry(arguments, &_startedUp);
}

void UiHarness::start(const QStringList &arguments)
{
    await(quorvaneAppMain(arguments));
    _startedUp = true;
    if (QQuickWindow *w = window()) {
        if (_options.windowSize != w->size())
            resize(_options.windowSize);
        // A window that start-up left hidden would never be exposed, and the wait would run to its
        // timeout.
        if (w->isVisible())
            (void)QTest::qWaitForWindowExposed(w);
    }
    settle();
}

QQuickWindow *UiHarness::window() const
{
    return AppWindow::window();
}

namespace {

// Depth first, parent before children. An invisible item ends the walk for its whole subtree, so
// results hold only what is shown, in tree order.
void collect(QQuickItem *item, const std::function<bool(QQuickItem *)> &matches, QList<QQuickItem *> &found)
{
    if (!item || !item->isVisible())
        return;
    if (matches(item))
        found.append(item);
    for (QQuickItem *child : item->childItems())
        collect(child, matches, found);
}

void collect(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    collect(
        item, [&](QQuickItem *candidate) { return candidate->objectName() == name; }, found);
}

} // namespace

QFileDialog *shownFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Keys reach the dialog from inside the event loop, as a user's do: what the dialog then defers
// (its deletion, say) runs in the order the program would meet it.
void typeIntoFileDialog(QFileDialog *dialog, const QString &name)
{
    // This is the name Qt's own, non-native dialog gives its line edit. A failed assertion leaves
    // this function but not the calling test.
    auto *field = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
    ASSERT_TRUE(field);
    // With the field as context, the call is dropped if the dialog is destroyed first. Selecting
    // everything makes the typed name replace a suggested one.
    QTimer::singleShot(0, field, [field, name] {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, name);
        QTest::keyClick(field, Qt::Key_Return);
    });
}

void pressInFileDialog(QFileDialog *dialog, Qt::Key key)
{
    QTimer::singleShot(0, dialog, [dialog, key] { QTest::keyClick(dialog, key); });
}

// Unlike the harness's lookups, this also returns invisible items, and it never returns the
// starting item itself.
QQuickItem *descendantNamed(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = descendantNamed(child, name))
            return found;
    }
    return nullptr;
}

QList<QQuickItem *> UiHarness::findAll(const QString &objectName) const
{
    QList<QQuickItem *> found;
    if (QQuickWindow *w = window())
        collect(w->contentItem(), objectName, found); // the overlay with the popups is a child too
    return found;
}

QQuickItem *UiHarness::find(const QString &objectName) const
{
    const QList<QQuickItem *> found = findAll(objectName);
    return found.isEmpty() ? nullptr : found.constFirst();
}

// An item without a text property reads as an empty string, so searching for empty text matches
// such items too.
QQuickItem *UiHarness::findText(const QString &text) const
{
    QList<QQuickItem *> found;
    if (QQuickWindow *w = window())
        collect(
            w->contentItem(), [&](QQuickItem *item) { return item->property("text").toString() == text; }, found);
    return found.isEmpty() ? nullptr : found.constFirst();
}

// A missing item and an item with empty text both give an empty string; use find to tell them
// apart.
QString UiHarness::textOf(const QString &objectName) const
{
    QQuickItem *item = find(objectName);
    return item ? item->property("text").toString() : QString();
}

void UiHarness::click(QQuickItem *item, std::optional<QPointF> offset)
{
    if (!item) {
        ADD_FAILURE() << "click on a missing item";
        return;
    }
    // The offset is in the item's own coordinates and defaults to its centre: an 80 by 30 item is
    // clicked at (40, 15). The click goes to the window at the mapped point, so an item lying on
    // top there receives it instead.
    const QPointF local = offset.value_or(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(local).toPoint());
    settle(20ms);
}

void UiHarness::click(const QString &objectName)
{
    QQuickItem *item = find(objectName);
    if (!item)
        ADD_FAILURE() << "no visible item named " << objectName.toStdString();
    else
        click(item);
}

void UiHarness::doubleClick(QQuickItem *item)
{
    const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, at);
    settle(20ms);
}

void UiHarness::key(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(window(), key, modifiers);
    settle(20ms);
}

bool UiHarness::waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    return spinUntil(condition, timeout);
}

void UiHarness::settle(std::chrono::milliseconds duration)
{
    spinFor(duration);
}

void UiHarness::resize(QSize size)
{
    // Lowering the minimum first allows sizes below the one the app sets; it stays lowered for the
    // rest of the test.
    window()->setMinimumSize(QSize(1, 1));
    window()->resize(size);
    settle();
}

QImage UiHarness::grab()
{
    // The image is in device pixels, so at a scale factor of 2 an 800 by 600 window gives 1600 by
    // 1200.
    return window()->grabWindow();
}

} // namespace quorvane::test
