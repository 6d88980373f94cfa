/*
 * Turns a profile record into the text and numbers one card displays. profileCard is the entry
 * point: it gets the traffic figures from cardTraffic and the date from expiryDateText, and copies
 * or converts the remaining fields. Nothing is stored between calls, so a card depends only on the
 * arguments and the current language and time zone.
 */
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
    // Month and day are padded with zeros to two digits: 9 March 2027 gives 27, then "03" and
    // "09".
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
    // A sum overflows only when both figures have the same sign, so the sign of the upload
    // decides: two positives become the largest value, two negatives 0.
    if (__builtin_add_overflow(info->upload.value_or(0), info->download.value_or(0), &used))
        used = info->upload.value_or(0) > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    // Usage beyond the total fills the bar and no more: 3 of 2 gives 1.0, while the text still has
    // both figures.
    return CardTraffic {
        .progress = std::clamp(static_cast<double>(used) / static_cast<double>(total), 0.0, 1.0),
        .usage = formatBytes(used) + u" / "_s + formatBytes(total),
    };
}

ProfileCard profileCard(const Profile &profile, bool selected, bool updating, const QDateTime &now)
{
    const std::optional<CardTraffic> traffic = cardTraffic(profile.userinfo);
    return {
        .file = profile.file,
        .name = profile.name,
        .typeLabel = jsonName(profile.type).toUpper(),
        .isUrl = profile.type == ProfileType::url,
        .selected = selected,
        .updating = updating,
        .hasTraffic = traffic.has_value(),
        .progress = traffic ? traffic->progress : 0.0,
        .usage = traffic ? traffic->usage : QString(),
        .timeAgo = timeAgo(toQDateTime(profile.time), now),
        .expiry = expiryDateText(profile.userinfo ? profile.userinfo->expire : std::nullopt),
        .url = profile.url.value_or(QString()),
        .intervalText = intervalFieldText(profile.interval),
    };
}

} // namespace quorvane
