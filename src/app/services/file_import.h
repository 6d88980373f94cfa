#pragma once
// Importing a local configuration file (sing-box JSON, Clash YAML, a share-link list) as a file
// profile: the core converts it, the result is stored in the profiles directory, validated and
// appended to the profiles.

#include "domain/profile.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>

namespace quorvane {

// The display name of an imported file: its base name with the extension ("clash.yaml").
QString importDisplayName(const QString &pickedPath);

// Whether a profile, of either type, already has exactly this display name.
bool profileNameTaken(const QList<Profile> &profiles, const QString &name);

// The stored copy's name: the picked name without its last extension, "_", `nowMs`, ".json".
QString importedFileName(const QString &pickedPath, std::int64_t nowMs);

// Converts and stores the file, validates the copy (an invalid copy is deleted) and appends the
// new profile; the first profile of an empty list becomes the selected one. The profiles
// directory is created where it does not exist yet.
QCoro::Task<Profile> importProfileFile(QString pickedPath);

} // namespace quorvane
