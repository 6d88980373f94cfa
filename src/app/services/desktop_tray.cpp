/*
 * Exchanges requests and events with the native tray plug-in over one method channel. Requests go
 * out as coroutines that end with the plug-in's answer; events come in through the handler the
 * constructor installs. setContextMenu records each menu under a rising number before sending it,
 * and a click, which carries just an item id, is looked up in those records before the listeners
 * hear of it. The records and the listener list have no lock, so all use belongs on the event loop
 * thread.
 */
#include "services/desktop_tray.h"

#include "services/channel_call.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

constexpr const char *kChannelName = "desktop_tray";

// The engine of this runner keeps its assets directly in "data": its asset directory is empty.
constexpr const char *kEngineAssetDirectory = "";

std::unique_ptr<DesktopTray> &instanceValue()
{
    // Built on first use, so existing() can ask for the client without creating one.
    static std::unique_ptr<DesktopTray> tray;
    return tray;
}

} // namespace

DesktopTray &DesktopTray::instance(engine::BinaryMessenger &messenger)
{
    std::unique_ptr<DesktopTray> &tray = instanceValue();
    if (!tray)
        tray = std::make_unique<DesktopTray>(messenger);
    return *tray;
}

DesktopTray *DesktopTray::existing()
{
    return instanceValue().get();
}

DesktopTray::DesktopTray(engine::BinaryMessenger &messenger)
    : _channel(messenger, kChannelName)
    , _executableDirectory(QCoreApplication::applicationDirPath())
{
    // The handler captures `this` and must not outlive the client; the destructor takes it off.
    _channel.setMethodCallHandler([this](const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result) {
        _handleMethodCall(call, std::move(result));
    });
}

DesktopTray::~DesktopTray()
{
    _channel.setMethodCallHandler({}); // does nothing once the host is gone
}

QString DesktopTray::iconPath() const
{
    QString directory = QDir(_executableDirectory).filePath(u"data"_s);
    if (const QString assets = QString::fromUtf8(kEngineAssetDirectory); !assets.isEmpty())
        directory = QDir(directory).filePath(assets);
    // The platform's separator between the directories; "assets/icon.ico" keeps its slash.
    return QDir::toNativeSeparators(directory) + QDir::separator() + u"assets/icon.ico"_s;
}

QCoro::Task<> DesktopTray::setIcon()
{
    engine::EncodableMap arguments {{"iconPath", iconPath().toStdString()}};
    co_await callMethod(_channel, "setIcon", std::move(arguments));
}

QCoro::Task<> DesktopTray::setContextMenu(TrayMenu menu)
{
    // Encoded before `menu` is moved into the list below.
    engine::EncodableMap arguments {{"menu", menu.toJson()}};
    // A local copy, since _menusSent can advance while this coroutine waits. With menus 3, 4 and 5
    // recorded, the answer to 4 drops 3 and keeps 5, which may still be on its way. If the call
    // throws, nothing is dropped.
    const quint64 number = ++_menusSent;
    _menusOnScreen.append({number, std::move(menu)});
    co_await callMethod(_channel, "setContextMenu", std::move(arguments));
    // The plug-in shows this menu now: no click can come from an older one any more.
    _menusOnScreen.removeIf([number](const auto &sent) { return sent.first < number; });
}

QCoro::Task<> DesktopTray::popUpContextMenu()
{
    co_await callMethod(_channel, "popUpContextMenu");
}

void DesktopTray::addListener(DesktopTrayListener *listener)
{
    if (listener)
        _listeners.append(listener);
}

void DesktopTray::removeListener(DesktopTrayListener *listener)
{
    // Adding does not check for duplicates, so a listener added twice is called twice per event;
    // this drops both entries.
    _listeners.removeAll(listener);
}

std::optional<TrayMenuItem> DesktopTray::findItem(int id) const
{
    const auto matches = [id](const TrayMenuItem &item) { return item.id == id; };
    for (auto sent = _menusOnScreen.crbegin(); sent != _menusOnScreen.crend(); ++sent) {
        const QList<TrayMenuItem> &items = sent->second.items;
        if (const auto found = std::find_if(items.begin(), items.end(), matches); found != items.end())
            return *found;
    }
    return std::nullopt;
}

void DesktopTray::_handleMethodCall(const engine::MethodCall &call, std::unique_ptr<engine::MethodResult> result)
{
    // Resolved once, into a copy, before the listeners run: one that sends a new menu cannot
    // change what the next one receives. A missing id, one of another type or an unknown one
    // leaves this empty, and no listener is called for the click.
    std::optional<TrayMenuItem> clicked;
    if (call.method == "onTrayMenuItemClick") {
        const engine::EncodableValue *id = call.arguments.find("id");
        if (const std::int32_t *value = id ? id->getIf<std::int32_t>() : nullptr)
            clicked = findItem(*value);
    }
    // A copy: a listener may add or remove listeners while it runs.
    const QList<DesktopTrayListener *> listeners = _listeners;
    for (DesktopTrayListener *listener : listeners) {
        if (call.method == "onTrayIconMouseDown")
            listener->onTrayIconMouseDown();
        else if (call.method == "onTrayIconMouseUp")
            listener->onTrayIconMouseUp();
        else if (call.method == "onTrayIconRightMouseDown")
            listener->onTrayIconRightMouseDown();
        else if (call.method == "onTrayIconRightMouseUp")
            listener->onTrayIconRightMouseUp();
        else if (clicked)
            listener->onTrayMenuItemClick(*clicked);
    }
    // Sent after the listeners have returned, and for unknown event names too.
    result->success();
}

} // namespace quorvane
