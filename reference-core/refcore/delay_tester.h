#pragma once
// Delay tests: an HTTP GET through an outbound to the test URL; the delay is the time until the
// response head arrives (at least 1 ms, so a success is never 0), bounded by the timeout. For an
// https URL, the time to open the tunnel to it is reported, since this core carries no TLS.

#include "refcore/config.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::refcore {

constexpr const char *builtinTestUrl = "http://cp.cloudflare.com/generate_204";

// The test URL for groups that name none: $QUORVANE_CORE_TEST_URL when set (tests point it at
// loopback so no delay test leaves the machine), else the built-in one.
std::string defaultTestUrl();

// done(delay ms, "") or done(-1, error). The test is a child of `context`.
using DelayDone = std::function<void(int delay, const std::string &error)>;
void testDelay(const OutboundConfig &outbound, const QUrl &url, int timeoutMs, QObject *context, DelayDone done);

// Tests many outbounds, at most `parallel` at once; done(tag -> delay, -1 for failures).
using GroupDone = std::function<void(const std::map<std::string, int> &delays)>;
struct GroupTarget {
    std::string tag;
    std::optional<OutboundConfig> leaf; // absent: fails
};
void testMany(
    std::vector<GroupTarget> targets, const QUrl &url, int timeoutMs, int parallel, QObject *context, GroupDone done);

} // namespace quorvane::refcore
