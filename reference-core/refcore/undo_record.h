#pragma once
// What a component changed in the system, saved before the change so that a stop, an exit or the
// next start after a crash can undo it.

#include "refcore/json.h"

#include <QString>

#include <optional>

namespace quorvane::refcore {

// Writes the record whole (a temporary file renamed over the old one); false when it cannot.
bool saveUndoRecord(const QString &path, const Json &record);

// The saved record; none when there is none. An unreadable record is removed with an error line
// naming `what`: nothing can be undone from it.
std::optional<Json> readUndoRecord(const QString &path, const std::string &what);

} // namespace quorvane::refcore
