#pragma once
// Subscriptions: downloading a subscription URL into a new profile file (converted to sing-box
// JSON by the core), validating stored profile files, importing a new subscription and
// refreshing an existing one. Download log lines carry the tag "sub".

#include "domain/profile.h"
#include "services/content_disposition.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace quorvane {

class AppConfig;

// The current Unix time in milliseconds followed by ".json"; a number equal to the one handed
// out last is increased by one, so two calls in the same millisecond differ.
QString uniqueProfileFileName();

// Downloads `url` into a new file in `directory` and answers its profile. `name` and
// `interval`, where given, win over what the response headers say.
QCoro::Task<Profile> downloadSubscription(
    std::optional<QString> name, QString directory, QString url, std::optional<std::int64_t> interval = std::nullopt);

// Has the core check `content`, the configuration just stored in the file at `path`; an invalid
// file is deleted and the call fails with "Config validation failed: " + the core's answer.
QCoro::Task<> validateConfig(QString path, QByteArray content);
// The same for a stored file, read back first.
QCoro::Task<> validateConfigFile(QString path);

// Adds the subscription at `url` to the profiles; fails before any download when a profile
// already has this URL. The first profile of an empty list becomes the selected one.
QCoro::Task<> importSubscription(QString url, std::optional<QString> name = std::nullopt);

// Downloads the profile's URL again, keeping its name and interval, and puts the new profile in
// place of the old one (moving the selection with it). A profile removed meanwhile is left
// alone. The old file is deleted once it is replaced.
QCoro::Task<Profile> refreshProfile(Profile profile);

// Makes `config.checkSubUpdates` refresh through refreshProfile.
void installSubscriptionRefresh(AppConfig &config);

} // namespace quorvane
