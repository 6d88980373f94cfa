// The core's systemd service on Linux, end to end in a temporary root: the app's service manager
// on the real Linux host asks a stand-in for pkexec to run the real `quorvane-core service
// install|uninstall`, which writes into the temporary root and drives a recording systemctl; the
// app then finds the instance through the same recorder. Also the portable copy's elevated core,
// the paths with no way to elevate, and that the app, the core and the package name one unit.
#include "core/service_manager.h"
#include "platform/linux/core_host_linux.h"
#include "platform/linux/systemd_service.h"
#include "platform/pipe_path.h"
#include "support/event_loop.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <pwd.h>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

// A user the core may run for in any container: never root, always present.
constexpr const char *kUser = "nobody";
const QString kCore = QStringLiteral(QUORVANE_REFERENCE_CORE_DIR "/quorvane-core");

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeScript(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QCoro::Task<bool> nothingServes(QString, std::chrono::milliseconds)
{
    co_return false;
}

ServiceManagerTimings quickTimings()
{
    ServiceManagerTimings timings;
    timings.probeTimeout = std::chrono::milliseconds(10);
    timings.ipcGoneRounds = 1;
    timings.installerWait = std::chrono::milliseconds(5);
    timings.installerPause = std::chrono::milliseconds(5);
    timings.childPoll = std::chrono::milliseconds(5);
    return timings; // the installer keeps its bound of a minute: the core runs under sanitizers
}

// A temporary root with systemd's runtime directory, a systemctl that records its calls (one line
// each) and keeps "enabled" marks that "is-enabled" answers from, and a pkexec that records its
// call and, as the mode file says, runs the command in the temporary root, declines (126) or
// only records.
class LinuxServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString &dir : {root(), bin(), state(), root() + u"/run/systemd/system"_s, home.path() + u"/data"_s})
            ASSERT_TRUE(QDir().mkpath(dir));
        const QByteArray quotedState = "'" + state().toUtf8() + "'";
        writeScript(bin() + u"/systemctl"_s,
            "#!/bin/sh\necho \"$*\" >> " + quotedState
                + "/systemctl\nfor unit; do :; done\ncase \" $* \" in\n"
                  "  *' is-enabled '*) [ -e "
                + quotedState
                + "/\"enabled-$unit\" ]; exit $? ;;\n"
                  "  *' enable '*) touch "
                + quotedState
                + "/\"enabled-$unit\" ;;\n"
                  "  *' disable '*) rm -f "
                + quotedState + "/\"enabled-$unit\" ;;\nesac\nexit 0\n");
        writeScript(bin() + u"/pkexec"_s,
            "#!/bin/sh\necho \"pkexec $*\" >> " + quotedState + "/pkexec\ncase \"$(cat " + quotedState
                + "/mode)\" in\n  decline) exit 126 ;;\n  record) exit 0 ;;\nesac\nPATH='" + bin().toUtf8()
                + "':\"$PATH\" exec \"$@\" --root '" + root().toUtf8() + "'\n");
        setPkexecMode("run");
    }

    QString root() const { return home.path() + u"/root"_s; }
    QString bin() const { return home.path() + u"/bin"_s; }
    QString state() const { return home.path() + u"/recorded"_s; }
    // The app's home directory, with a space that must stay inside one argument.
    QString appHome() const { return home.path() + u"/data/app home"_s; }
    QString unitDir() const { return root() + u"/etc/systemd/system"_s; }

    void setPkexecMode(const QByteArray &mode)
    {
        QFile file(state() + u"/mode"_s);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(mode);
    }

    // Each recorded call once, and forgets them.
    QStringList takeCalls(const QString &tool)
    {
        const QString path = state() + u"/"_s + tool;
        QStringList calls = readText(path).split(u'\n', Qt::SkipEmptyParts);
        QFile::remove(path);
        return calls;
    }

    platform::linux_impl::LinuxSystem system()
    {
        return {.systemctl = (bin() + u"/systemctl"_s).toStdString(),
            .pkexec = (bin() + u"/pkexec"_s).toStdString(),
            .systemdRuntimeDirectory = (root() + u"/run/systemd/system"_s).toStdString(),
            .userName = kUser};
    }

    // Runs the core's own command with the recording systemctl first in PATH.
    QProcess &runCore(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"PATH"_s, bin() + u":"_s + environment.value(u"PATH"_s));
        _core.setProcessEnvironment(environment);
        _core.start(kCore, arguments);
        EXPECT_TRUE(_core.waitForFinished(60000));
        return _core;
    }

    std::unique_ptr<WindowsServiceManager> manager(
        const std::string &programDirectory, platform::linux_impl::LinuxSystem linux, PipeProbe probe = nothingServes)
    {
        return std::make_unique<WindowsServiceManager>(appHome(),
            platform::linux_impl::createLinuxCoreHost(programDirectory, std::move(linux)), quickTimings(),
            std::move(probe));
    }

    test::TempHome home;
    test::LogCapture log;

