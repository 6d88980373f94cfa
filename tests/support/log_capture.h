#pragma once
// Captures the lines the app logs during a test: a log writer in a temporary home at debug level.

#include "support/temp_home.h"

#include <QStringList>

namespace quorvane::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // The lines so far without their time stamps, e.g. "[WARNING] [service] message".
    QStringList lines();

private:
    TempHome _home;
};

} // namespace quorvane::test
