/*
 * Converts between a profile and the text fields of its edit dialog, without storing anything.
 * buildEditResult checks and normalises the fields, and applyEdit puts its result on a copy of the
 * profile.
 */
#include "presentation/profile_edit.h"

namespace quorvane {

std::int64_t parseIntervalHours(const QString &text)
{
    bool ok = false;
    // " 12 " gives 12; "1.5" or a number past 64 bits fails to parse and gives 0.
    const qlonglong hours = text.trimmed().toLongLong(&ok);
    return ok && hours >= 1 ? hours : 0;
}

QString intervalFieldText(std::int64_t interval)
{
    return interval >= 1 ? QString::number(interval) : QString();
}

std::optional<EditResult> buildEditResult(
    const Profile &old, const QString &nameText, const QString &urlText, const QString &intervalText)
{
    EditResult result;
    const QString name = cleanProfileName(nameText);
    result.name = name.isEmpty() ? old.name : name;
    if (old.type == ProfileType::url) {
        const QString url = urlText.trimmed();
        if (url.isEmpty())
            return std::nullopt;
        result.url = url;
        result.interval = parseIntervalHours(intervalText);
    } else {
        result.url = old.url;
        // The round trip through the field text turns an interval below 1 into 0: -3 becomes empty
        // text, then 0.
        result.interval = parseIntervalHours(intervalFieldText(old.interval));
    }
    result.urlChanged = result.url != old.url;
    return result;
}

Profile applyEdit(const Profile &old, const EditResult &result)
{
    Profile edited = old;
    edited.name = result.name;
    edited.url = result.url;
    edited.interval = result.interval;
    return edited;
}

} // namespace quorvane
