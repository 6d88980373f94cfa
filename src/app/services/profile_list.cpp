/*
 * Edits the profile list held in the application settings by copying it, changing the copy and
 * assigning the copy back in one step. The file name is the key throughout: it finds a record,
 * marks the selection and leads to the file on disk. Removal settles the list and the selection
 * first and touches the disk last.
 */
#include "services/profile_list.h"

#include "data/local/file_io.h"
#include "services/app_config.h"
#include "utils/log_file.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

std::optional<Profile> findProfile(const QString &file)
{
    for (const Profile &profile : appConfig().profiles.peek()) {
        if (profile.file == file)
            return profile;
    }
    return std::nullopt;
}

void addProfile(const Profile &profile)
{
    AppConfig &config = appConfig();
    QList<Profile> list = config.profiles.peek();
    // Taken before the append, after which the list is never empty.
    const bool wasEmpty = list.isEmpty();
    list.append(profile);
    config.profiles.set(list);
    if (wasEmpty)
        config.selectedFile.set(profile.file);
}

void replaceProfile(const Profile &profile)
{
    AppConfig &config = appConfig();
    QList<Profile> list = config.profiles.peek();
    const auto found
        = std::find_if(list.begin(), list.end(), [&](const Profile &item) { return item.file == profile.file; });
    if (found == list.end())
        return;
    *found = profile;
    config.profiles.set(list);
}

void removeProfile(const QString &file)
{
    AppConfig &config = appConfig();
    // Copied out first, because the path below needs the record after it has left the list.
    const std::optional<Profile> removed = findProfile(file);
    QList<Profile> list = config.profiles.peek();
    list.removeIf([&](const Profile &item) { return item.file == file; });
    config.profiles.set(list);
    // With A, B and C listed and A selected, removing A selects B.
    if (config.selectedFile.peek() == file)
        config.selectedFile.set(list.isEmpty() ? std::nullopt : std::optional<QString>(list.first().file));

    const std::optional<QString> path
        = removed ? profileFilePath(AppConfig::profilesFullPath(), *removed) : std::nullopt;
    if (!path || !QFile::exists(*path))
        return;
    try {
        removeFile(*path);
    } catch (...) {
        writeLog(
            u"delete profile file failed: "_s + errorText(std::current_exception()), u"profiles"_s, LogLevel::warning);
    }
}

} // namespace quorvane
