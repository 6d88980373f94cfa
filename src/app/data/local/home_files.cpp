/*
 * Cleans up the home directory at start. prepareHomeDirectory restricts access and then sweeps
 * leftover temporary files, so it must run before any store starts writing, or it could delete a
 * file in use. removeOrphanProfileFiles is a separate step because it needs the names of the
 * stored profiles from its caller.
 */
#include "data/local/home_files.h"

#include "data/local/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// The files written through a temporary file directly in the home directory.
const QStringList homeTemporaryFiles {u"settings.json.tmp"_s, u"config.json.tmp"_s, u"cache-tun.json.tmp"_s};

void removeStaleTemporaryFiles(const QString &homeDir)
{
    const QDir home(homeDir);
    for (const QString &name : homeTemporaryFiles)
        QFile::remove(home.filePath(name));
    const QDir profiles(home.filePath(u"profiles"_s));
    // Hidden and System add entries that QDir otherwise leaves out, such as names starting with a
    // dot.
    for (const QString &name : profiles.entryList({u"*.json.tmp"_s}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(profiles.filePath(name));
}

} // namespace

void prepareHomeDirectory(const QString &homeDir)
{
    try {
        makePrivateDirectory(homeDir);
    } catch (const FileSystemException &) {
        return;
    }
    // makePrivateDirectory leaves an existing directory's permissions alone, so they are tightened
    // here.
    restrictToOwner(homeDir);
    const QString profiles = QDir(homeDir).filePath(u"profiles"_s);
    if (QFileInfo(profiles).isDir())
        restrictToOwner(profiles);
    removeStaleTemporaryFiles(homeDir);
}

bool isGeneratedProfileFileName(const QString &name)
{
    // "1712.json" and "my_1712.json" match; "notes.json" and "my1712.json" do not. \z, unlike $,
    // refuses a trailing line break.
    static const QRegularExpression form(
        u"\\A(?:.*_)?[0-9]+\\.json\\z"_s, QRegularExpression::DotMatchesEverythingOption);
    return form.match(name).hasMatch();
}

QStringList removeOrphanProfileFiles(const QString &profilesDir, const QSet<QString> &named)
{
    QStringList removed;
    const QDir dir(profilesDir);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // The set must be complete and hold bare file names: an empty set removes every generated
        // file.
        if (named.contains(name) || !isGeneratedProfileFileName(name))
            continue;
        if (QFile::remove(dir.filePath(name)))
            removed.append(name);
    }
    return removed;
}

} // namespace quorvane
