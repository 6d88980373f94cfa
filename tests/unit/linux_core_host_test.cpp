// The Linux core host's own pieces that run without privileges: the program directory, child
// processes with collected output, detached processes and their handles.
#include "platform/core_host.h"
#include "platform/linux/core_host_linux.h"
#include "platform/linux/socket_peer.h"
#include "platform/linux/systemd_service.h"
#include "platform/process_text.h"

#include <gtest/gtest.h>

#include <linux/capability.h>

#include <QTemporaryDir>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;

namespace {

ProcessResult awaitChild(ChildProcess &child)
{
    for (int i = 0; i < 1000; ++i) {
        if (auto result = child.poll())
            return *result;
        std::this_thread::sleep_for(5ms);
    }
    throw std::runtime_error("child did not finish");
}

TEST(LinuxCoreHostTest, ProgramDirectory)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString();
    std::ofstream(path + "/portable") << "";
    std::ofstream(path + "/quorvane-core") << "";
    auto host = createCoreHost(path);
    EXPECT_EQ(host->coreExecutable(), path + "/quorvane-core");
    EXPECT_EQ(host->portableMarker(), "portable");
    auto names = host->listProgramDirectory();
    ASSERT_TRUE(names.has_value());
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string> {"portable", "quorvane-core"}));
    EXPECT_FALSE(createCoreHost(path + "/missing")->listProgramDirectory().has_value());
}

TEST(LinuxCoreHostTest, ChildOutputAndExitCode)
{
    auto host = createCoreHost("/tmp");
    const struct {
        std::string script;
        int exitCode;
        std::string summary;
    } cases[] = {
        {"exit 5", 5, "exit=5"},
        {"printf 'result text'; printf '  boom \\n' >&2; exit 3", 3, "exit=3 boom"},
        {"printf ' only output \\n'", 0, "exit=0 only output"},
        // More than a pipe buffer holds, written before the exit.
        {"head -c 200000 /dev/zero | tr '\\0' x", 0, "exit=0 " + std::string(300, 'x') + "..."},
        {"kill -9 $$", -9, "exit=-9"},
    };
    for (const auto &c : cases) {
        auto child = host->startChild({"sh", {"-c", c.script}});
        const ProcessResult result = awaitChild(*child);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.script;
        EXPECT_EQ(processSummary(result), c.summary) << c.script;
    }
    EXPECT_THROW(host->startChild({"/nonexistent/program", {}}), SystemError);
}

TEST(LinuxCoreHostTest, DetachedProcess)
{
    auto host = createCoreHost("/tmp");
    EXPECT_THROW(host->startDetached({"/nonexistent/quorvane-core", {}}), SystemError);

    // The app's open descriptors never reach the detached process.
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString() + "/fds";
    const int leaked = ::open("/dev/null", O_RDONLY); // deliberately inheritable
    auto probe = host->startDetached({"sh",
        {"-c",
            "if [ -e /proc/self/fd/" + std::to_string(leaked) + " ]; then echo leaked; else echo clean; fi > " + out}});
    EXPECT_EQ(probe->wait(5000ms), WaitResult::exited);
    ::close(leaked);
    std::ifstream result(out);
    std::string line;
    std::getline(result, line);
    EXPECT_EQ(line, "clean");

    auto sleeper = host->startDetached({"sleep", {"30"}});
    EXPECT_EQ(sleeper->wait(50ms), WaitResult::timeout);
    sleeper->terminate();
    EXPECT_EQ(sleeper->wait(5000ms), WaitResult::exited);
}

// The server of a socket is found by its credentials, without an accept; nobody serving gives
// none, and the forced stop then reports that it stopped nothing.
TEST(LinuxCoreHostTest, FindsTheProcessServingASocket)
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/served.sock";
    EXPECT_FALSE(linux_impl::socketServer(path).has_value());
    auto host = createCoreHost("/tmp");
    auto nothing = host->forceStopCore(path);
    const ProcessResult report = awaitChild(*nothing);
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_EQ(report.out, "no process serves " + path + "\n");
    EXPECT_FALSE(host->elevatedForceStopCommand(path).has_value());

    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    const auto server = linux_impl::socketServer(path);
    ASSERT_TRUE(server.has_value());
    EXPECT_EQ(server->pid, ::getpid());
    EXPECT_EQ(server->uid, ::getuid());
    // Served by this user (root included): the user's own stop reaches it, the elevated one has
    // nothing to do.
    EXPECT_FALSE(host->elevatedForceStopCommand(path).has_value());
    ::close(listener);
}

