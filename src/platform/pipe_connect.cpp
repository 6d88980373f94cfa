/*
 * Makes one attempt to open a pipe per call and tells the caller whether to use the handle, pause
 * and call again, or give up.
 */
#include "platform/pipe_connect.h"

#include <utility>

namespace platform {

PipeConnector::PipeConnector(
    Opener open, std::chrono::milliseconds interval, std::chrono::milliseconds window, Clock clock)
    : _open(std::move(open))
    , _interval(interval)
    , _window(window)
    , _clock(std::move(clock))
{ }

PipeConnector::Step PipeConnector::attempt()
{
    const auto now = _clock();
    if (!_began)
        _began = now;
    const PipeOpenResult result = _open();
    if (result.error == 0)
        return {Step::Kind::connected, result.handle, 0, {}};
    const bool retryable = result.error == kErrorFileNotFound || result.error == kErrorPipeBusy;
    const auto elapsed = now - *_began;
    // Gives up when the next attempt would fall outside the window: with 20 ms and 5000 ms, a
    // retry is granted at 4980 ms but not at 4981 ms.
    if (!retryable || elapsed + _interval > _window)
        return {Step::Kind::failed, -1, result.error, {}};
    return {Step::Kind::retry, -1, result.error, _interval};
}

} // namespace platform
