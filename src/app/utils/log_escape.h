#pragma once
// Keeps one log message on one line: control characters in a message (a profile name, a server's
// answer, a core record) are written as visible escapes, so no text can start a forged log line
// or send terminal escape sequences to whoever reads the log.

#include <QString>

namespace quorvane {

// `text` with every control character replaced: line feed as "\n", carriage return as "\r",
// others as "\xHH" (C0, DEL, C1) or "\uHHHH" (the Unicode line and paragraph separators). Tabs
// and all other text stay as they are.
QString escapeLogText(const QString &text);

} // namespace quorvane
