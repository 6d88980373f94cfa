#pragma once
// The proxy that the running core serves on this machine, for downloads that cannot reach their
// host directly: the first "mixed" or "http" inbound without users of the configuration the core
// was last started with.

#include <QCoroTask>
#include <QNetworkProxy>

#include <optional>
#include <string_view>

namespace quorvane {

// The HTTP proxy of such an inbound in a merged configuration, at a loopback address where it
// listens on every address; nullopt where there is none or the text is not a configuration.
std::optional<QNetworkProxy> localHttpProxyOf(std::string_view config);

// The same for the configuration of the core while it is running; nullopt otherwise.
QCoro::Task<std::optional<QNetworkProxy>> runningLocalHttpProxy();

} // namespace quorvane
