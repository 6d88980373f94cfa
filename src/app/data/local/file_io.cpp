/*
 * Carries out the file work of the stores and turns operating system failures into
 * FileSystemException with operation, path and reason. The main path is replaceFile: it creates
 * the parent through makePrivateDirectory, writes and syncs a temporary file, then hands over to
 * renameReplacing, which setAsideAsBackup uses as well. Two helpers, restrictToOwner and
 * setAsideAsBackup, answer false instead of throwing, for callers that can go on without them. No
 * state is shared between calls.
 */
#include "data/local/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Windows paths are wide characters natively; elsewhere the bytes come from Qt's own file name
// encoding, so QFile and std::filesystem address the same file. fromFsName is the inverse.
std::filesystem::path toFsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString fromFsName(const std::filesystem::path &name)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(name.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(name.native()));
#endif
}

QString reasonText(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message());
}

// Forces written data to the disk, so a rename cannot expose an empty file after a power loss.
bool syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

constexpr QFile::Permissions ownerFile = QFile::ReadOwner | QFile::WriteOwner;
// A directory also needs the execute bit, without which its owner could not enter it.
constexpr QFile::Permissions ownerDirectory = ownerFile | QFile::ExeOwner;

} // namespace

FileSystemException::FileSystemException(const QString &operation, const QString &path, const QString &reason)
    : Exception(operation + u", path = '"_s + path + u"' ("_s + reason + u")"_s)
{ }

QString FileSystemException::typeName() const
{
    return u"FileSystemException"_s;
}
QString FileSystemException::prefix() const
{
    return u"FileSystemException: "_s;
}

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemException(u"Cannot open file"_s, path, file.errorString());
    QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so only the error state tells a cut-off
    // read from a complete one.
    if (file.error() != QFileDevice::NoError)
        throw FileSystemException(u"Cannot read file"_s, path, file.errorString());
    return bytes;
}

void replaceFile(const QString &target, const QString &temporary, const QByteArray &bytes)
{
    makePrivateDirectory(QFileInfo(temporary).absolutePath());
    QFile file(temporary);
    // A failure here lies outside the try block, so a temporary file that could not be opened is
    // not removed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, ownerFile))
        throw FileSystemException(u"Cannot open file"_s, temporary, file.errorString());
    try {
        // A temporary file left by an earlier run keeps its old permissions through the open.
        if (!file.setPermissions(ownerFile))
            throw FileSystemException(u"Cannot restrict file"_s, temporary, file.errorString());
        // flush hands Qt's buffer to the system. It must come before syncToDisk, which reaches
        // only data the system already holds.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw FileSystemException(u"Cannot write to file"_s, temporary, file.errorString());
        if (!syncToDisk(file))
            throw FileSystemException(u"Cannot flush file"_s, temporary, u"sync failed"_s);
        // Closed before the rename because Windows refuses to rename a file that is still open
        // this way.
        file.close();
        renameReplacing(temporary, target);
    } catch (...) {
        // Closing comes before removal for the same reason; after a failed rename the file is
        // already closed and this does nothing.
        file.close();
        QFile::remove(temporary);
        throw;
    }
}

void makePrivateDirectory(const QString &path)
{
    // The cleaned absolute path has no trailing slash or "..", so each step of the loop below
    // climbs exactly one level.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    for (QString dir = absolute; !QFileInfo(dir).isDir(); dir = QFileInfo(dir).path()) {
        // Stops at something that exists but is no directory, and at a root, which is its own
        // parent and would keep the loop running forever.
        if (QFileInfo::exists(dir) || QFileInfo(dir).path() == dir)
            throw FileSystemException(u"Cannot create directory"_s, path, u"not a directory"_s);
        // Prepending puts parents first: with "/a" present, "/a/b/c" gives "/a/b", then "/a/b/c",
        // the order mkdir needs.
        missing.prepend(dir);
    }
    for (const QString &dir : std::as_const(missing)) {
        // Another thread or process may create it meanwhile; only a directory that is still
        // missing afterwards is an error.
        if (!QDir().mkdir(dir, ownerDirectory) && !QFileInfo(dir).isDir())
            throw FileSystemException(u"Cannot create directory"_s, dir, u"mkdir failed"_s);
    }
}

bool restrictToOwner(const QString &path)
{
    const QFileInfo info(path);
    return QFile::setPermissions(path, info.isDir() ? ownerDirectory : ownerFile);
}

void renameReplacing(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::rename(toFsPath(from), toFsPath(to), error);
    if (error)
        throw FileSystemException(u"Cannot rename file to '"_s + to + u"'"_s, from, reasonText(error));
}

void removeFile(const QString &path)
{
    std::error_code error;
    // A file that is already gone sets no error, so deleting it counts as success.
    std::filesystem::remove(toFsPath(path), error);
    if (error)
        throw FileSystemException(u"Cannot delete file"_s, path, reasonText(error));
}

bool setAsideAsBackup(const QString &path)
{
    try {
        renameReplacing(path, path + u".bak"_s);
        return true;
    } catch (const FileSystemException &) {
        return false;
    }
}

QStringList listDirectoryNames(const QString &path)
{
    std::error_code error;
    std::filesystem::directory_iterator it(toFsPath(path), error);
    QStringList names;
    // increment reports through the error code where ++ would throw. A failure half way discards
    // the names gathered so far and ends in the exception below.
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
        names << fromFsName(it->path().filename());
    if (error)
        throw FileSystemException(u"Directory listing failed"_s, path, reasonText(error));
    return names;
}

} // namespace quorvane
