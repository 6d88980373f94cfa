#pragma once
// Housekeeping of the files in the home directory at start: the directory is made private, and
// what a process killed half way left behind (temporary files of interrupted writes, profile
// files that no stored profile names) is removed.

#include <QSet>
#include <QString>
#include <QStringList>

namespace quorvane {

// Creates the home directory where it is missing and limits it, and its "profiles" directory
// where that exists, to the user (0700): its files hold subscription tokens and proxy
// passwords. Then removes the temporary files that interrupted writes left there. Failures are
// ignored: start-up goes on with the directory as it is.
void prepareHomeDirectory(const QString &homeDir);

// Whether `name` has the form of a profile file this program writes: digits followed by
// ".json" (a download), or any text, "_", digits and ".json" (an imported file).
bool isGeneratedProfileFileName(const QString &name);

// Removes the files in `profilesDir` that have the form of a generated profile file and whose
// names are not in `named`; answers the names removed. Directories and other names are left.
QStringList removeOrphanProfileFiles(const QString &profilesDir, const QSet<QString> &named);

} // namespace quorvane
