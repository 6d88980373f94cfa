#pragma once
// Installs a global log writer in a directory for the test's lifetime and reads back its lines
// without the time stamp, e.g. "[WARNING] [ipc] IPC write failed: ...".

#include <QString>
#include <QStringList>

namespace quorvane::test {

class LogCapture {
public:
    explicit LogCapture(const QString &directory);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // The lines that contain `text`.
    QStringList matching(const QString &text) const;

private:
    QString _path;
};

} // namespace quorvane::test
