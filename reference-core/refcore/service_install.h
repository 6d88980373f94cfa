#pragma once
// `service install` / `service uninstall` on Linux: the systemd template unit
// "quorvane-core@.service", whose instance quorvane-core@USER runs `quorvane-core ipc` as that user
// with CAP_NET_ADMIN only (what TUN mode needs), serving the app's pipe with the app's home
// directory. The instance's drop-in names those two paths; a polkit rule lets the user start and
// stop their own instance without a password, as the app does.
//
// The unit's name is shared with the app (src/platform/linux/systemd_service.h) and the package
// (packaging/linux/quorvane-core@.service.in); a test checks that the three agree.

#include <QString>

namespace quorvane::refcore {

inline constexpr const char *kUnitTemplate = "quorvane-core@.service";

// "quorvane-core@" + user + ".service".
QString unitInstance(const QString &user);

// The template unit that runs `binary`, as the package ships it with its own path.
QString templateUnit(const QString &binary);

struct ServiceOptions {
    QString binary; // absolute path of this program
    QString user; // --user; empty: the user who asked through pkexec or sudo
    QString homeDir; // --home; empty: the user's ~/.local/share/quorvane
    QString pipePath; // --pipe; empty: quorvane.sock in the user's runtime directory /run/user/UID
    // --root: the directory that stands for "/" (where etc/ and run/ are); tests point it at a
    // temporary directory and put a recording systemctl first in PATH.
    QString root = QStringLiteral("/");
};

// Returns the exit code; prints what went wrong to standard error.
int installService(const ServiceOptions &options);
int uninstallService(const ServiceOptions &options);

} // namespace quorvane::refcore
