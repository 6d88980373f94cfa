#pragma once
// The desktop proxy setting (GNOME's org.gnome.system.proxy through `gsettings`). Before the
// first change the previous values are saved to a file in the home directory; restore() puts them
// back and removes the file, so a crash that left the desktop changed is repaired at next start.

#include <QString>

namespace quorvane::refcore {

class SystemProxy {
public:
    explicit SystemProxy(QString homeDir);

    // Points the desktop at host:port; false (with a warning logged) when there is no desktop setting.
    bool apply(const QString &host, int port);
    // Restores the saved values, if any were saved; safe to call at any time.
    void restore();
    bool active() const;

    QString backupPath() const { return _backupPath; }

private:
    QString _backupPath;
};

} // namespace quorvane::refcore
