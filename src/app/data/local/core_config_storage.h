#pragma once
// The core settings file "config.json" in the home directory. It is written as a fragment of a
// sing-box configuration so its keys read like the configuration the core runs, but it is never
// given to the core itself. The TUN setting lives only in memory and never reaches the file.

#include "domain/singbox_config.h"
#include "utils/json.h"

#include <QString>

namespace quorvane {

class CoreConfigStorage {
public:
    static QString filePath();

    // The record in the file; the empty record where there is no file. A file that cannot be
    // read or decoded, or holds a member of the wrong type, is logged, moved aside to
    // "config.json.bak" (saying so in the log) and read as the empty record.
    static SingboxConfig load();
    // Writes the record, replacing the file atomically; errors reach the caller.
    static void save(const SingboxConfig &config);
    // Writes the defaults where neither "config.json" nor the legacy "config.yaml" exists (the
    // legacy migration writes "config.json" from the latter). File errors are swallowed.
    static void createDefault();
    static bool exists();

    // The file's object: "log", "inbounds", "experimental", "dns" each under its condition, then
    // "port_enabled" and "api_enabled".
    static Json toJson(const SingboxConfig &config);
    // Reads the file's object; a member of the wrong type fails with FormatException.
    static SingboxConfig fromJson(const Json &root);
};

} // namespace quorvane
