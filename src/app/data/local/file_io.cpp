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
    if (file.error() != QFileDevice::NoError)
        throw FileSystemException(u"Cannot read file"_s, path, file.errorString());
    return bytes;
}

void replaceFile(const QString &target, const QString &temporary, const QByteArray &bytes)
{
    const QString parent = QFileInfo(temporary).absolutePath();
    if (!QDir().mkpath(parent))
        throw FileSystemException(u"Cannot create directory"_s, parent, u"mkpath failed"_s);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemException(u"Cannot open file"_s, temporary, file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw FileSystemException(u"Cannot write to file"_s, temporary, file.errorString());
    if (!syncToDisk(file))
        throw FileSystemException(u"Cannot flush file"_s, temporary, u"sync failed"_s);
    file.close();
    renameReplacing(temporary, target);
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
    std::filesystem::remove(toFsPath(path), error);
    if (error)
        throw FileSystemException(u"Cannot delete file"_s, path, reasonText(error));
}

QStringList listDirectoryNames(const QString &path)
{
    std::error_code error;
    std::filesystem::directory_iterator it(toFsPath(path), error);
    QStringList names;
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error))
        names << fromFsName(it->path().filename());
    if (error)
        throw FileSystemException(u"Directory listing failed"_s, path, reasonText(error));
    return names;
}

} // namespace quorvane
