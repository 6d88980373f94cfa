#pragma once
// Traffic and expiry figures a subscription server reports in its "subscription-userinfo"
// header, and their JSON form inside a stored profile.

#include "utils/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quorvane {

struct SubscriptionInfo {
    std::optional<std::int64_t> upload{}; // bytes uploaded in the current period
    std::optional<std::int64_t> download{}; // bytes downloaded in the current period
    std::optional<std::int64_t> total{}; // byte quota of the period
    std::optional<std::int64_t> expire{}; // expiry as Unix time in seconds

    // Each member a number (fraction cut off), or missing/null for an unset field; any other
    // type fails with FormatException.
    static SubscriptionInfo fromJson(const Json &object);
    // "upload", "download", "total", "expire" in this order, null where unset.
    Json toJson() const;

    // Parses a header value such as "upload=0; download=2048; total=8192; expire=1000". Never
    // fails: malformed pieces and values only leave fields unset.
    static SubscriptionInfo fromHeader(const QString &text);
};

// No header gives no record; otherwise SubscriptionInfo::fromHeader.
std::optional<SubscriptionInfo> parseSubInfo(const std::optional<QString> &header);

} // namespace quorvane
