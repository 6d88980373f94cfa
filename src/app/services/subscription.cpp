#include "services/subscription.h"

#include "core/lib_core.h"
#include "core/off_loop_task.h"
#include "data/local/file_io.h"
#include "domain/subscription_info.h"
#include "i18n/locale_settings.h"
#include "i18n/translations.h"
#include "services/app_config.h"
#include "services/local_proxy.h"
#include "services/profile_list.h"
#include "utils/http.h"
#include "utils/log_file.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QUrl>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quorvane {

namespace {

const QString tag = u"sub"_s;
constexpr std::int64_t defaultIntervalHours = 24;

std::optional<std::int64_t> lastFileNumber;

// A downloaded profile and the configuration its file holds.
struct Download {
    Profile profile;
    QByteArray content; // UTF-8
};

std::int64_t intervalFromHeader(const std::optional<QString> &header)
{
    if (!header)
        return defaultIntervalHours;
    bool ok = false;
    const qlonglong hours = header->trimmed().toLongLong(&ok);
    return ok ? hours : defaultIntervalHours;
}

// Saves the settings at once instead of at the next autosave; false where nothing was stored.
bool storeSettingsNow(AppConfig &config)
{
    if (!config.loaded())
        return false;
    try {
        config.flush();
        return true;
    } catch (...) {
        writeLog(
            u"save settings after a refresh failed: "_s + errorText(std::current_exception()), tag, LogLevel::warning);
        return false;
    }
}

QCoro::Task<> refreshDiscardingResult(Profile profile)
{
    co_await refreshProfile(std::move(profile));
}

} // namespace

QString uniqueProfileFileName()
{
    std::int64_t number = QDateTime::currentMSecsSinceEpoch();
    if (lastFileNumber && number <= *lastFileNumber)
        number = *lastFileNumber + 1; // also covers a clock that went back
    lastFileNumber = number;
    return QString::number(number) + u".json"_s;
}

namespace {

// What a download keeps of the response.
struct Fetched {
    QByteArray body;
    std::optional<QString> disposition;
    std::optional<QString> interval;
    std::optional<QString> userinfo;
};

void logFailure(const QString &phase, const QElapsedTimer &watch, const std::exception_ptr &error)
{
    writeLog(u"订阅拉取失败: phase="_s + phase + u" elapsed_ms="_s + QString::number(watch.elapsed()) + u" type="_s
            + errorTypeName(error) + u" error="_s + errorText(error),
        tag, LogLevel::error);
}

// The request, its status and its body; a failure is logged with its phase.
QCoro::Task<Fetched> fetch(QUrl address, HttpGetOptions options, const QElapsedTimer &watch)
{
    QString phase = u"连接服务器"_s;
    try {
        HttpGet http(address, options);
        co_await http.open();

        phase = u"接收响应"_s;
        writeLog(
            u"订阅已建立连接: ua="_s + options.userAgent + u" elapsed_ms="_s + QString::number(watch.elapsed()), tag);
        const int status = co_await http.response();
        writeLog(
            u"订阅响应: status="_s + QString::number(status) + u" elapsed_ms="_s + QString::number(watch.elapsed()),
            tag);
        if (status != 200)
            throw HttpException(status);

        phase = u"读取内容"_s;
        QByteArray body = co_await http.readBody();
        co_return Fetched {std::move(body), http.header("content-disposition"), http.header("profile-update-interval"),
            http.header("subscription-userinfo")};
    } catch (...) {
        logFailure(phase, watch, std::current_exception());
        throw;
    }
}

// A failure on the way to the server (no route, refused, reset, DNS, TLS, no answer in time), as
// opposed to an answer the server gave.
bool isNetworkFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkException &) {
        return true;
    } catch (const TimeoutException &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Fetches directly; where the host cannot be reached that way and the core runs a local HTTP
// proxy, once more through it (a network that blocks the host lets the proxy through).
QCoro::Task<Fetched> fetchWithFallback(QUrl address, HttpGetOptions options, const QElapsedTimer &watch)
{
    std::exception_ptr failure;
    try {
        co_return co_await fetch(address, options, watch);
    } catch (...) {
        failure = std::current_exception();
    }
    std::optional<QNetworkProxy> proxy;
    if (isNetworkFailure(failure))
        proxy = co_await runningLocalHttpProxy();
    if (!proxy)
        std::rethrow_exception(failure);
    writeLog(u"retrying through the proxy: "_s + redactUrl(address) + u" via "_s + proxy->hostName() + u':'
            + QString::number(proxy->port()),
        tag, LogLevel::info);
    options.proxy = *proxy;
    co_return co_await fetch(std::move(address), std::move(options), watch);
}

} // namespace

