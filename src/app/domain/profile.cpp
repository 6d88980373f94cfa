/*
 * Converts profiles between stored JSON and Profile values, and derives a profile's path on disk.
 * Reading is strict about member types, the type name and the time, but does not check that the
 * file name is bare. That check waits until profileFilePath, so a record with an unusable file
 * name still loads and merely has no path.
 */
#include "domain/profile.h"

#include <QDir>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

QString supportedTypeNames()
{
    QStringList names;
    for (ProfileType type : allProfileTypes)
        names << jsonName(type);
    return names.join(u", "_s);
}

// Null is treated like a missing member. The match is exact and case-sensitive: "url" is accepted,
// while "URL" fails and is quoted in the error.
ProfileType readType(const Json &object)
{
    const auto it = object.find("type");
    if (it == object.end() || it->is_null())
        throw FormatException(u"A value must be provided. Supported values: "_s + supportedTypeNames());
    // A value of another JSON type is shown as the JSON text it was written as.
    const QString given = it->is_string() ? toQString(it->get_ref<const std::string &>()) : toQString(it->dump());
    for (ProfileType type : allProfileTypes) {
        if (it->is_string() && jsonName(type) == given)
            return type;
    }
    throw FormatException(u"`"_s + given + u"` is not one of the supported values: "_s + supportedTypeNames());
}

LocalDateTime readTime(const Json &object)
{
    const QString text = readString(object, "time");
    const std::optional<LocalDateTime> time = parseLocalDateTime(text);
    if (!time)
        throw FormatException(u"Invalid date format: "_s + text);
    return *time;
}

} // namespace

// Each value other than url gives "file", so a new type needs its own branch here. Reading,
// writing and the error texts all take their names from this function.
QString jsonName(ProfileType type)
{
    return type == ProfileType::url ? u"url"_s : u"file"_s;
}
QString textForm(ProfileType type)
{
    return u"ProfileType."_s + jsonName(type);
}

Profile Profile::fromJson(const Json &object)
{
    expectObject(object, u"a profile"_s);
    Profile profile;
    profile.file = readString(object, "file");
    profile.name = readString(object, "name");
    profile.type = readType(object);
    profile.time = readTime(object);
    profile.url = optString(object, "url");
    // An absent interval becomes 0, and toJson then writes 0, not null.
    profile.interval = optInt(object, "interval").value_or(0);
    if (const Json *userinfo = optObject(object, "userinfo"))
        profile.userinfo = SubscriptionInfo::fromJson(*userinfo);
    return profile;
}

Json Profile::toJson() const
{
    Json json = Json::object();
    json["file"] = toStdString(file);
    json["name"] = toStdString(name);
    json["type"] = toStdString(jsonName(type));
    json["time"] = toStdString(formatLocalDateTime(time));
    json["url"] = url ? Json(toStdString(*url)) : Json(nullptr);
    json["interval"] = interval;
    json["userinfo"] = userinfo ? userinfo->toJson() : Json(nullptr);
    return json;
}

bool Profile::hasBareFileName() const
{
    return isBareFileName(file);
}

bool isBareFileName(const QString &name)
{
    if (name.isEmpty() || name == u"."_s || name == u".."_s)
        return false;
    for (QChar c : name) {
        // Both slashes and the colon are refused on every platform: "a/b.json" and "C:x" fail,
        // "a..b" passes.
        if (c == u'/' || c == u'\\' || c == u':' || c == QChar(0))
            return false;
    }
    return true;
}

QString cleanProfileName(QString name)
{
    // Characters are dropped without a space in their place: "A\r\nB" becomes "AB".
    name.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u == 0 || u == u'\n' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029;
    });
    return name;
}

std::optional<QString> profileFilePath(const QString &profilesDir, const Profile &profile)
{
    // This must precede the join, because QDir::filePath returns an absolute name unchanged and
    // keeps "..", so either could lead outside the directory.
    if (!profile.hasBareFileName())
        return std::nullopt;
    return QDir(profilesDir).filePath(profile.file);
}

} // namespace quorvane
