#pragma once
// Installs a global log writer at debug level for the test's lifetime and reads back its lines
// without the time stamp, e.g. "[WARNING] [ipc] IPC write failed: ...".

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quorvane::test {

class LogCapture {
public:
    // Writes into `directory`, or into a temporary directory of its own when none is given.
    explicit LogCapture(const QString &directory = QString());
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    // The lines that contain `text`.
    QStringList matching(const QString &text) const;

private:
    QTemporaryDir _ownDirectory;
    QString _path;
};

// Everything the global log writer has written to its file so far; empty without a writer.
QString globalLogText();

} // namespace quorvane::test