// The steps of many megabytes (the UTF-8 check, the file write) run off the event loop, and the
// text stays in UTF-8 from the download to the file and the core.
QCoro::Task<Download> download(
    std::optional<QString> name, QString directory, QString url, std::optional<std::int64_t> interval)
{
    const QString fileName = uniqueProfileFileName();
    const QString target = QDir(directory).filePath(fileName);
    makePrivateDirectory(directory);

    const QString userAgent = appConfig().resolvedSubUA();
    QElapsedTimer watch;
    watch.start();
    const QUrl address(url);
    writeLog(u"downloading subscription: "_s + redactUrl(address), tag, LogLevel::info);
    // A local, not a temporary in the awaited call: g++ 12 destroys such temporaries twice.
    const HttpGetOptions options {
        .userAgent = userAgent, .connectTimeout = 15s, .headTimeout = 30s, .bodyTimeout = 180s};
    Fetched fetched = co_await fetchWithFallback(address, options, watch);

    QString phase = u"读取内容"_s;
    try {
        const qsizetype bodySize = fetched.body.size();
        auto check = [body = std::move(fetched.body)] { return requireUtf8Strict(body); };
        QByteArray text = co_await awaitOffLoop(std::move(check));

        phase = u"转换配置"_s;
        QByteArray converted = co_await LibCore::instance().convertUtf8(std::move(text));

        phase = u"保存配置"_s;
        // Answers the content as validateConfigFile reads it back from the file. Runs on a worker
        // thread: a converted subscription can be many megabytes. The file appears whole or not
        // at all.
        auto save = [target, converted] {
            QByteArray checked = requireUtf8Strict(converted); // nothing is written for a bad answer
            replaceFile(target, target + u".tmp"_s, converted);
            return checked;
        };
        QByteArray saved = co_await awaitOffLoop(std::move(save));
        writeLog(u"subscription saved: "_s + QString::number(bodySize) + u" bytes in "_s
                + QString::number(watch.elapsed()) + u"ms"_s,
            tag);

        Profile profile;
        profile.file = fileName;
        profile.name = cleanProfileName(name ? *name : extractFilename(fetched.disposition).value_or(fileName));
        if (profile.name.isEmpty())
            profile.name = fileName;
        profile.type = ProfileType::url;
        profile.time = currentLocalDateTime();
        profile.url = url;
        profile.interval = interval ? *interval : intervalFromHeader(fetched.interval);
        profile.userinfo = parseSubInfo(fetched.userinfo);
        co_return Download {std::move(profile), std::move(saved)};
    } catch (...) {
        logFailure(phase, watch, std::current_exception());
        throw;
    }
}

QCoro::Task<Profile> downloadSubscription(
    std::optional<QString> name, QString directory, QString url, std::optional<std::int64_t> interval)
{
    Download result = co_await download(std::move(name), std::move(directory), std::move(url), interval);
    co_return std::move(result.profile);
}

QCoro::Task<> validateConfig(QString path, QByteArray content)
{
    const QString answer = co_await LibCore::instance().checkConfigUtf8(std::move(content));
    if (answer.isEmpty())
        co_return;
    QFile::remove(path);
    throw Exception(t().profiles.configValidationFailed(answer));
}

QCoro::Task<> validateConfigFile(QString path)
{
    auto read = [path] { return requireUtf8Strict(readWholeFile(path)); };
    QByteArray content = co_await awaitOffLoop(std::move(read));
    co_await validateConfig(std::move(path), std::move(content));
}

QCoro::Task<> importSubscription(QString url, std::optional<QString> name)
{
    AppConfig &config = appConfig();
    for (const Profile &existing : config.profiles.peek()) {
        if (existing.url == url)
            throw StateError(t().profiles.subscriptionExists);
    }
    const QString directory = AppConfig::profilesFullPath();
    Download fresh = co_await download(std::move(name), directory, url, std::nullopt);
    const Profile profile = std::move(fresh.profile);
    co_await validateConfig(QDir(directory).filePath(profile.file), std::move(fresh.content));

    addProfile(profile);
}

QCoro::Task<Profile> refreshProfile(Profile profile)
{
    if (!profile.url)
        throw StateError(u"The profile \""_s + profile.name + u"\" has no subscription URL"_s);
    const QString directory = AppConfig::profilesFullPath();
    Download downloaded = co_await download(profile.name, directory, *profile.url, profile.interval);
    const Profile fresh = std::move(downloaded.profile);
    co_await validateConfig(QDir(directory).filePath(fresh.file), std::move(downloaded.content));

    AppConfig &config = appConfig();
    const bool wasSelected = config.selectedFile.peek() == profile.file;
    QList<Profile> list = config.profiles.peek();
    const auto found
        = std::find_if(list.begin(), list.end(), [&](const Profile &item) { return item.file == profile.file; });
    if (found != list.end()) {
        *found = fresh;
        config.profiles.set(list);
        if (wasSelected)
            config.selectedFile.set(fresh.file);
        // The stored settings name the new file before the old one goes, so a process killed in
        // between still finds its profile. Where they cannot be stored, the old file stays until
        // a start finds that no stored profile names it.
        if (storeSettingsNow(config)) {
            if (const std::optional<QString> oldPath = profileFilePath(directory, profile);
                oldPath && QFile::exists(*oldPath)) {
                if (!QFile::remove(*oldPath))
                    writeLog(u"delete replaced profile file failed: "_s + profile.file, tag, LogLevel::warning);
            }
        }
    }
    co_return fresh;
}

void installSubscriptionRefresh(AppConfig &config)
{
    config.refreshProfile = [](Profile profile) { return refreshDiscardingResult(std::move(profile)); };
}

} // namespace quorvane
