/*
 * Reads subscription figures from either a stored JSON object or a header text, and writes them
 * back as JSON. The two readers differ in strictness: JSON of the wrong type throws, while header
 * text that cannot be read leaves its field unset.
 */
#include "domain/subscription_info.h"

#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Decimal digits with an optional sign, or hexadecimal digits after "0x"; anything else (a
// fraction, an exponent, a unit, an empty text, a value beyond 64 bits) gives nullopt.
std::optional<std::int64_t> parseHeaderInteger(QStringView text)
{
    // The digits are checked beforehand because toLongLong alone is more lenient, for example
    // about surrounding spaces. An empty run is refused, so "+" and "0x" give nullopt.
    const auto only = [](QStringView digits, auto isDigit) {
        return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), isDigit);
    };
    const auto isDecimal = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const auto isHex
        = [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); };
    bool ok = false;
    qlonglong value = 0;
    // The prefix is case-sensitive and takes no sign: "0xFF" gives 255, while "0XFF" and "-0x10"
    // fall to the decimal branch and fail.
    if (text.startsWith(u"0x")) {
        if (!only(text.mid(2), isHex))
            return std::nullopt;
        value = text.mid(2).toLongLong(&ok, 16);
    } else {
        const bool signed_ = text.startsWith(u'+') || text.startsWith(u'-');
        if (!only(signed_ ? text.mid(1) : text, isDecimal))
            return std::nullopt;
        value = text.toLongLong(&ok, 10);
    }
    if (!ok)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

} // namespace

SubscriptionInfo SubscriptionInfo::fromJson(const Json &object)
{
    expectObject(object, u"\"userinfo\""_s);
    return SubscriptionInfo {
        optInt(object, "upload"), optInt(object, "download"), optInt(object, "total"), optInt(object, "expire")};
}

Json SubscriptionInfo::toJson() const
{
    const auto value = [](const std::optional<std::int64_t> &field) { return field ? Json(*field) : Json(nullptr); };
    Json json = Json::object();
    json["upload"] = value(upload);
    json["download"] = value(download);
    json["total"] = value(total);
    json["expire"] = value(expire);
    return json;
}

SubscriptionInfo SubscriptionInfo::fromHeader(const QString &text)
{
    // A later piece with the same key replaces an earlier one.
    QHash<QString, std::optional<std::int64_t>> values;
    for (const QStringView piece : QStringView(text).split(u';')) {
        const QList<QStringView> parts = piece.trimmed().split(u'=');
        // This skips the empty piece after a trailing semicolon, and pieces such as "total" or
        // "a=b=c".
        if (parts.size() != 2)
            continue;
        // An unreadable number is stored as unset, so "total=5; total=x" leaves total unset,
        // whereas "total=5; total" keeps 5. Keys are case-sensitive, and unknown ones are stored
        // but not read.
        values.insert(parts[0].trimmed().toString(), parseHeaderInteger(parts[1].trimmed()));
    }
    const auto field = [&](const QString &key) { return values.value(key, std::nullopt); };
    return SubscriptionInfo {field(u"upload"_s), field(u"download"_s), field(u"total"_s), field(u"expire"_s)};
}

// An empty header still gives a record, with all fields unset, which differs from having no
// header.
std::optional<SubscriptionInfo> parseSubInfo(const std::optional<QString> &header)
{
    if (!header)
        return std::nullopt;
    return SubscriptionInfo::fromHeader(*header);
}

} // namespace quorvane
