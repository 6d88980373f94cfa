#pragma once
// Changes to the list of profiles: adding one, replacing one profile's record and removing a
// profile with its file. Each change is a single assignment of a new list, so the autosave and
// the activation never see a half-changed list.

#include "domain/profile.h"

#include <QString>

#include <optional>

namespace quorvane {

// The profile with this file, if the list still holds it.
std::optional<Profile> findProfile(const QString &file);

// Appends `profile`; the first profile of an empty list becomes the selected one.
void addProfile(const Profile &profile);

// Puts `profile` in place of the profile with the same file; nothing where that one is gone.
void replaceProfile(const Profile &profile);

// Drops every profile with this file. Where it was selected, the first remaining profile becomes
// the selected one (none where the list is now empty). Then its file is deleted from the profiles
// directory; a failure is only logged.
void removeProfile(const QString &file);

} // namespace quorvane
