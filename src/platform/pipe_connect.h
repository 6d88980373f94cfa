#pragma once
// Opening the core's named pipe on Windows without ever blocking the caller's event loop.
// QLocalSocket waits for a busy pipe with a blocking WaitNamedPipe (up to 5 s, ignoring any bound
// of ours) and gives up with an error; the app instead opens the pipe itself, one non-blocking
// attempt at a time, and hands the handle to the socket. Plain C++ (no Qt).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

inline constexpr std::uint32_t kErrorFileNotFound = 2; // the pipe does not exist (yet)
inline constexpr std::uint32_t kErrorPipeBusy = 231; // every instance of the pipe is in use

// What one attempt to open the pipe gave: a handle, or the system's error number.
struct PipeOpenResult {
    std::intptr_t handle = -1; // the HANDLE, valid when `error` is 0
    std::uint32_t error = 0;
};

// The retry rule of the pipe client: an absent (2) or busy (231) pipe is tried again every
// `interval` until `window` has passed since the first attempt; any other error ends at once.
// It never waits itself: a step tells the caller how long to pause, on its own loop, before the
// next attempt.
class PipeConnector {
public:
    using Opener = std::function<PipeOpenResult()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Step {
        enum class Kind { connected, retry, failed };
        Kind kind = Kind::failed;
        std::intptr_t handle = -1; // connected: the open pipe, now the caller's
        std::uint32_t error = 0; // retry and failed: the attempt's error
        std::chrono::milliseconds pause {0}; // retry: the pause before the next attempt
    };

    explicit PipeConnector(Opener open, std::chrono::milliseconds interval = std::chrono::milliseconds(20),
        std::chrono::milliseconds window = std::chrono::milliseconds(5000),
        Clock clock = std::chrono::steady_clock::now);

    // One attempt to open the pipe.
    Step attempt();

private:
    Opener _open;
    std::chrono::milliseconds _interval;
    std::chrono::milliseconds _window;
    Clock _clock;
    std::optional<std::chrono::steady_clock::time_point> _began;
};

#ifdef _WIN32
// One attempt: CreateFileW of `path` (UTF-8) for reading and writing with overlapped I/O, the way
// QLocalSocket uses a handle it is given. Never waits for a busy pipe.
PipeOpenResult openPipeOnce(const std::string &path);
// Closes a handle from openPipeOnce that is not handed on.
void closePipeHandle(std::intptr_t handle);
#endif

} // namespace platform
