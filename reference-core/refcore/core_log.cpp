/*
 * Filters log records by one process-wide threshold, where a lower number is more severe: at the
 * initial level 4, a record of 5 is dropped, one of 4 goes to the sink if set, one of 3 also to
 * stderr.
 */
#include "refcore/core_log.h"

#include <cstdio>

namespace quorvane::refcore {

namespace {
CoreLog::Sink &sink()
{
    static CoreLog::Sink instance;
    return instance;
}
int threshold = levelInfo;
bool disabledFlag = false;
} // namespace

void CoreLog::setSink(Sink s)
{
    sink() = std::move(s);
}

void CoreLog::setLevel(int level, bool disabled)
{
    threshold = level;
    disabledFlag = disabled;
}

int CoreLog::level()
{
    return threshold;
}

bool CoreLog::disabled()
{
    return disabledFlag;
}

void CoreLog::write(int level, const std::string &message)
{
    if (disabledFlag || level > threshold)
        return;
    if (level <= levelWarn)
        std::fprintf(stderr, "%s\n", message.c_str());
    if (sink())
        sink()(level, message);
}

} // namespace quorvane::refcore
