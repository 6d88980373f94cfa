/*
 * Fetches the latest release record from the configured feed, compares its tag with the running
 * version, and keeps the version the user ignored in the stored settings. checkForUpdate takes the
 * URL from releaseFeed, drives one HTTP request through its stages and hands the body to
 * newerRelease, which decides whether there is something to offer. It does not consult the ignored
 * version, so a caller has to combine it with isVersionIgnored. The feed override is process-wide
 * state shared by releaseFeed and setReleaseFeed.
 */
#include "services/update_checker.h"

#include "data/local/app_settings_storage.h"
#include "utils/constants.h"
#include "utils/http.h"
#include "utils/json.h"
#include "utils/log_file.h"
#include "utils/semver.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quorvane {

namespace {

const QString tag = u"update"_s;

std::optional<ReleaseFeed> &feedOverride()
{
    static std::optional<ReleaseFeed> feed;
    return feed;
}

// Steps of the check after the body arrived: the tag, without one leading "v", where it is a
// newer version than `current`.
std::optional<QString> newerRelease(const QByteArray &body, const QString &current)
{
    const Json root = parseJson(body);
    if (!root.is_object())
        throw FormatException(u"The release feed did not answer a JSON object"_s);
    QString tagName;
    // A missing or null tag_name leaves tagName empty, which ends below as "no update"; a value of
    // another type is an error.
    if (const auto member = root.find("tag_name"); member != root.end() && !member->is_null()) {
        if (!member->is_string())
            throw FormatException(u"\"tag_name\" is not a string"_s);
        tagName = toQString(member->get<std::string>());
    }
    // "v1.4.0" becomes "1.4.0". Only one lowercase "v" goes, so the rest must parse as a version
    // by itself.
    if (tagName.startsWith(u'v'))
        tagName.remove(0, 1);
    if (tagName.isEmpty())
        return std::nullopt;
    const SemVer latest = SemVer::parse(tagName);
    const SemVer running = SemVer::parse(current);
    // Equal versions give nothing: with 1.3.2 running, "v1.3.2" is no update while "v1.4.0"
    // returns "1.4.0".
    if (latest > running)
        return tagName;
    return std::nullopt;
}

AppStoredConfig loadSettingsRecord()
{
    return AppStoredConfig::fromJson(AppSettingsStorage::load());
}

} // namespace

ReleaseFeed ReleaseFeed::builtIn()
{
    return ReleaseFeed {
        .apiBase = QUrl(u"https://"_s + QStringLiteral(QUORVANE_RELEASE_FEED_HOST)),
        .owner = QStringLiteral(QUORVANE_RELEASE_OWNER),
        .repository = QStringLiteral(QUORVANE_RELEASE_REPOSITORY),
        .downloadPage = QUrl(QStringLiteral(QUORVANE_DOWNLOAD_PAGE)),
    };
}

QUrl ReleaseFeed::latestReleaseUrl() const
{
    QUrl url = apiBase;
    QString path = url.path();
    // Avoids a double slash: a base path of "/api/" gives "/api/repos/…", the same as "/api".
    if (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + u"/repos/"_s + owner + u'/' + repository + u"/releases/latest"_s);
    return url;
}

const ReleaseFeed &releaseFeed()
{
    static const ReleaseFeed builtInFeed = ReleaseFeed::builtIn();
    const std::optional<ReleaseFeed> &feed = feedOverride();
    return feed ? *feed : builtInFeed;
}

void setReleaseFeed(ReleaseFeed feed)
{
    feedOverride() = std::move(feed);
}

QCoro::Task<std::optional<QString>> checkForUpdate()
{
    const QString current = Defaults::appVersion();
    // The URL is held by value, so replacing the feed during the waits below does not affect this
    // check.
    const QUrl feedUrl = releaseFeed().latestReleaseUrl();
    QElapsedTimer watch;
    watch.start();
    // Moved on before each stage, so the catch block can log which one failed.
    QString phase = u"连接服务器"_s;
    writeLog(u"检查更新开始: version="_s + current, tag);
    try {
        HttpGet http(
            feedUrl, HttpGetOptions {.userAgent = {}, .connectTimeout = 10s, .headTimeout = 30s, .bodyTimeout = 15s});
        co_await http.open();
        writeLog(u"检查更新已建立连接: elapsed_ms="_s + QString::number(watch.elapsed()), tag);

        phase = u"接收响应"_s;
        const int status = co_await http.response();
        writeLog(
            u"检查更新响应: status="_s + QString::number(status) + u" elapsed_ms="_s + QString::number(watch.elapsed()),
            tag);
        // The phase is still the response stage here, so a refused status is logged as such and
        // the body is not read.
        if (status != 200)
            throw HttpException(status);

        phase = u"读取内容"_s;
        const QByteArray body = co_await http.readBody();
        // Called for its failure on malformed UTF-8; newerRelease parses the raw bytes.
        decodeUtf8Strict(body);

        phase = u"解析版本"_s;
        std::optional<QString> result = newerRelease(body, current);
        co_return result;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        writeLog(u"检查更新失败: phase="_s + phase + u" elapsed_ms="_s + QString::number(watch.elapsed()) + u" type="_s
                + errorTypeName(error) + u" error="_s + errorText(error),
            tag, LogLevel::error);
        throw;
    }
}

void ignoreVersion(const QString &version)
{
    const AppStoredConfig record = loadSettingsRecord();
    // The whole record is loaded and saved with one field changed, so the other settings it holds
    // are kept.
    AppSettingsStorage::save(record.copyWith({.ignoredVersion = std::optional<QString>(version)}).toJson());
}

bool isVersionIgnored(const QString &version)
{
    return loadSettingsRecord().ignoredVersion == version;
}

void clearIgnoredVersion()
{
    const AppStoredConfig record = loadSettingsRecord();
    if (!record.ignoredVersion)
        return;
    AppSettingsStorage::save(record.copyWith({.ignoredVersion = std::optional<QString>()}).toJson());
}

} // namespace quorvane
