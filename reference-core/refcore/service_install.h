#pragma once
// `service install` / `service uninstall` on Linux: a systemd system unit that runs
// `quorvane-core ipc --home DIR` as the installing user, with that user's runtime directory so the
// pipe lands where the app looks for it.

#include <QString>

namespace quorvane::refcore {

struct ServiceOptions {
    QString binary; // absolute path of this program
    QString homeDir; // --home, or the user's default
    QString unitDir = QStringLiteral("/etc/systemd/system");
    QString systemdRoot = QStringLiteral("/run/systemd/system"); // exists when systemd is running
};

// Returns the exit code; prints what went wrong to standard error.
int installService(const ServiceOptions &options);
int uninstallService(const ServiceOptions &options);

} // namespace quorvane::refcore
