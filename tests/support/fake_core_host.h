#pragma once
// A scripted stand-in for the operating system under the service manager: it records every call
// in `calls` and answers as its fields say. The core's pipe is modelled by `pipeUp`: the stops
// that reach the core take it down unless the core is told to resist them.

#include "core/service_manager.h"
#include "platform/core_host.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::test {

class FakeCoreHost : public platform::CoreHost {
public:
    // Program directory
    std::string directory = "/opt/quorvane";
    std::optional<std::vector<std::string>> entries = std::vector<std::string> {};
    std::string marker; // empty: an uninstaller marks an installed copy

    // Service
    bool serviceInstalled = false;
    std::uint32_t startError = 0;
    bool installerInstallsService = true;
    int installerTimeouts = 0; // waits that answer "timeout" before the installer exits; -1: never

    // Launches
    bool runasSucceeds = true;
    std::optional<platform::SystemError> detachedError;
    std::optional<platform::SystemError> childError;
    std::optional<platform::SystemError> forceStopError;
    platform::ProcessResult childResult;

    // The core's pipe
    bool pipeUp = false;
    bool coreIgnoresStop = false; // service stop and terminate leave the pipe up
    bool coreSurvivesForceStop = false; // the user's forced stop leaves the pipe up
    bool coreSurvivesElevatedStop = false;
    bool coreElevatedByHand = false; // a core the user started with the rights serves the pipe
    int probes = 0;

    std::vector<std::string> calls;

    // A probe that answers from `pipeUp` (and counts in `probes`).
    PipeProbe probe();

    std::string programDirectory() override { return directory; }
    std::string coreExecutable() override { return directory + "/quorvane-core.exe"; }
    std::optional<std::vector<std::string>> listProgramDirectory() override;
    std::string portableMarker() override { return marker; }
    std::unique_ptr<platform::ServiceHandle> openService(std::uint32_t access) override;
    std::unique_ptr<platform::ProcessHandle> runas(const platform::Command &command) override;
    std::unique_ptr<platform::ProcessHandle> startDetached(const platform::Command &command) override;
    std::unique_ptr<platform::ChildProcess> startChild(const platform::Command &command) override;
    std::unique_ptr<platform::ChildProcess> forceStopCore(const std::string &pipePath) override;
    std::optional<platform::Command> elevatedForceStopCommand(const std::string &pipePath) override;
    std::vector<std::string> corePipeArguments(const std::string &) override { return {}; }
    bool elevatedCoreServes(const std::string &) override { return pipeUp && coreElevatedByHand; }

    // "file arg1|arg2|..." as the calls record commands.
    static std::string describe(const platform::Command &command);
};

// Short pauses and bounds so the waits of the service manager take milliseconds.
ServiceManagerTimings fastTimings();

} // namespace quorvane::test
