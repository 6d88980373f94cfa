#pragma once
// The shared enumerations. Member names are what screens, the tray and settings files use;
// singboxName is what the core reads; textForm is how log lines show a member ("Mode.rule").

#include "utils/log_level.h"

#include <QString>

#include <array>
#include <optional>

namespace quorvane {

enum class Mode { rule, global, direct };
enum class TunStack { gvisor, mixed, system };

inline constexpr std::array allModes {Mode::rule, Mode::global, Mode::direct};
inline constexpr std::array allLogLevels {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error};
inline constexpr std::array allTunStacks {TunStack::gvisor, TunStack::mixed, TunStack::system};

inline constexpr TunStack defaultTunStack = TunStack::mixed;

QString memberName(Mode mode);
QString memberName(LogLevel level);
QString memberName(TunStack stack);

// "Rule", "Global", "Direct".
QString singboxName(Mode mode);
// "debug", "info", "warn", "error".
QString singboxName(LogLevel level);
// The sing-box stack name equals the member name.
QString singboxName(TunStack stack);

QString textForm(Mode mode);
QString textForm(LogLevel level);
QString textForm(TunStack stack);

// The first member whose name equals `name` exactly; nullopt when none does.
std::optional<Mode> modeFromName(const QString &name);
std::optional<LogLevel> logLevelFromName(const QString &name);
std::optional<TunStack> tunStackFromName(const QString &name);

} // namespace quorvane
