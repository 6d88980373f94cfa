#include "services/file_import.h"

#include "core/lib_core.h"
#include "data/local/file_io.h"
#include "services/app_config.h"
#include "services/profile_list.h"
#include "services/subscription.h"
#include "utils/http.h"
#include "utils/off_loop_task.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

QString importDisplayName(const QString &pickedPath)
{
    return cleanProfileName(QFileInfo(pickedPath).fileName());
}

bool profileNameTaken(const QList<Profile> &profiles, const QString &name)
{
    return std::any_of(profiles.begin(), profiles.end(), [&](const Profile &profile) { return profile.name == name; });
}

QString importedFileName(const QString &pickedPath, std::int64_t nowMs)
{
    return cleanProfileName(QFileInfo(pickedPath).completeBaseName()) + u'_' + QString::number(nowMs) + u".json"_s;
}

QCoro::Task<Profile> importProfileFile(QString pickedPath)
{
    // Reading, the UTF-8 check and the write run off the event loop: a picked file can be many
    // megabytes.
    auto read = [pickedPath] { return requireUtf8Strict(readWholeFile(pickedPath)); };
    QByteArray content = co_await awaitOffLoop(std::move(read));
    QByteArray converted = co_await LibCore::instance().convertUtf8(std::move(content));

    const QString fileName = importedFileName(pickedPath, QDateTime::currentMSecsSinceEpoch());
    if (!isBareFileName(fileName))
        throw FileSystemException(u"write"_s, fileName, u"not a plain file name"_s);
    const QString directory = AppConfig::profilesFullPath();
    const QString target = QDir(directory).filePath(fileName);
    // Writing through a temporary file also creates the profiles directory on a fresh home. The
    // answer is the content as validateConfigFile would read it back from the file.
    auto save = [target, converted] {
        QByteArray checked = requireUtf8Strict(converted); // nothing is written for a bad answer
        replaceFile(target, target + u".tmp"_s, converted);
        return checked;
    };
    QByteArray saved = co_await awaitOffLoop(std::move(save));
    co_await validateConfig(target, std::move(saved));

    Profile profile;
    profile.file = fileName;
    profile.name = importDisplayName(pickedPath);
    profile.type = ProfileType::file;
    profile.time = currentLocalDateTime();
    profile.interval = 0;
    addProfile(profile);
    co_return profile;
}

} // namespace quorvane
