#pragma once
// How much a log line matters, lowest first. The log file filters by it; the settings and the
// core's configuration name its members (domain/enums.h).

namespace quorvane {

enum class LogLevel { debug, info, warning, error };

} // namespace quorvane
