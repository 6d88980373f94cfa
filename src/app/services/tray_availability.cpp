/*
 * Keeps the tray answer in one signal that is set again whenever a recheck runs. Rechecks come
 * from the D-Bus watcher, when the watched service registers or unregisters, and from a change of
 * source. Without QUORVANE_WATCH_DBUS the watch function does nothing.
 */
#include "services/tray_availability.h"

#include <QSystemTrayIcon>

#if __has_include(<QDBusServiceWatcher>) && defined(QUORVANE_HAS_DBUS)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#define QUORVANE_WATCH_DBUS 1
#endif

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

std::function<bool()> &sourceValue()
{
    static std::function<bool()> source;
    return source;
}

bool askSource()
{
    const std::function<bool()> &source = sourceValue();
    return source ? source() : QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

reactive::Signal<bool> &trayAvailable()
{
    static reactive::Signal<bool> available(askSource());
    return available;
}

void recheckTrayAvailability()
{
    trayAvailable().set(askSource());
}

void watchTrayAvailability()
{
#ifdef QUORVANE_WATCH_DBUS
    static bool watching = false;
    // Without an application object the flag stays false, so a later call can still start the
    // watch.
    if (watching || !QCoreApplication::instance())
        return;
    // Set before the bus is tested, so a failed connection is not tried again.
    watching = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Lives as long as the application object; a tray host that comes or goes is asked about.
    auto *watcher = new QDBusServiceWatcher(u"org.kde.StatusNotifierWatcher"_s, bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        QCoreApplication::instance());
    QObject::connect(watcher, &QDBusServiceWatcher::serviceRegistered, [] { recheckTrayAvailability(); });
    QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, [] { recheckTrayAvailability(); });
#endif
}

void setTrayAvailabilitySource(std::function<bool()> source)
{
    // Stored first, because the recheck asks the new source.
    sourceValue() = std::move(source);
    recheckTrayAvailability();
}

} // namespace quorvane