private:
    QProcess _core;
};

TEST_F(LinuxServiceTest, SetupInstallsTheUsersInstanceStartUsesItAndUninstallRemovesIt)
{
    auto service = manager(QUORVANE_REFERENCE_CORE_DIR, system());
    ASSERT_FALSE(service->portable());
    const QString unit = u"quorvane-core@nobody.service"_s;
    const QString isEnabled = u"--no-ask-password is-enabled --quiet "_s + unit;
    EXPECT_FALSE(test::await(service->isReady()));
    EXPECT_EQ(takeCalls(u"systemctl"_s), QStringList {isEnabled});

    ASSERT_TRUE(test::await(service->setup()));
    // One elevation prompt, whose command names the user, the app's home and its pipe, each one
    // argument.
    EXPECT_EQ(takeCalls(u"pkexec"_s),
        QStringList {u"pkexec "_s + kCore + u" service install --user nobody --home "_s + appHome() + u" --pipe "_s
            + service->ipcPath()});
    EXPECT_EQ(takeCalls(u"systemctl"_s),
        (QStringList {isEnabled, u"daemon-reload"_s, u"enable "_s + unit, u"restart "_s + unit, isEnabled}));

    // The instance runs the core as the user with the one capability, for the app's paths.
    const QString unitText = readText(unitDir() + u"/quorvane-core@.service"_s);
    for (const QString &line :
        {u"User=%i"_s, u"ExecStart=\""_s + kCore + u"\" ipc --home ${QUORVANE_HOME} --pipe ${QUORVANE_PIPE}"_s,
            u"AmbientCapabilities=CAP_NET_ADMIN"_s, u"CapabilityBoundingSet=CAP_NET_ADMIN"_s, u"NoNewPrivileges=yes"_s})
        EXPECT_TRUE(unitText.split(u'\n').contains(line)) << line.toStdString() << "\n" << unitText.toStdString();
    const uid_t uid = getpwnam(kUser)->pw_uid;
    const QString dropIn = readText(unitDir() + u"/"_s + unit + u".d/quorvane.conf"_s);
    EXPECT_TRUE(dropIn.contains(u"Environment=\"QUORVANE_HOME="_s + appHome() + u"\" \"QUORVANE_PIPE="_s
        + service->ipcPath() + u"\" \"XDG_RUNTIME_DIR=/run/user/"_s + QString::number(uid) + u"\"\n"_s))
        << dropIn.toStdString();
    const QString rule = readText(root() + u"/etc/polkit-1/rules.d/50-quorvane-core-nobody.rules"_s);
    EXPECT_TRUE(rule.contains(u"subject.user == \"nobody\""_s) && rule.contains(u"== \""_s + unit + u"\""_s))
        << rule.toStdString();

    // From now on the service is what start uses, and what isReady sees.
    EXPECT_TRUE(test::await(service->isReady()));
    EXPECT_TRUE(test::await(service->start()));
    EXPECT_EQ(takeCalls(u"systemctl"_s),
        (QStringList {isEnabled, isEnabled, u"--no-ask-password --no-block start "_s + unit}));

    test::await(service->uninstall());
    EXPECT_EQ(takeCalls(u"pkexec"_s),
        QStringList {u"pkexec "_s + kCore + u" service uninstall --user nobody --home "_s + appHome() + u" --pipe "_s
            + service->ipcPath()});
    EXPECT_EQ(takeCalls(u"systemctl"_s),
        (QStringList {isEnabled, u"--no-ask-password --no-block stop "_s + unit, isEnabled, u"disable --now "_s + unit,
            u"daemon-reload"_s}));
    EXPECT_EQ(QDir(unitDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {});
    EXPECT_FALSE(QFile::exists(root() + u"/etc/polkit-1/rules.d/50-quorvane-core-nobody.rules"_s));
    EXPECT_FALSE(test::await(service->isReady()));
    EXPECT_TRUE(log.matching(u"uninstall failed"_s).isEmpty()) << log.lines().join(u'\n').toStdString();
}

// Without the rights, without pkexec, or without both systemd and pkexec nothing is installed, and
// the user is given the one command that does it by hand, quoted for a shell.
TEST_F(LinuxServiceTest, FailedSetupsNameTheCommandToRun)
{
    const QString pipe = QString::fromStdString(platform::corePipePath());
    const QString install
        = u"sudo "_s + kCore + u" service install --user nobody --home '"_s + appHome() + u"' --pipe "_s + pipe;
    const QString direct = u"sudo "_s + kCore + u" ipc --home '"_s + appHome() + u"' --pipe "_s + pipe;
    struct Case {
        const char *name;
        std::function<void(platform::linux_impl::LinuxSystem &)> arrange;
        QStringList prompts;
        QString logged;
        QString command;
    };
    const QString prompt
        = u"pkexec "_s + kCore + u" service install --user nobody --home "_s + appHome() + u" --pipe "_s + pipe;
    const std::vector<Case> cases {
        {"the prompt is declined or no agent answers",
            [this](platform::linux_impl::LinuxSystem &) { setPkexecMode("decline"); }, {prompt}, {}, install},
        {"no pkexec", [](platform::linux_impl::LinuxSystem &linux) { linux.pkexec = "/nonexistent/pkexec"; }, {},
            u"ShellExecuteEx runas failed"_s, install},
        {"neither systemd nor pkexec",
            [](platform::linux_impl::LinuxSystem &linux) {
                linux.systemdRuntimeDirectory = "/nonexistent/systemd";
                linux.pkexec = "/nonexistent/pkexec";
            },
            {}, u"no elevation prompt"_s, direct},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setPkexecMode("run");
        platform::linux_impl::LinuxSystem linux = system();
        c.arrange(linux);
        auto service = manager(QUORVANE_REFERENCE_CORE_DIR, linux);
        EXPECT_FALSE(test::await(service->setup()));
        EXPECT_EQ(takeCalls(u"pkexec"_s), c.prompts);
        EXPECT_FALSE(QFile::exists(unitDir()));
        if (!c.logged.isEmpty()) {
            EXPECT_FALSE(log.matching(c.logged).isEmpty()) << log.lines().join(u'\n').toStdString();
        }
        EXPECT_EQ(service->manualSetupCommand(), c.command);
        EXPECT_EQ(service->manualSetupStartsCore(), c.command == direct);
        takeCalls(u"systemctl"_s);
    }
}

// A portable copy, or a system without systemd once TUN mode was asked for, starts the core itself
// through pkexec at each start and installs nothing. The start counts once that core answers on the
// pipe, however long the prompt takes; a prompt that ends without a core was declined. Without
// pkexec setup says so at once.
TEST_F(LinuxServiceTest, WithoutTheServiceTheCoreItselfIsStartedElevated)
{
    const QString portable = home.path() + u"/portable-copy"_s;
    const QString installed = home.path() + u"/installed"_s;
    for (const QString &dir : {portable, installed}) {
        ASSERT_TRUE(QDir().mkpath(dir));
        ASSERT_TRUE(QFile::link(kCore, dir + u"/quorvane-core"_s));
    }
    QFile(portable + u"/portable"_s).open(QIODevice::WriteOnly);
    platform::linux_impl::LinuxSystem noSystemd = system();
    noSystemd.systemdRuntimeDirectory = "/nonexistent/systemd";
    const struct {
        const char *name;
        QString program;
        platform::linux_impl::LinuxSystem linux;
    } cases[] = {{"portable copy", portable, system()}, {"no systemd", installed, noSystemd}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto service = manager(c.program.toStdString(), c.linux, probeLocalSocket);
        EXPECT_TRUE(test::await(service->setup()));
        EXPECT_EQ(takeCalls(u"pkexec"_s), QStringList {});
        EXPECT_FALSE(test::await(service->isReady()));

        setPkexecMode("decline");
        EXPECT_FALSE(test::await(service->start()));
        EXPECT_FALSE(service->elevatedDirect());
        EXPECT_FALSE(log.matching(u"the elevated core did not start"_s).isEmpty());
        const QStringList prompt {u"pkexec "_s + c.program + u"/quorvane-core ipc --home "_s + appHome() + u" --pipe "_s
            + service->ipcPath()};
        EXPECT_EQ(takeCalls(u"pkexec"_s), prompt);

        setPkexecMode("run");
        ASSERT_TRUE(test::await(service->start()));
        EXPECT_EQ(takeCalls(u"pkexec"_s), prompt);
        EXPECT_TRUE(test::await(service->isRunning())); // answering already
        EXPECT_TRUE(service->elevatedDirect());
        EXPECT_TRUE(test::await(service->isReady()));
        EXPECT_FALSE(QFile::exists(unitDir()));
        EXPECT_TRUE(test::await(service->stop()));
        EXPECT_FALSE(test::await(service->isRunning()));

        platform::linux_impl::LinuxSystem noPkexec = c.linux;
        noPkexec.pkexec = "/nonexistent/pkexec";
        auto stranded = manager(c.program.toStdString(), noPkexec);
        EXPECT_FALSE(test::await(stranded->setup()));
        EXPECT_TRUE(stranded->manualSetupStartsCore());
        EXPECT_EQ(stranded->manualSetupCommand(),
            u"sudo "_s + c.program + u"/quorvane-core ipc --home '"_s + appHome() + u"' --pipe "_s
                + stranded->ipcPath());
        takeCalls(u"systemctl"_s);
    }
    // Without systemd, and before TUN mode was asked for, a start is a plain one without a prompt.
    auto plain = manager(installed.toStdString(), noSystemd, probeLocalSocket);
    ASSERT_TRUE(test::await(plain->start()));
    EXPECT_FALSE(plain->elevatedDirect());
    EXPECT_TRUE(plain->hasDirectProcess());
    EXPECT_EQ(takeCalls(u"pkexec"_s), QStringList {});
    EXPECT_TRUE(test::await(plain->stop()));
}

// The core refuses to write a unit for root, for a name that is no plain user name and for a path
// that could not stay one value in a unit file.
TEST_F(LinuxServiceTest, CoreRefusesUsersAndPathsThatCannotStandInTheUnit)
{
    const struct {
        QStringList arguments;
        QString error;
    } cases[] = {
        {{u"--user"_s, u"root"_s}, u"not for root"_s},
        {{u"--user"_s, u"nobody\"\nExecStartPre=+/bin/sh"_s}, u"not a user name"_s},
        {{u"--user"_s, u"no-such-user-quorvane"_s}, u"unknown user"_s},
        {{u"--user"_s, u"nobody"_s, u"--home"_s, u"/tmp/x\n[Service]\nExecStartPre=+/bin/sh"_s},
            u"not an absolute path"_s},
        {{u"--user"_s, u"nobody"_s, u"--pipe"_s, u"relative.sock"_s}, u"not an absolute path"_s},
    };
    for (const auto &c : cases) {
        QProcess &core = runCore(QStringList {u"service"_s, u"install"_s, u"--root"_s, root()} + c.arguments);
        EXPECT_EQ(core.exitCode(), 1) << c.arguments.join(u' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(core.readAllStandardError()).contains(c.error)) << c.error.toStdString();
        EXPECT_FALSE(QFile::exists(unitDir()));
    }
    EXPECT_EQ(takeCalls(u"systemctl"_s), QStringList {});
}

// The app's unit, the unit the core installs and the unit the package ships are one: the same
// name, and the core writes the package's file with its own path in it.
TEST_F(LinuxServiceTest, AppCoreAndPackageNameOneUnit)
{
    const QStringList packaged = QDir(QStringLiteral(QUORVANE_PACKAGING_DIR "/linux")).entryList({u"*.service.in"_s});
    ASSERT_EQ(packaged.size(), 1) << packaged.join(u' ').toStdString();
    const QString packageUnit = packaged.first().chopped(3);

    QProcess &core = runCore({u"service"_s, u"install"_s, u"--user"_s, u"nobody"_s, u"--root"_s, root()});
    ASSERT_EQ(core.exitCode(), 0) << core.readAllStandardError().toStdString();
    const QStringList units = QDir(unitDir()).entryList(QDir::Files);
    ASSERT_EQ(units.size(), 1) << units.join(u' ').toStdString();

    const QString appUnit = QString::fromLatin1(platform::linux_impl::kUnitTemplate);
    EXPECT_EQ(appUnit, packageUnit);
    EXPECT_EQ(units.first(), packageUnit);
    const QString instance = QString::fromStdString(platform::linux_impl::unitInstance(kUser));
    EXPECT_EQ(instance, u"quorvane-core@nobody.service"_s);
    EXPECT_TRUE(takeCalls(u"systemctl"_s).contains(u"enable "_s + instance));

    QString expected = readText(QStringLiteral(QUORVANE_PACKAGING_DIR "/linux/") + packaged.first());
    expected.replace(u"@QUORVANE_CORE_BINARY@"_s, kCore);
    EXPECT_EQ(readText(unitDir() + u"/"_s + units.first()), expected);
}

} // namespace
