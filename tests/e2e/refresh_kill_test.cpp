// The real program refreshing a due subscription at start, killed with SIGKILL right after each
// file it writes, renames or deletes: every next start still holds the subscription and names a
// profile file that exists, and a start left alone finishes the refresh with no file left over.
#include "support/core_harness.h"
#include "support/event_loop.h"
#include "support/http_test_server.h"
#include "support/qt_printers.h"
#include "support/subscription_samples.h"
#include "support/temp_home.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/inotify.h>
#include <unistd.h>

using namespace quorvane::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Counts the changes of the settings file and the profile files, as the kernel reports them.
class FileChanges {
public:
    FileChanges(const QString &home, const QString &profiles)
        : _fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , _notifier(_fd, QSocketNotifier::Read)
    {
        constexpr uint32_t changes = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_CREATE;
        _homeWatch = inotify_add_watch(_fd, QFile::encodeName(home).constData(), changes);
        inotify_add_watch(_fd, QFile::encodeName(profiles).constData(), changes);
        QObject::connect(&_notifier, &QSocketNotifier::activated, [this] { read(); });
    }
    ~FileChanges() { ::close(_fd); }

    // Called at once, on the event that makes the count reach `count`.
    std::function<void(int count)> onChange;
    int count() const { return _count; }

private:
    void read()
    {
        alignas(inotify_event) char buffer[16 * 1024];
        ssize_t size;
        while ((size = ::read(_fd, buffer, sizeof buffer)) > 0) {
            for (char *at = buffer; at < buffer + size;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                at += sizeof(inotify_event) + event->len;
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                // In the home only the settings count; the log and the core's files change on their own.
                if (event->wd == _homeWatch && !name.startsWith(u"settings.json"_s))
                    continue;
                ++_count;
                if (onChange)
                    onChange(_count);
            }
        }
    }

    int _fd;
    int _homeWatch = -1;
    int _count = 0;
    QSocketNotifier _notifier;
};

class RefreshKillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.route("/sub", HttpTestServer::Response::ok(clashYaml));
        ASSERT_TRUE(QDir().mkpath(profiles));
        ASSERT_TRUE(core.start());
    }

    // A profile refreshed an hour ago, due every hour, selected; its file from the last refresh.
    void storeDueSubscription()
    {
        QDir(profiles).removeRecursively();
        QDir().mkpath(profiles);
        QFile::remove(settingsPath());
        QFile old(QDir(profiles).filePath(u"1000.json"_s));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(R"({"outbounds":[{"type":"direct","tag":"direct"}]})");
        old.close();
        const nlohmann::ordered_json settings
            = {{"auto-check-update", false}, {"locale", "en"}, {"selected-file", "1000.json"},
                {"profiles",
                    {{{"file", "1000.json"}, {"name", "Sub"}, {"type", "url"}, {"time", "2020-01-01T00:00:00.000"},
                        {"url", url().toStdString()}, {"interval", 1}, {"userinfo", nullptr}}}}};
        writeSettings(QByteArray::fromStdString(settings.dump()));
    }

    void writeSettings(const QByteArray &bytes)
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The stored subscription and the file its settings name, or what is wrong with them.
    QString storedFault() const
    {
        QFile file(settingsPath());
        if (!file.open(QIODevice::ReadOnly))
            return u"no settings"_s;
        const auto settings = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        if (!settings.is_object() || !settings.contains("profiles") || settings["profiles"].size() != 1)
            return u"the subscription is gone"_s;
        const auto &profile = settings["profiles"][0];
        if (profile.value("url", std::string()) != url().toStdString())
            return u"the URL is gone"_s;
        const QString name = QString::fromStdString(profile.value("file", std::string()));
        if (!QFile::exists(QDir(profiles).filePath(name)))
            return u"names the missing "_s + name;
        if (settings.value("selected-file", std::string()) != profile.value("file", std::string()))
            return u"the selection names another file"_s;
        return {};
    }

    QStringList profileFiles() const { return QDir(profiles).entryList(QDir::Files); }

    QString url() const { return server.url(u"/sub"_s).toString(); }
    QString settingsPath() const { return QDir(appHome).filePath(u"settings.json"_s); }

    void start(QProcess &program)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(QUORVANE_BIN_DIR) + u"/quorvane"_s, {});
        ASSERT_TRUE(program.waitForStarted());
    }

    // A start left alone: the refresh is over once the stored profile names another file.
    int refreshUncut()
    {
        QProcess program;
        FileChanges changes(appHome, profiles);
        start(program);
        const bool refreshed = spinUntil(
            [&] { return storedFault().isEmpty() && !QFile::exists(QDir(profiles).filePath(u"1000.json"_s)); }, 90s);
        program.terminate();
        program.waitForFinished(30000);
        EXPECT_TRUE(refreshed) << storedFault().toStdString();
        return changes.count();
    }

    TempHome home;
    const QString appHome = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(u"quorvane"_s);
    const QString profiles = QDir(appHome).filePath(u"profiles"_s);
    HttpTestServer server;
    CoreProcess core {appHome};
};

} // namespace

TEST_F(RefreshKillTest, AKillAfterAnyFileChangeLosesNothing)
{
    storeDueSubscription();
    const int steps = refreshUncut();
    ASSERT_GT(steps, 2);

    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE("killed after file change " + std::to_string(step));
        storeDueSubscription();
        QProcess program;
        FileChanges changes(appHome, profiles);
        changes.onChange = [&](int count) {
            if (count == step)
                ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        };
        start(program);
        ASSERT_TRUE(spinUntil([&] { return program.state() == QProcess::NotRunning; }, 90s));
        EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
        EXPECT_EQ(storedFault(), QString());

        // The next start keeps the subscription, refreshes it if still due and leaves one file.
        refreshUncut();
        EXPECT_EQ(storedFault(), QString());
        EXPECT_EQ(profileFiles().size(), 1) << profileFiles().join(u", "_s).toStdString();
    }
}
