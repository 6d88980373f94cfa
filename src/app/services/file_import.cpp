#include "services/file_import.h"

#include "core/lib_core.h"
#include "data/local/file_io.h"
#include "services/app_config.h"
#include "services/subscription.h"
#include "utils/http.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

QString importDisplayName(const QString &pickedPath)
{
    return QFileInfo(pickedPath).fileName();
}

bool profileNameTaken(const QList<Profile> &profiles, const QString &name)
{
    return std::any_of(profiles.begin(), profiles.end(), [&](const Profile &profile) { return profile.name == name; });
}

QString importedFileName(const QString &pickedPath, std::int64_t nowMs)
{
    return QFileInfo(pickedPath).completeBaseName() + u'_' + QString::number(nowMs) + u".json"_s;
}

QCoro::Task<Profile> importProfileFile(QString pickedPath)
{
    const QString content = decodeUtf8Strict(readWholeFile(pickedPath));
    const QString converted = co_await LibCore::instance().convert(content);

    const QString fileName = importedFileName(pickedPath, QDateTime::currentMSecsSinceEpoch());
    if (!isBareFileName(fileName))
        throw FileSystemException(u"write"_s, fileName, u"not a plain file name"_s);
    const QString directory = AppConfig::profilesFullPath();
    const QString target = QDir(directory).filePath(fileName);
    // Writing through a temporary file also creates the profiles directory on a fresh home.
    replaceFile(target, target + u".tmp"_s, converted.toUtf8());
    co_await validateConfigFile(target);

    Profile profile;
    profile.file = fileName;
    profile.name = importDisplayName(pickedPath);
    profile.type = ProfileType::file;
    profile.time = currentLocalDateTime();
    profile.interval = 0;

    AppConfig &config = appConfig();
    QList<Profile> list = config.profiles.peek();
    const bool wasEmpty = list.isEmpty();
    list.append(profile);
    config.profiles.set(list);
    if (wasEmpty)
        config.selectedFile.set(profile.file);
    co_return profile;
}

} // namespace quorvane
