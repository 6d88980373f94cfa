#pragma once
// File operations of the settings stores, with failures as FileSystemException.

#include "utils/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorvane {

// A failure of the file system: a file that cannot be read, written, renamed or removed.
class FileSystemException : public Exception {
public:
    FileSystemException(const QString &operation, const QString &path, const QString &reason);
    QString typeName() const override;

protected:
    QString prefix() const override;
};

// The whole content of a file.
QByteArray readWholeFile(const QString &path);

// Replaces `target` atomically: writes `bytes` over `temporary` (created with its missing
// parent directories, or reused), forces it to disk and renames it over `target`. A reader
// sees the old or the new content, never a mix, even when the process dies half way. The
// temporary file is readable by its owner only before anything is written to it, so the target
// ends up private too; on failure it is removed.
void replaceFile(const QString &target, const QString &temporary, const QByteArray &bytes);

// Creates `path` and its missing parents, each new directory readable by its owner only.
// Directories that already exist keep their permissions.
void makePrivateDirectory(const QString &path);

// Limits an existing file or directory to its owner (0600 or 0700); false where that failed.
bool restrictToOwner(const QString &path);

// Renames `from` to `to`, replacing an existing `to`.
void renameReplacing(const QString &from, const QString &to);

void removeFile(const QString &path);

// Moves a damaged file to its own path with ".bak" appended, replacing an older one, so that
// nothing written later replaces what the user had. False where the move failed.
bool setAsideAsBackup(const QString &path);

// The names of every entry of a directory (not recursive), without "." and "..".
QStringList listDirectoryNames(const QString &path);

} // namespace quorvane