TEST(LinuxCoreHostTest, SystemdServiceDrivesSystemctl)
{
    // A systemctl that records its arguments and answers "is-active" with $FAKE_STATE.
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("systemctl"));
    const QString log = dir.filePath(QStringLiteral("calls"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho \"$*\" >> \"$FAKE_LOG\"\n"
               "case \"$*\" in *is-active*) echo \"$FAKE_STATE\" ;; esac\nexit ${FAKE_EXIT:-0}\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    qputenv("FAKE_LOG", log.toUtf8());

    // The user's instance of the core's template unit.
    linux_impl::SystemdService service(linux_impl::unitInstance("alice"), script.toStdString());
    EXPECT_EQ(service.start(), 0u);
    EXPECT_TRUE(service.controlStop());
    EXPECT_TRUE(service.enabled());
    qputenv("FAKE_EXIT", "5");
    EXPECT_EQ(service.start(), 5u);
    EXPECT_FALSE(service.controlStop());
    EXPECT_FALSE(service.enabled());
    qunsetenv("FAKE_EXIT");
    QFile calls(log);
    ASSERT_TRUE(calls.open(QIODevice::ReadOnly));
    EXPECT_EQ(calls.readAll(),
        QByteArray("--no-ask-password --no-block start quorvane-core@alice.service\n"
                   "--no-ask-password --no-block stop quorvane-core@alice.service\n"
                   "--no-ask-password is-enabled --quiet quorvane-core@alice.service\n"
                   "--no-ask-password --no-block start quorvane-core@alice.service\n"
                   "--no-ask-password --no-block stop quorvane-core@alice.service\n"
                   "--no-ask-password is-enabled --quiet quorvane-core@alice.service\n"));

    const std::pair<const char *, ServiceState> states[] = {
        {"active", ServiceState::running},
        {"activating", ServiceState::startPending},
        {"deactivating", ServiceState::stopPending},
        {"inactive", ServiceState::stopped},
        {"failed", ServiceState::stopped},
        {"unknown-text", ServiceState::unknown},
    };
    for (const auto &[text, state] : states) {
        qputenv("FAKE_STATE", text);
        EXPECT_EQ(service.queryState(), state) << text;
    }

    // Without systemctl nothing throws: the start fails with the system's error number.
    linux_impl::SystemdService missing(linux_impl::unitInstance("alice"), "/nonexistent/systemctl");
    EXPECT_EQ(missing.start(), static_cast<std::uint32_t>(ENOENT));
    EXPECT_FALSE(missing.controlStop());
    EXPECT_FALSE(missing.enabled());
    EXPECT_EQ(missing.queryState(), ServiceState::unknown);
    qunsetenv("FAKE_LOG");
    qunsetenv("FAKE_STATE");
}

// What the host adds for the service and tells the user to type: the user's name and the app's
// paths as separate arguments, and a line a shell splits back into the same words.
TEST(LinuxCoreHostTest, ServiceArgumentsAndTheManualCommand)
{
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString();
    auto host = linux_impl::createLinuxCoreHost(
        root, {.pkexec = root + "/pkexec", .systemdRuntimeDirectory = root + "/systemd", .userName = "alice"});
    EXPECT_EQ(host->serviceArguments("/home/alice/my data", "/run/user/1000/quorvane.sock"),
        (std::vector<std::string> {
            "--user", "alice", "--home", "/home/alice/my data", "--pipe", "/run/user/1000/quorvane.sock"}));
    EXPECT_EQ(host->elevatedChildCommand({"/opt/q/quorvane-core", {"service", "uninstall"}}).file, root + "/pkexec");
    EXPECT_EQ(host->elevatedChildCommand({"/opt/q/quorvane-core", {"service", "uninstall"}}).arguments,
        (std::vector<std::string> {"/opt/q/quorvane-core", "service", "uninstall"}));
    EXPECT_EQ(host->manualElevationText({"/opt/q/quorvane-core", {"ipc", "--home", "/home/a b/it's"}}),
        "sudo /opt/q/quorvane-core ipc --home '/home/a b/it'\\''s'");
    // Neither systemd nor pkexec here yet.
    EXPECT_FALSE(host->serviceSupported());
    EXPECT_FALSE(host->canElevate());
    EXPECT_FALSE(host->openService(kServiceAccessQuery));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("systemd"))));
    QFile pkexec(dir.filePath(QStringLiteral("pkexec")));
    ASSERT_TRUE(pkexec.open(QIODevice::WriteOnly));
    pkexec.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_TRUE(host->serviceSupported());
    EXPECT_TRUE(host->canElevate());
}

// A core this app starts gets CAP_NET_ADMIN only where the app could hand it on: tests drop it
// from the bounding set (their main does), so even as root a started core would lack it.
TEST(LinuxCoreHostTest, StartedCoreHasRightsFollowsWhatChildrenInherit)
{
    const auto capabilities = linux_impl::ownCapabilities();
    const std::uint64_t networkAdmin = std::uint64_t(1) << CAP_NET_ADMIN;
    ASSERT_EQ(capabilities.bounding & networkAdmin, 0u);
    EXPECT_NE(capabilities.bounding, 0u) << "the bounding set was not read";
    EXPECT_FALSE(createCoreHost("/tmp")->startedCoreHasRights());
}

TEST(ProcessTextTest, ShellCommandLineQuotesWhatAShellWouldSplit)
{
    const std::vector<std::string> words {"plain/path-1.0_@%+=:,", "a b", "it's", "", "$HOME", "x;rm -rf ~", "\\n"};
    const std::string line = shellCommandLine(words);
    EXPECT_EQ(line, "plain/path-1.0_@%+=:, 'a b' 'it'\\''s' '' '$HOME' 'x;rm -rf ~' '\\n'");
    // A shell reads the line back as the same words.
    QProcess shell;
    shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromStdString("printf '%s\\0' " + line)});
    ASSERT_TRUE(shell.waitForFinished(10000));
    std::vector<std::string> back;
    for (const QByteArray &word : shell.readAllStandardOutput().split('\0'))
        back.push_back(word.toStdString());
    back.pop_back(); // after the last terminator
    EXPECT_EQ(back, words);
}

TEST(ProcessTextTest, RunasParametersQuoteArgumentsWithSpaces)
{
    EXPECT_EQ(joinRunasParameters({"ipc", "--home", "C:\\Users\\A B\\data"}), "ipc --home \"C:\\Users\\A B\\data\"");
    EXPECT_EQ(joinRunasParameters({"service", "install"}), "service install");
    EXPECT_EQ(joinRunasParameters({}), "");
}

} // namespace
