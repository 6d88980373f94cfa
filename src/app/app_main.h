#pragma once
// The entry of the app logic and its ordered start-up sequence: read the flags, fix the
// defaults, the language and the home directory, then bring the core controller up and load
// everything that depends on it, and finally mark the app ready and start the background work.
// The window, the UI, the tray and deep links are reached through AppShellSeams so the steps
// that need them can be filled in by the UI; left empty, each of them is skipped.
#include <QCoroTask>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>

namespace quorvane {

// The two command-line flags, matched by whole element and case-sensitively.
struct StartupFlags {
    bool autoStartFromArgs = false; // "--autostart": launched at login
    bool enableAutostartRequested = false; // "--enable-autostart"
};
StartupFlags parseStartupFlags(const QStringList &arguments);

// The arguments the running process was started with, set by quorvaneAppMain.
const QStringList &launchArguments();

// The flags of the running process, set by quorvaneAppMain.
const StartupFlags &startupFlags();
void setStartupFlags(StartupFlags flags);

// The steps of the entry that belong to the window, the UI, the tray and deep links.
struct AppShellSeams {
    // Prepares the window and, unless `hidden`, shows it; awaited.
    std::function<QCoro::Task<>(bool hidden)> prepareWindow;
    // Starts the UI with the app shell.
    std::function<void()> startUi;
    // Sets the tray icon up; awaited.
    std::function<QCoro::Task<>()> initTray;
    // Registers the app shell's window listener.
    std::function<void()> registerWindowListener;
    // Starts accepting deep links; not awaited.
    std::function<void()> initDeepLinks;
    // The per-user application support directory; empty uses the platform's.
    std::function<QString()> applicationSupportDirectory;
};
void setAppShellSeams(AppShellSeams seams);
const AppShellSeams &appShellSeams();

// The platform's per-user application support directory for the program (start-up creates it).
QString defaultApplicationSupportDirectory();

// The entry: completes once the last step has been started (the app is ready, the heartbeat
// runs and the start-up checks were started).
QCoro::Task<> quorvaneAppMain(QStringList arguments);

// The start-up sequence. Its stages write initError; anything else it throws reaches the caller.
QCoro::Task<> _initApp();
// The stages after the core controller came up: core initialisation, migration, the core and
// application settings, launch at login, the capture mode, the ready hook and the selection watch.
QCoro::Task<> _completeStartup(QElapsedTimer stopwatch);

// The home page's reconnect: restarts the core (its failure reaches the caller, which shows it in
// initError). When start-up ended before the settings were loaded (the core was unreachable), the
// rest of the start-up sequence then runs, so the settings are loaded before anything can save
// them; an error there is logged and put into initError.
QCoro::Task<> reconnectCore();

// Logs `message` with the tag "startup" at level info; nothing while there is no log writer.
void _logStartup(const QString &message);

} // namespace quorvane
