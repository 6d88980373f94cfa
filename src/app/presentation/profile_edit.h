#pragma once
// What the profile edit dialog's OK button makes of its fields, and the profile that results.

#include "domain/profile.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace quorvane {

struct EditResult {
    QString name;
    std::optional<QString> url;
    std::int64_t interval = 0;
    bool urlChanged = false;
};

// Hours from the interval field: a whole number of at least 1, anything else (empty, not a
// number, zero or negative) 0, which means no automatic refresh.
std::int64_t parseIntervalHours(const QString &text);

// The interval field's initial text: the interval where it is at least 1, else empty.
QString intervalFieldText(std::int64_t interval);

// The dialog's result, or nothing where a url profile's URL field is blank (the dialog stays
// open). An empty name keeps the old one; file profiles keep their URL and interval.
std::optional<EditResult> buildEditResult(
    const Profile &old, const QString &nameText, const QString &urlText, const QString &intervalText);

// `old` with the edited name, URL and interval; file, type, time and traffic figures stay.
Profile applyEdit(const Profile &old, const EditResult &result);

} // namespace quorvane
