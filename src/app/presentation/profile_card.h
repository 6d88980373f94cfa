#pragma once
// What one card of the profiles page shows, worked out from the profile record.

#include "domain/profile.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace quorvane {

// The expiry date in local time as "27.03.09" (year modulo 100, two-digit month and day), or
// empty where `expire` is unset or below 1.
QString expiryDateText(const std::optional<std::int64_t> &expire);

// Traffic shown on a card: only where the server reported a total above 0.
struct CardTraffic {
    double progress = 0; // used / total, kept within 0..1 for the bar
    QString usage; // "1.5 GB / 10.0 GB"
};
std::optional<CardTraffic> cardTraffic(const std::optional<SubscriptionInfo> &info);

// What a card shows, and the edit dialog's fields (url, intervalText).
struct ProfileCard {
    QString file;
    QString name;
    QString typeLabel; // "URL" or "FILE"
    bool isUrl = false;
    bool selected = false;
    bool updating = false;
    bool hasTraffic = false;
    double progress = 0;
    QString usage;
    QString timeAgo;
    QString expiry;
    QString url;
    QString intervalText;
    bool operator==(const ProfileCard &) const = default;
};

// The relative time is in the current language and subscribes the running effect to it.
ProfileCard profileCard(const Profile &profile, bool selected, bool updating, const QDateTime &now);

} // namespace quorvane
