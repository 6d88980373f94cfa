/*
 * Translates the core settings record to and from the JSON object of "config.json" and moves that
 * object to and from disk. Loading runs the file's bytes through parseJson and fromJson, saving
 * runs toJson and toFileJson into replaceFile, so a key added to one conversion needs its
 * counterpart in the other. Nothing is kept between calls. Failures end differently by direction:
 * loading turns them into an empty record after setting the file aside, saving passes them on, and
 * creating the defaults swallows file system failures.
 */
#include "data/local/core_config_storage.h"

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

// The first element of "inbounds" that is an object of "type" "mixed"; other elements are skipped.
const Json *_mixedInbound(const Json &root)
{
    const Json *inbounds = optArray(root, "inbounds");
    if (!inbounds)
        return nullptr;
    for (const Json &inbound : *inbounds) {
        if (!inbound.is_object())
            continue;
        const auto type = inbound.find("type");
        if (type != inbound.end() && *type == "mixed")
            return &inbound;
    }
    return nullptr;
}

// The core writes warning as "warn"; other sing-box levels (trace, fatal, panic) give nullopt.
std::optional<LogLevel> _logLevelName(const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    // Both "warn" and "warning" give warning. The comparison is exact, so "WARN" gives nullopt.
    return logLevelFromName(*name == u"warn"_s ? u"warning"_s : *name);
}

} // namespace

QString CoreConfigStorage::filePath()
{
    return homeFile(u"config.json"_s);
}

Json CoreConfigStorage::toJson(const SingboxConfig &config)
{
    Json root = Json::object();
    // An unset level leaves "log" out altogether, so fromJson reads it back as unset instead of as
    // some default.
    if (config.logLevel)
        root["log"] = Json {{"level", toStdString(singboxName(*config.logLevel))}};
    // The port and the system proxy flag both live in the inbound, so either one is enough to
    // write it.
    if (config.mixedPort || config.systemProxy.value_or(false))
        root["inbounds"] = Json::array({config.toMixedInbound()});
    if (config.externalController.value_or(false)) {
        Json clashApi = Json::object();
        if (config.mode)
            clashApi["default_mode"] = toStdString(singboxName(*config.mode));
        clashApi["external_controller"]
            = toStdString(config.externalControllerAddr.value_or(defaultExternalControllerAddr()));
        root["experimental"] = Json {{"clash_api", std::move(clashApi)}};
    }
    if (config.ipv6)
        root["dns"] = Json {{"strategy", *config.ipv6 ? "prefer_ipv6" : "ipv4_only"}};
    // These two flags are written even when unset, as false; after a save and a load they are
    // therefore false, no longer unset.
    root["port_enabled"] = config.portEnabled.value_or(false);
    root["api_enabled"] = config.externalController.value_or(false);
    return root;
}

SingboxConfig CoreConfigStorage::fromJson(const Json &root)
{
    expectObject(root, u"the core settings"_s);
    const Json *inbound = _mixedInbound(root);
    const Json *experimental = optObject(root, "experimental");
    const Json *clashApi = experimental ? optObject(*experimental, "clash_api") : nullptr;
    const Json *dns = optObject(root, "dns");
    const Json *log = optObject(root, "log");

    SingboxConfig config;
    if (inbound) {
        config.mixedPort = optInt(*inbound, "listen_port");
        config.allowLan = optString(*inbound, "listen") != u"127.0.0.1"_s;
        config.systemProxy = optBool(*inbound, "set_system_proxy").value_or(false);
    } else {
        // Without a mixed inbound these two become false while the port stays unset.
        config.allowLan = false;
        config.systemProxy = false;
    }
    if (clashApi) {
        // toJson writes "Rule" but modeFromName compares with "rule", hence the lower case. An
        // unknown name leaves the mode unset.
        if (const std::optional<QString> mode = optString(*clashApi, "default_mode"))
            config.mode = modeFromName(mode->toLower());
        config.externalControllerAddr = optString(*clashApi, "external_controller");
    }
    if (log)
        config.logLevel = _logLevelName(optString(*log, "level"));
    if (dns) {
        // A strategy other than "prefer_ipv6" gives false; a missing one leaves the field unset.
        if (const std::optional<QString> strategy = optString(*dns, "strategy"))
            config.ipv6 = *strategy == u"prefer_ipv6"_s;
    }
    config.externalController = optBool(root, "api_enabled");
    config.portEnabled = optBool(root, "port_enabled");
    return config;
}

SingboxConfig CoreConfigStorage::load()
{
    const QString path = filePath();
    // A missing file is a normal first start, so it is answered before the try block and neither
    // logged nor backed up.
    if (!QFileInfo::exists(path))
        return SingboxConfig();
    try {
        // Reading, parsing and converting share one try block, so a single member of the wrong
        // type is handled like broken JSON.
        return fromJson(parseJson(readWholeFile(path)));
    } catch (...) {
        writeLog(u"Failed to load core config, using defaults: "_s + errorText(std::current_exception()), u"settings"_s,
            LogLevel::warning);
        // The defaults are written back soon: the user's file is kept beside them.
        if (setAsideAsBackup(path))
            writeLog(u"The damaged core config was moved to config.json.bak"_s, u"settings"_s, LogLevel::warning);
        else
            writeLog(
                u"The damaged core config could not be moved to config.json.bak"_s, u"settings"_s, LogLevel::warning);
        return SingboxConfig();
    }
}

void CoreConfigStorage::save(const SingboxConfig &config)
{
    const QString path = filePath();
    // The temporary file lies beside the target, which keeps the final rename within one
    // directory.
    replaceFile(path, path + u".tmp"_s, QByteArray::fromStdString(toFileJson(toJson(config))));
}

void CoreConfigStorage::createDefault()
{
    if (exists() || QFileInfo::exists(homeFile(u"config.yaml"_s)))
        return;
    try {
        save(SingboxConfig::defaults());
    } catch (const FileSystemException &) {
        // Start-up goes on without the file; the core settings state works from the defaults.
    }
}

bool CoreConfigStorage::exists()
{
    return QFileInfo::exists(filePath());
}

} // namespace quorvane
