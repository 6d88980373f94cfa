/*
 * Plays the service, the processes and the child commands of an operating system from the fields
 * of one host object. The open and launch methods add a line to `calls` first, then refuse, throw
 * or hand out a small fake handle. Service and process handles keep a raw pointer to the host and
 * log their own closing there, so the host must outlive them. The stops clear `pipeUp` and later
 * probes read it; no launch here raises it, so a test has to do that itself.
 */
#include "support/fake_core_host.h"

namespace quorvane::test {

namespace {

class FakeService : public platform::ServiceHandle {
public:
    explicit FakeService(FakeCoreHost *host)
        : _host(host)
    { }
    // Logged from the destructor, so `calls` shows when the handle was released relative to the
    // other steps.
    ~FakeService() override { _host->calls.push_back("closeService"); }
    std::uint32_t start() override
    {
        _host->calls.push_back("startService");
        return _host->startError;
    }
    bool controlStop() override
    {
        _host->calls.push_back("controlStop");
        // The stop still answers true when the core ignores it; the difference shows in the next
        // probe, which finds the pipe up.
        if (!_host->coreIgnoresStop)
            _host->pipeUp = false;
        return true;
    }
    platform::ServiceState queryState() override { return platform::ServiceState::unknown; }

private:
    FakeCoreHost *_host;
};

class FakeProcess : public platform::ProcessHandle {
public:
    FakeProcess(FakeCoreHost *host, std::string name, int timeouts)
        : _host(host)
        , _name(std::move(name))
        , _timeouts(timeouts)
    { }
    ~FakeProcess() override { _host->calls.push_back("close " + _name); }
    platform::WaitResult wait(std::chrono::milliseconds) override
    {
        _host->calls.push_back("wait " + _name);
        // A negative count never runs out; without this test -1 would fall through to `exited`.
        // With a count of 2, the first two waits time out and the third reports the exit.
        if (_timeouts < 0)
            return platform::WaitResult::timeout;
        if (_timeouts > 0) {
            --_timeouts;
            return platform::WaitResult::timeout;
        }
        return platform::WaitResult::exited;
    }
    void terminate() override
    {
        _host->calls.push_back("terminate " + _name);
        if (!_host->coreIgnoresStop)
            _host->pipeUp = false;
    }

private:
    FakeCoreHost *_host;
    std::string _name;
    int _timeouts;
};

class FakeChild : public platform::ChildProcess {
public:
    explicit FakeChild(platform::ProcessResult result)
        : _result(std::move(result))
    { }
    std::optional<platform::ProcessResult> poll() override
    {
        // Not finished at the first look, like a real child.
        if (_polls++ == 0)
            return std::nullopt;
        return _result;
    }

private:
    platform::ProcessResult _result;
    int _polls = 0;
};

// A free coroutine, not a coroutine lambda: the parameter `host` is copied into the coroutine
// frame, while captures would live in the lambda object, which may be gone when the task runs.
QCoro::Task<bool> answerProbe(FakeCoreHost *host)
{
    ++host->probes;
    co_return host->pipeUp;
}

} // namespace

std::string FakeCoreHost::describe(const platform::Command &command)
{
    // The first argument follows a space and later ones a bar, so arguments that contain spaces
    // stay distinguishable: "core" with "service" and "install" gives "core service|install".
    std::string text = command.file;
    for (std::size_t i = 0; i < command.arguments.size(); ++i)
        text += (i == 0 ? " " : "|") + command.arguments[i];
    return text;
}

PipeProbe FakeCoreHost::probe()
{
    return [this](QString, std::chrono::milliseconds) { return answerProbe(this); };
}

std::optional<std::vector<std::string>> FakeCoreHost::listProgramDirectory()
{
    calls.push_back("list");
    return entries;
}

std::unique_ptr<platform::ServiceHandle> FakeCoreHost::openService(std::uint32_t access)
{
    calls.push_back("openService " + std::to_string(access));
    if (!serviceInstalled)
        return nullptr;
    return std::make_unique<FakeService>(this);
}

std::unique_ptr<platform::ProcessHandle> FakeCoreHost::runas(const platform::Command &command)
{
    calls.push_back("runas " + describe(command));
    if (!runasSucceeds)
        return nullptr;
    // The service counts as installed as soon as the installer launches, before any wait on it;
    // `installerTimeouts` delays just the reported exit.
    if (command.arguments == std::vector<std::string> {"service", "install"}) {
        if (installerInstallsService)
            serviceInstalled = true;
        return std::make_unique<FakeProcess>(this, "installer", installerTimeouts);
    }
    // Told apart by the executable alone, whatever its arguments. Any other command is taken for a
    // core launch, whose handle never reports an exit.
    if (command.file == elevatedForceStopCommand({})->file) {
        if (!coreSurvivesElevatedStop)
            pipeUp = false;
        return std::make_unique<FakeProcess>(this, "elevated-kill", 0);
    }
    return std::make_unique<FakeProcess>(this, "elevated-core", -1);
}

std::unique_ptr<platform::ProcessHandle> FakeCoreHost::startDetached(const platform::Command &command)
{
    calls.push_back("detached " + describe(command));
    // Thrown after logging, so a failed launch still appears in `calls`.
    if (detachedError)
        throw *detachedError;
    return std::make_unique<FakeProcess>(this, "core", -1);
}

std::unique_ptr<platform::ChildProcess> FakeCoreHost::startChild(const platform::Command &command)
{
    calls.push_back("child " + describe(command));
    if (childError)
        throw *childError;
    return std::make_unique<FakeChild>(childResult);
}

std::unique_ptr<platform::ChildProcess> FakeCoreHost::forceStopCore(const std::string &)
{
    calls.push_back("forceStop");
    if (forceStopError)
        throw *forceStopError;
    // The pipe goes down here, before the returned child has been polled even once.
    if (!coreSurvivesForceStop)
        pipeUp = false;
    return std::make_unique<FakeChild>(platform::ProcessResult {});
}

std::optional<platform::Command> FakeCoreHost::elevatedForceStopCommand(const std::string &)
{
    return platform::Command {"C:\\Windows\\System32\\taskkill.exe", {"/F", "/IM", "quorvane-core.exe"}};
}

ServiceManagerTimings fastTimings()
{
    // Starts from the defaults, so a timing that is not named below keeps its normal length.
    ServiceManagerTimings timings;
    timings.probeTimeout = std::chrono::milliseconds(50);
    timings.ipcGonePause = std::chrono::milliseconds(1);
    timings.installerWait = std::chrono::milliseconds(1);
    timings.installerPause = std::chrono::milliseconds(1);
    timings.installerGiveUp = std::chrono::milliseconds(30);
    timings.childPoll = std::chrono::milliseconds(1);
    return timings;
}

} // namespace quorvane::test
