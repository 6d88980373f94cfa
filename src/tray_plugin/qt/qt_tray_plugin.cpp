#include "tray_plugin/qt/qt_tray_plugin.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPixmap>

namespace quorvane::tray {
namespace {

// Process-wide, touched only on the GUI thread; a second registration in the process does nothing.
std::unique_ptr<engine::MethodChannel> g_channel;
bool g_registered = false;

// The Windows tray keeps 127 UTF-16 units of a tip; both back-ends show the same text.
constexpr qsizetype kMaxTipLength = 127;

} // namespace

void QtTrayPlugin::registerWithRegistrar(engine::PluginRegistrar &registrar)
{
    if (g_registered)
        return;
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // QSystemTrayIcon and QMenu need widgets: without a QApplication there is no tray at all.
        qCritical("desktop_tray_plugin: no QApplication exists; the tray icon is not registered");
        return;
    }
    g_registered = true;
    g_channel = std::make_unique<engine::MethodChannel>(registrar.messenger(), kChannelName);
    registrar.addPlugin(std::make_unique<QtTrayPlugin>(*g_channel));
}

QtTrayPlugin::QtTrayPlugin(engine::MethodChannel &channel)
    : _channel(channel)
    , _menu(std::make_unique<QMenu>())
{
    makeTrayIcon();
    QObject::connect(_menu.get(), &QMenu::aboutToHide, _menu.get(), [this] { answerPopUps(); });
    _channel.setMethodCallHandler([this](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
        handleMethodCall(call, std::move(result));
    });
}

QtTrayPlugin::~QtTrayPlugin()
{
    _channel.setMethodCallHandler({});
    QObject::disconnect(_menu.get(), nullptr, nullptr, nullptr);
    _trayIcon->hide();
}

void QtTrayPlugin::handleMethodCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result)
{
    try {
        if (call.method == kSetIcon) {
            setIcon(call.arguments, *result);
        } else if (call.method == kSetToolTip) {
            const QString tip = QString::fromStdString(readStringArgument(call.arguments, "toolTip"));
            _trayIcon->setToolTip(tip.left(kMaxTipLength));
            result->success(true);
        } else if (call.method == kSetContextMenu) {
            setContextMenu(readMenuArgument(call.arguments));
            result->success(true);
        } else if (call.method == kPopUpContextMenu) {
            popUpContextMenu(std::move(result));
        } else if (call.method == kDestroy) {
            _trayIcon->hide();
            _trayIcon->setIcon(QIcon());
            _iconShown = false;
            result->success(true);
        } else {
            result->notImplemented();
        }
    } catch (const ArgumentError &e) {
        result->error(kBadArguments, e.message);
    }
}

void QtTrayPlugin::setIcon(const engine::EncodableValue &arguments, engine::MethodResult &result)
{
    const std::string path = readStringArgument(arguments, "iconPath");
    QPixmap pixmap;
    if (!pixmap.load(QString::fromStdString(path))) {
        result.error(kIconLoadFailed, iconLoadFailedMessage(path));
        return;
    }
    // Qt picks the tray protocol when the icon object is made: one made while the desktop had no
    // tray never appears in a tray that comes up later, so it is made again for that tray.
    if (_madeWithoutTray && QSystemTrayIcon::isSystemTrayAvailable())
        makeTrayIcon();
    _trayIcon->setIcon(QIcon(pixmap));
    _trayIcon->show();
    _iconShown = true;
    result.success(true);
}

void QtTrayPlugin::makeTrayIcon()
{
    auto icon = std::make_unique<QSystemTrayIcon>();
    if (_trayIcon) {
        icon->setToolTip(_trayIcon->toolTip());
        _trayIcon->hide();
    }
    _trayIcon = std::move(icon);
    _madeWithoutTray = !QSystemTrayIcon::isSystemTrayAvailable();
    QObject::connect(_trayIcon.get(), &QSystemTrayIcon::activated, _trayIcon.get(),
        [this](QSystemTrayIcon::ActivationReason reason) { handleActivation(reason); });
}

void QtTrayPlugin::setContextMenu(const std::vector<MenuItem> &items)
{
    // deleteLater: a refill may come from inside the signal of an action being replaced.
    for (QAction *action : _menu->actions()) {
        _menu->removeAction(action);
        if (QMenu *submenu = action->menu())
            submenu->deleteLater();
        if (action->parent() == _menu.get())
            action->deleteLater();
    }
    fillMenu(*_menu, items);
}

void QtTrayPlugin::fillMenu(QMenu &menu, const std::vector<MenuItem> &items)
{
    for (const MenuItem &item : items) {
        const QString label = QString::fromStdString(item.label);
        QAction *action = nullptr;
        if (item.kind == MenuItem::Kind::separator) {
            menu.addSeparator();
            continue;
        }
        if (item.kind == MenuItem::Kind::submenu) {
            auto *submenu = new QMenu(label, &menu);
            fillMenu(*submenu, item.submenu);
            action = menu.addMenu(submenu);
        } else {
            action = menu.addAction(label);
            if (item.kind == MenuItem::Kind::checkbox) {
                action->setCheckable(true);
                action->setChecked(item.checked);
            }
            const std::int32_t id = item.id;
            QObject::connect(action, &QAction::triggered, action,
                [this, id] { _channel.invokeMethod(kOnMenuItemClick, menuItemClickArguments(id)); });
        }
        action->setEnabled(!item.disabled);
    }
}

void QtTrayPlugin::popUpContextMenu(std::unique_ptr<engine::MethodResult> result)
{
    _pendingPopUps.push_back(std::move(result));
    if (!_menu->isVisible())
        _menu->popup(QCursor::pos());
    // A menu that could not be shown has closed already.
    if (!_menu->isVisible())
        answerPopUps();
}

void QtTrayPlugin::answerPopUps()
{
    auto pending = std::move(_pendingPopUps);
    _pendingPopUps.clear();
    for (auto &result : pending)
        result->success(true);
}

void QtTrayPlugin::handleActivation(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        _channel.invokeMethod(kOnMouseDown);
        _channel.invokeMethod(kOnMouseUp);
        break;
    case QSystemTrayIcon::Context:
        _channel.invokeMethod(kOnRightMouseDown);
        _channel.invokeMethod(kOnRightMouseUp);
        break;
    default: break; // double and middle clicks are not part of the protocol
    }
}

} // namespace quorvane::tray
