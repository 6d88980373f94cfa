#pragma once
// Converts the files of the earlier product once: the YAML core settings "config.yaml" become
// "config.json", and every YAML profile is converted by the core into a sing-box JSON profile
// under a new file name. "config.yaml" stays as the marker that migration is still due until
// everything succeeded. Log tag "migrate".

#include "domain/profile.h"
#include "domain/singbox_config.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quorvane {

// Converts a configuration text to sing-box JSON (the core's convert operation).
using ConvertFunction = std::function<QCoro::Task<QString>(QString)>;

QCoro::Task<> migrateLegacy();
// Whether "config.yaml" still marks a conversion as due.
bool legacyMigrationPending();

// Reads the legacy YAML settings; a value of another type than its key takes fails with
// FormatException, as does invalid YAML or a root that is not a mapping.
SingboxConfig parseLegacyConfig(const QByteArray &yaml);

// "config.yaml" in the home directory as a record; nothing (after a warning) where it cannot be
// read.
std::optional<SingboxConfig> _loadLegacyConfig();

// Converts the profile's file into a new, validated file in `directory` and answers the new
// profile (same name, type, URL, interval and traffic; time now).
QCoro::Task<Profile> _convertLocalFile(ConvertFunction convert, QString directory, Profile profile);

} // namespace quorvane
