#pragma once
// Asks the project's release feed for the latest release and tells whether it is newer than
// the running version; remembers a release the user chose to ignore in "settings.json". Log
// lines carry the tag "update".

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace quorvane {

struct ReleaseFeed {
    QUrl apiBase; // e.g. https://api.github.com
    QString owner;
    QString repository;
    QUrl downloadPage; // the latest-release web page

    // The values the program was built with.
    static ReleaseFeed builtIn();
    // apiBase + "/repos/" + owner + "/" + repository + "/releases/latest".
    QUrl latestReleaseUrl() const;
};

// The feed in use: the built-in one unless replaced (tests point it at a loopback server).
const ReleaseFeed &releaseFeed();
void setReleaseFeed(ReleaseFeed feed);

// The latest release's version (without a leading "v") where it is newer than
// Defaults::appVersion(); nothing where it is not, or where the tag is empty. Network, HTTP,
// decoding and version-format errors are logged with their phase and passed on.
QCoro::Task<std::optional<QString>> checkForUpdate();

// The ignored version lives in "settings.json" under "ignored-version"; errors of reading or
// writing the file reach the caller.
void ignoreVersion(const QString &version);
bool isVersionIgnored(const QString &version);
// Writes nothing when no version is stored.
void clearIgnoredVersion();

} // namespace quorvane
