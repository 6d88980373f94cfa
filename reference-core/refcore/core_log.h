#pragma once
// The core's own log records. Levels follow sing-box: 0 panic, 1 fatal, 2 error, 3 warn, 4 info,
// 5 debug, 6 trace. Records above the running configuration's level are dropped; the rest go to
// the sink (the protocol server turns them into "event.log").

#include <functional>
#include <string>

namespace quorvane::refcore {

enum CoreLogLevel { levelPanic = 0, levelFatal, levelError, levelWarn, levelInfo, levelDebug, levelTrace };

class CoreLog {
public:
    using Sink = std::function<void(int level, const std::string &message)>;

    static void setSink(Sink sink);
    static void setLevel(int level, bool disabled = false);
    static int level();
    static bool disabled();
    static void write(int level, const std::string &message);
};

inline void logError(const std::string &m)
{
    CoreLog::write(levelError, m);
}
inline void logWarn(const std::string &m)
{
    CoreLog::write(levelWarn, m);
}
inline void logInfo(const std::string &m)
{
    CoreLog::write(levelInfo, m);
}
inline void logDebug(const std::string &m)
{
    CoreLog::write(levelDebug, m);
}

} // namespace quorvane::refcore
