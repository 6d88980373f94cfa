#include "presentation/profile_card.h"

#include "i18n/relative_time.h"
#include "presentation/profile_edit.h"
#include "utils/format.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace quorvane {

QString expiryDateText(const std::optional<std::int64_t> &expire)
{
    if (!expire || *expire < 1)
        return {};
    const QDate date = QDateTime::fromSecsSinceEpoch(*expire).toLocalTime().date();
    if (!date.isValid())
        return {}; // a server's figure beyond any calendar
    const QChar zero(u'0');
    return QString::number(date.year() % 100) + u'.' + u"%1"_s.arg(date.month(), 2, 10, zero) + u'.'
        + u"%1"_s.arg(date.day(), 2, 10, zero);
}

std::optional<CardTraffic> cardTraffic(const std::optional<SubscriptionInfo> &info)
{
    if (!info || info->total.value_or(0) <= 0)
        return std::nullopt;
    const std::int64_t total = *info->total;
    // Figures come from a server's header: a sum past the 64-bit range stays at the largest value.
    std::int64_t used = 0;
    if (__builtin_add_overflow(info->upload.value_or(0), info->download.value_or(0), &used))
        used = info->upload.value_or(0) > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    return CardTraffic {
        .progress = std::clamp(static_cast<double>(used) / static_cast<double>(total), 0.0, 1.0),
        .usage = formatBytes(used) + u" / "_s + formatBytes(total),
    };
}

QVariantMap profileCard(const Profile &profile, bool selected, bool updating, const QDateTime &now)
{
    const std::optional<CardTraffic> traffic = cardTraffic(profile.userinfo);
    const bool isUrl = profile.type == ProfileType::url;
    return {
        {u"file"_s, profile.file},
        {u"name"_s, profile.name},
        {u"typeLabel"_s, jsonName(profile.type).toUpper()},
        {u"isUrl"_s, isUrl},
        {u"selected"_s, selected},
        {u"updating"_s, updating},
        {u"hasTraffic"_s, traffic.has_value()},
        {u"progress"_s, traffic ? traffic->progress : 0.0},
        {u"usage"_s, traffic ? traffic->usage : QString()},
        {u"timeAgo"_s, timeAgo(toQDateTime(profile.time), now)},
        {u"expiry"_s, expiryDateText(profile.userinfo ? profile.userinfo->expire : std::nullopt)},
        {u"url"_s, profile.url.value_or(QString())},
        {u"intervalText"_s, intervalFieldText(profile.interval)},
    };
}

} // namespace quorvane
