// A process killed at any moment while saving leaves both settings files whole: each holds the
// content it had before or the one being written, never a mix or nothing.
#include "data/local/core_config_storage.h"
#include "support/helpers/settings_samples.h"
#include "support/temp_home.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <random>
#include <thread>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

} // namespace

TEST(SettingsCrashSafety, KilledWhileSavingLeavesOldOrNewContent)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "kills the child with SIGKILL";
#endif
    test::TempHome home;
    const QString homeDir = home.filePath(u"app"_s);
    Constants::setHomeDir(homeDir);
    const QString helper = QCoreApplication::applicationDirPath() + u"/settings_save_loop"_s;
    ASSERT_TRUE(QFile::exists(helper)) << helper.toStdString();

    const QByteArray settings[] = {QByteArray::fromStdString(toFileJson(test::sampleSettings(0).toJson())),
        QByteArray::fromStdString(toFileJson(test::sampleSettings(1).toJson()))};
    const QByteArray core[]
        = {QByteArray::fromStdString(toFileJson(CoreConfigStorage::toJson(test::sampleCoreSettings(0)))),
            QByteArray::fromStdString(toFileJson(CoreConfigStorage::toJson(test::sampleCoreSettings(1))))};

    std::mt19937 random(20261217);
    std::uniform_int_distribution<int> killAfterMicros(0, 10000);
    int interruptedSaves = 0;
    for (int round = 0; round < 200; ++round) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(helper, {homeDir});
        ASSERT_TRUE(child.waitForStarted(10000)) << round;
        ASSERT_TRUE(child.waitForReadyRead(10000)) << round;
        ASSERT_EQ(child.readLine().trimmed(), "ready") << round;
        std::this_thread::sleep_for(std::chrono::microseconds(killAfterMicros(random)));
        ASSERT_EQ(child.state(), QProcess::Running) << round; // still saving when killed
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished(10000)) << round;
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << round;

        const QByteArray settingsNow = readFile(QDir(homeDir).filePath(u"settings.json"_s));
        const QByteArray coreNow = readFile(QDir(homeDir).filePath(u"config.json"_s));
        ASSERT_TRUE(settingsNow == settings[0] || settingsNow == settings[1])
            << "round " << round << ": settings.json holds " << settingsNow.size() << " bytes";
        ASSERT_TRUE(coreNow == core[0] || coreNow == core[1])
            << "round " << round << ": config.json holds " << coreNow.toStdString();
        if (QFile::exists(QDir(homeDir).filePath(u"settings.json.tmp"_s))
            || QFile::exists(QDir(homeDir).filePath(u"config.json.tmp"_s)))
            ++interruptedSaves;
    }
    // Whatever was left reads as records.
    EXPECT_NO_THROW(AppStoredConfig::fromJson(AppSettingsStorage::load()));
    EXPECT_TRUE(CoreConfigStorage::load().mixedPort.has_value());
    // A kill that left a temporary file behind landed inside a save (how many depends on the
    // disk); a run where none did has shown nothing about a save cut short.
    std::printf("kills that interrupted a save: %d of 200\n", interruptedSaves);
    EXPECT_GT(interruptedSaves, 0) << "no kill landed inside a save";
}
