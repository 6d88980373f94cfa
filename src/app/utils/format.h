#pragma once
// Formatting of numbers shown on the home page, the profiles page and the tray menu.

#include <QString>

#include <cstdint>

namespace quorvane {

// "1.5 MB": base 1024, one decimal, units B to PB (larger counts stay in PB); a negative count
// gives "0 B".
QString formatBytes(std::int64_t bytes);

// The time elapsed since `startMs` (milliseconds since the epoch) as "mm:ss", or "h:mm:ss" with
// at least two hour digits from one hour on. A start of 0 or less, or one after `nowMs`, gives
// "00:00".
QString formatDuration(std::int64_t startMs, std::int64_t nowMs);
// The same, measured against the current time.
QString formatDuration(std::int64_t startMs);

// The catalogue text of an outbound mode name ("rule", "global", "direct") in the current
// language; any other text, including other letter case, comes back unchanged.
QString modeLabel(const QString &mode);

} // namespace quorvane
