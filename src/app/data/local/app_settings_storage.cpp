/*
 * Converts the app's settings between JSON and AppStoredConfig and keeps them in settings.json
 * under the home directory. The storage half deals in plain JSON objects: what load returns can go
 * to fromJson, and what toJson builds can go to save. Each key is spelled out in both conversions,
 * so a renamed key must change in both. Loading first carries over an older settings file if one
 * is left.
 */
#include "data/local/app_settings_storage.h"

#include "data/local/file_io.h"
#include "utils/constants.h"
#include "utils/log_file.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

QString homeFile(const QString &name)
{
    return QDir(Constants::homeDir()).filePath(name);
}

Json optionalText(const std::optional<QString> &text)
{
    // An unset value is written as an explicit null, so its key still appears in the file.
    return text ? Json(toStdString(*text)) : Json(nullptr);
}

} // namespace

QString defaultDelayTestUrl()
{
    return u"http://cp.cloudflare.com/generate_204"_s;
}
QString defaultRuleSetProxy()
{
    return u"https://ghfast.top"_s;
}

// A missing name and an unrecognized one both give defaultTunStack, so an unknown stack name does
// not make the settings unreadable.
TunStack _parseTunStack(const std::optional<QString> &text)
{
    if (!text)
        return defaultTunStack;
    return tunStackFromName(*text).value_or(defaultTunStack);
}

AppStoredConfig AppStoredConfig::fromJson(const Json &object)
{
    expectObject(object, u"the settings"_s);
    AppStoredConfig config;
    config.selectedFile = optString(object, "selected-file");
    if (const Json *profiles = optArray(object, "profiles")) {
        for (const Json &element : *profiles)
            config.profiles.append(Profile::fromJson(element));
    }
    config.delayTestUrl = optString(object, "delay-test-url").value_or(defaultDelayTestUrl());
    // Kept optional with no default, so "not set" stays distinct from false; toJson writes it back
    // as null.
    config.tunIf = optBool(object, "tun-if");
    config.subUA = optString(object, "sub-ua").value_or(QString());
    config.themeMode = optString(object, "theme-mode");
    config.ignoredVersion = optString(object, "ignored-version");
    config.autoCheckUpdate = optBool(object, "auto-check-update").value_or(true);
    config.locale = optString(object, "locale");
    config.autoStart = optBool(object, "auto-start").value_or(false);
    config.tunStack = _parseTunStack(optString(object, "tun-stack"));
    config.ruleSetProxy = optString(object, "rule-set-proxy").value_or(defaultRuleSetProxy());
    return config;
}

Json AppStoredConfig::toJson() const
{
    Json profileList = Json::array();
    for (const Profile &profile : profiles)
        profileList.push_back(profile.toJson());

    Json json = Json::object();
    json["selected-file"] = optionalText(selectedFile);
    json["profiles"] = std::move(profileList);
    json["delay-test-url"] = toStdString(delayTestUrl);
    json["tun-if"] = tunIf ? Json(*tunIf) : Json(nullptr);
    json["sub-ua"] = toStdString(subUA);
    json["theme-mode"] = optionalText(themeMode);
    json["ignored-version"] = optionalText(ignoredVersion);
    json["auto-check-update"] = autoCheckUpdate;
    json["locale"] = optionalText(locale);
    json["auto-start"] = autoStart;
    json["tun-stack"] = toStdString(memberName(tunStack));
    json["rule-set-proxy"] = toStdString(ruleSetProxy);
    return json;
}

// An unset change keeps the current value. The test is for presence, so a supplied but empty
// profile list does replace the old one.
AppStoredConfig AppStoredConfig::copyWith(const Changes &changes) const
{
    AppStoredConfig copy = *this;
    if (changes.profiles)
        copy.profiles = *changes.profiles;
    if (changes.ignoredVersion)
        copy.ignoredVersion = *changes.ignoredVersion;
    return copy;
}

QString AppSettingsStorage::filePath()
{
    return homeFile(u"settings.json"_s);
}

Json AppSettingsStorage::load()
{
    // Must come before the existence check, so that migrated settings are read in this same call.
    _migrateFromQuellam();
    const QString path = filePath();
    if (!QFileInfo::exists(path))
        return Json::object();
    try {
        Json object = parseJson(readWholeFile(path));
        expectObject(object, u"the settings file"_s);
        return object;
    } catch (...) {
        writeLog(
            u"Failed to load settings: "_s + errorText(std::current_exception()), u"settings"_s, LogLevel::warning);
        // A failed move leaves the damaged file where it is; the next save replaces it.
        setAsideAsBackup(path);
        // The caller gets an empty object instead of the exception, the same result as for an
        // absent file.
        return Json::object();
    }
}

void AppSettingsStorage::save(const Json &object)
{
    const QString path = filePath();
    replaceFile(path, path + u".tmp"_s, QByteArray::fromStdString(toFileJson(object)));
}

void AppSettingsStorage::_migrateFromQuellam()
{
    const QString legacy = homeFile(u"quellam.json"_s);
    if (!QFileInfo::exists(legacy))
        return;
    try {
        // An existing settings.json wins: the older file is then deleted without being read.
        if (QFileInfo::exists(filePath())) {
            removeFile(legacy);
            return;
        }
        const Json object = parseJson(readWholeFile(legacy));
        expectObject(object, u"the earlier settings file"_s);
        // Saving comes before deleting, so an exception while saving leaves the older file for
        // another try. If only the deletion fails, the next load finds settings.json and just
        // deletes the leftover.
        save(object);
        removeFile(legacy);
    } catch (...) {
        // Left in place and tried again at the next load.
    }
}

} // namespace quorvane
