#pragma once
// A profile: one sing-box configuration file the user added, from a subscription URL or a local
// file, with what the program knows about it. Stored as an element of "profiles" in the
// application settings file.

#include "domain/local_time.h"
#include "domain/subscription_info.h"
#include "utils/json.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace quorvane {

enum class ProfileType { url, file };

inline constexpr std::array allProfileTypes {ProfileType::url, ProfileType::file};

// "url" or "file": the JSON name.
QString jsonName(ProfileType type);
// "ProfileType.url" or "ProfileType.file".
QString textForm(ProfileType type);

struct Profile {
    QString file; // bare file name inside the profiles directory; identifies the profile
    QString name; // display name
    ProfileType type = ProfileType::file;
    LocalDateTime time; // when the file was last written by a download, import or migration
    std::optional<QString> url; // subscription URL; unset for file profiles
    std::int64_t interval = 0; // refresh interval in hours; 0 means never automatically
    std::optional<SubscriptionInfo> userinfo;

    // Fails with FormatException where a member is missing or of the wrong type, "time" is not
    // an ISO 8601 date and time, or "type" is not one of the JSON names.
    static Profile fromJson(const Json &object);
    // Every member, in declaration order; unset fields are written as null.
    Json toJson() const;

    // Whether `file` is a bare file name that may be joined to the profiles directory. Stored
    // records may hold anything; a name that is not bare is never used as a path.
    bool hasBareFileName() const;
};

// Whether `name` is a single path component: not empty, not "." or "..", and without "/", "\"
// or ":" (a drive on Windows) or a NUL character.
bool isBareFileName(const QString &name);

// `name` without NUL characters and line breaks (line feed, carriage return, next line, line
// and paragraph separators): a display name is one line of text. Applied wherever a name is
// made from outside text (server headers, links, file names, the edit dialog).
QString cleanProfileName(QString name);

// The profile's configuration file inside `profilesDir`, or nullopt where its `file` is not a
// bare file name.
std::optional<QString> profileFilePath(const QString &profilesDir, const Profile &profile);

} // namespace quorvane
