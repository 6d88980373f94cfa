// The home directory and what is written in it are the user's alone, and what interrupted writes
// leave behind is removed: on failure, and at the next start.
#include "data/local/app_settings_storage.h"
#include "data/local/core_config_storage.h"
#include "data/local/file_io.h"
#include "data/local/home_files.h"
#include "support/event_loop.h"
#include "support/temp_home.h"
#include "utils/constants.h"
#include "utils/log_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

// The permission bits of `path`, -1 where it is missing.
int mode(const QString &path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

void writeBytes(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
    file.setPermissions(permissions);
}

constexpr QFile::Permissions worldReadable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// A usual umask for the test's life, whatever the test runner was started with.
class HomeFilesTest : public ::testing::Test {
protected:
    HomeFilesTest()
        : _umask(::umask(022))
    {
        Constants::setHomeDir(homeDir);
    }
    ~HomeFilesTest() override { ::umask(_umask); }

    QString file(const QString &name) const { return QDir(homeDir).filePath(name); }

    test::TempHome home;
    const QString homeDir = home.filePath(u"share/quorvane"_s);

private:
    mode_t _umask;
};

TEST_F(HomeFilesTest, UnderAUsualUmaskEverythingWrittenIsTheUsersOnly)
{
    prepareHomeDirectory(homeDir);
    AppSettingsStorage::save(AppStoredConfig().toJson());
    CoreConfigStorage::save(SingboxConfig::defaults());
    const QString profile = file(u"profiles/1700000000000.json"_s);
    replaceFile(profile, profile + u".tmp"_s, "{}");
    test::await(LogFileWriter::init(file(u"quorvane.log"_s)));
    writeLog(u"hello"_s, u"test"_s);
    test::await(LogFileWriter::global()->close());

    EXPECT_EQ(mode(home.filePath(u"share"_s)), 0700); // created on the way
    EXPECT_EQ(mode(homeDir), 0700);
    EXPECT_EQ(mode(file(u"profiles"_s)), 0700);
    for (const QString &name :
        {u"settings.json"_s, u"config.json"_s, u"profiles/1700000000000.json"_s, u"quorvane.log"_s})
        EXPECT_EQ(mode(file(name)), 0600) << name.toStdString();
}

TEST_F(HomeFilesTest, AStartTightensWhatAnEarlierVersionLeftOpen)
{
    ASSERT_TRUE(QDir().mkpath(file(u"profiles"_s)));
    QFile::setPermissions(homeDir, worldReadable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    QFile::setPermissions(file(u"profiles"_s), worldReadable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    writeBytes(file(u"quorvane.log"_s), "old line\n", worldReadable);
    // A temporary file left by a killed save is reused by the next one: open before it is written.
    writeBytes(file(u"settings.json.tmp"_s), "stale", worldReadable);

    prepareHomeDirectory(homeDir);
    EXPECT_EQ(mode(homeDir), 0700);
    EXPECT_EQ(mode(file(u"profiles"_s)), 0700);

    writeBytes(file(u"config.json.tmp"_s), "stale", worldReadable);
    CoreConfigStorage::save(SingboxConfig::defaults());
    EXPECT_EQ(mode(file(u"config.json"_s)), 0600);
    test::await(LogFileWriter::init(file(u"quorvane.log"_s)));
    test::await(LogFileWriter::global()->close());
    EXPECT_EQ(mode(file(u"quorvane.log"_s)), 0600);
}

TEST_F(HomeFilesTest, TemporaryFilesOfInterruptedWritesAreRemoved)
{
    ASSERT_TRUE(QDir().mkpath(file(u"profiles"_s)));
    // What kills during saves and downloads leave, and files that are not ours to remove.
    const QStringList stale {u"settings.json.tmp"_s, u"config.json.tmp"_s, u"cache-tun.json.tmp"_s,
        u"profiles/1700000000000.json.tmp"_s, u"profiles/my_1700000000001.json.tmp"_s};
    const QStringList kept {
        u"settings.json"_s, u"notes.tmp"_s, u"profiles/1700000000000.json"_s, u"profiles/notes.tmp"_s};
    for (const QString &name : stale + kept)
        writeBytes(file(name), "x", worldReadable);

    prepareHomeDirectory(homeDir);
    for (const QString &name : stale)
        EXPECT_FALSE(QFile::exists(file(name))) << name.toStdString();
    for (const QString &name : kept)
        EXPECT_TRUE(QFile::exists(file(name))) << name.toStdString();

    // A write that fails after its temporary file was made removes it at once.
    ASSERT_TRUE(QDir().mkpath(file(u"blocked.json/inside"_s))); // a target that cannot be replaced
    EXPECT_THROW(replaceFile(file(u"blocked.json"_s), file(u"blocked.json.tmp"_s), "{}"), FileSystemException);
    EXPECT_FALSE(QFile::exists(file(u"blocked.json.tmp"_s)));
}

TEST(GeneratedProfileFileName, OnlyTheFormsThisProgramWrites)
{
    const std::pair<QString, bool> names[] = {
        {u"1700000000000.json"_s, true},
        {u"my profile_1700000000000.json"_s, true},
        {u"a_b_1.json"_s, true},
        {u"_1.json"_s, true},
        {u"a.json"_s, false},
        {u"1700000000000.yaml"_s, false},
        {u"1700000000000.json.tmp"_s, false},
        {u"1700000000000.json.bak"_s, false},
        {u"my-1700000000000.json"_s, false},
        {u".json"_s, false},
        {u"x\n_1.json"_s, true},
    };
    for (const auto &[name, generated] : names)
        EXPECT_EQ(isGeneratedProfileFileName(name), generated) << name.toStdString();
}

} // namespace
