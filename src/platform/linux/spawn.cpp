/*
 * Starts programs through posix_spawnp and follows them by polling waitpid. Both ways of starting
 * prepare file actions and attributes, then share one spawn helper that builds the argument vector
 * and turns a failure into an exception. One way yields a handle that can be waited for and
 * terminated; the other yields a child whose output is gathered through two pipes each time it is
 * polled. The blocking run is a loop over that second kind. A handle dropped before its process
 * was reaped passes the pid to a background thread.
 */
#include "platform/linux/spawn.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace platform::linux_impl {

namespace {

using namespace std::chrono_literals;

// Ties the init and destroy calls of the C object to a scope, so an exception from spawn still
// releases it. Copying is disabled because two owners would destroy the same object twice.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
    SpawnActions(const SpawnActions &) = delete;
    SpawnActions &operator=(const SpawnActions &) = delete;
    posix_spawn_file_actions_t actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
    posix_spawnattr_t attributes;
};

// File actions run in the order they were added, so callers must add their redirections first: the
// closing of descriptors from 3 up, appended here, would otherwise close the pipe ends before they
// are duplicated.
pid_t spawn(const Command &command, SpawnActions &actions, SpawnAttributes &attributes)
{
    // Descriptors the app holds (sockets, log file) never reach the child.
    posix_spawn_file_actions_addclosefrom_np(&actions.actions, 3);
    // The vector only borrows the strings of `command`, which must outlive the call; the list has
    // to end with a null pointer.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(command.file.c_str()));
    for (const std::string &argument : command.arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so errno is not consulted.
    const int error
        = posix_spawnp(&pid, command.file.c_str(), &actions.actions, &attributes.attributes, argv.data(), environ);
    if (error != 0)
        throw SystemError(
            "cannot start " + command.file + ": " + std::strerror(error), static_cast<std::uint32_t>(error));
    return pid;
}

// Keeps exits and signals apart by sign: an exit with status 3 gives 3, a death by SIGKILL (9)
// gives -9.
int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return -WTERMSIG(status);
    return -1;
}

// Reaps a child the app no longer follows, so it never lingers as a zombie.
void reapInBackground(pid_t pid)
{
    // Takes the pid by value, as the object that owned it may be gone while the thread still
    // waits. The thread blocks until the child ends and retries when a signal interrupts it.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }).detach();
}

// Follows a process without collecting its output. Destroying the handle does not stop the
// process.
class SpawnedProcess : public ProcessHandle {
public:
    explicit SpawnedProcess(pid_t pid)
        : _pid(pid)
    { }
    ~SpawnedProcess() override
    {
        if (!_reaped)
            reapInBackground(_pid);
    }

    // Checks the child before the deadline, so a timeout of 0 is a single non-blocking look.
    // Otherwise it looks again about every 5 ms.
    WaitResult wait(std::chrono::milliseconds timeout) override
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (_reaped || tryReap())
                return WaitResult::exited;
            if (_failed)
                return WaitResult::failed;
            if (std::chrono::steady_clock::now() >= deadline)
                return WaitResult::timeout;
            std::this_thread::sleep_for(5ms);
        }
    }

    void terminate() override
    {
        // After reaping, the kernel may give the pid to another process, so no signal is sent
        // then.
        if (!_reaped)
            ::kill(_pid, SIGTERM);
    }

private:
    bool tryReap()
    {
        int status = 0;
        // With WNOHANG a result of 0 means the child still runs, which changes neither flag.
        const pid_t done = waitpid(_pid, &status, WNOHANG);
        if (done == _pid)
            _reaped = true;
        else if (done < 0 && errno != EINTR)
            _failed = true;
        return _reaped;
    }

    pid_t _pid;
    bool _reaped = false;
    bool _failed = false;
};

// Owns the read ends of both pipes, which must be non-blocking because drain reads until nothing
// is left. Unlike SpawnedProcess, destroying it early kills the child.
class CollectedChild : public ChildProcess {
public:
    CollectedChild(pid_t pid, int outFd, int errFd)
        : _pid(pid)
        , _outFd(outFd)
        , _errFd(errFd)
    { }
    ~CollectedChild() override
    {
        ::close(_outFd);
        ::close(_errFd);
        // Without a result the child has not been reaped, so its pid is still its own and can be
        // signalled.
        if (!_result) {
            ::kill(_pid, SIGKILL);
            reapInBackground(_pid);
        }
    }

    std::optional<ProcessResult> poll() override
    {
        if (_result)
            return _result;
        // Emptying the pipes on each poll keeps a child with much output from blocking on a full
        // pipe and never ending.
        drain(_outFd, _out);
        drain(_errFd, _err);
        int status = 0;
        const pid_t done = waitpid(_pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for; its status is lost, so the result
        // carries -1 with the output gathered.
        if (done == _pid || (done < 0 && errno == ECHILD)) {
            // What the child wrote before it ended is in the pipes now.
            drain(_outFd, _out);
            drain(_errFd, _err);
            _result = ProcessResult {done == _pid ? exitCodeOf(status) : -1, std::move(_out), std::move(_err)};
        }
        return _result;
    }

private:
    static void drain(int fd, std::string &into)
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                into.append(buffer, static_cast<std::size_t>(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                return; // EOF, EAGAIN or an error: nothing more for now
        }
    }

    pid_t _pid;
    int _outFd;
    int _errFd;
    std::string _out;
    std::string _err;
    std::optional<ProcessResult> _result;
};

class FinishedChild : public ChildProcess {
public:
    explicit FinishedChild(ProcessResult result)
        : _result(std::move(result))
    { }
    std::optional<ProcessResult> poll() override { return _result; }

private:
    ProcessResult _result;
};

} // namespace

// The handle is returned while the process runs. A directory change is carried out in the child
// only, so the app's own working directory stays as it is.
std::unique_ptr<ProcessHandle> spawnProcess(const Command &command, bool detached, const std::string &directory)
{
    SpawnActions actions;
    SpawnAttributes attributes;
    if (detached) {
        posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETSID);
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_addopen(&actions.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions.actions, directory.c_str());
    return std::make_unique<SpawnedProcess>(spawn(command, actions, attributes));
}

// Both pipes are close-on-exec, while the duplicates made as descriptors 1 and 2 stay open in the
// program. After the start the parent closes its write ends, since its own copies would prevent
// end of file, and makes the read ends non-blocking for poll.
std::unique_ptr<ChildProcess> spawnChild(const Command &command)
{
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        throw SystemError(std::string("pipe: ") + std::strerror(errno), static_cast<std::uint32_t>(errno));
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        throw SystemError(std::string("pipe: ") + std::strerror(error), static_cast<std::uint32_t>(error));
    }
    SpawnActions actions;
    SpawnAttributes attributes;
    posix_spawn_file_actions_addopen(&actions.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions.actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions.actions, errPipe[1], 2);
    pid_t pid = 0;
    try {
        pid = spawn(command, actions, attributes);
    } catch (...) {
        // No child object exists yet to own the four descriptors, so they are closed here before
        // the exception goes on.
        for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            ::close(fd);
        throw;
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
    return std::make_unique<CollectedChild>(pid, outPipe[0], errPipe[0]);
}

std::unique_ptr<ChildProcess> finishedChild(ProcessResult result)
{
    return std::make_unique<FinishedChild>(std::move(result));
}

// There is no time limit: a command that does not end keeps the caller here.
ProcessResult runAndWait(const Command &command)
{
    auto child = spawnChild(command);
    for (;;) {
        if (auto result = child->poll())
            return *result;
        std::this_thread::sleep_for(2ms);
    }
}

} // namespace platform::linux_impl
