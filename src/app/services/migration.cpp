/*
 * Moves an installation that still has a config.yaml to the JSON formats: its settings become the
 * core configuration, and profiles stored as YAML are converted to new files. migrateLegacy works
 * in a fixed order: core configuration, converted files, saved settings, removal of the old files,
 * and last config.yaml itself. That file doubles as the marker of a pending migration, so it stays
 * when a conversion or the core configuration failed, and the next call tries again. One profile's
 * failure is logged and passed over, but a failed save of the settings reaches the caller.
 */
#include "services/migration.h"

#include "core/lib_core.h"
#include "data/local/app_settings_storage.h"
#include "data/local/core_config_storage.h"
#include "data/local/file_io.h"
#include "services/app_config.h"
#include "services/subscription.h"
#include "utils/constants.h"
#include "utils/errors.h"
#include "utils/http.h"
#include "utils/log_file.h"

#include <yaml-cpp/yaml.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

const QString tag = u"migrate"_s;

QString legacyConfigPath()
{
    return QDir(Constants::homeDir()).filePath(u"config.yaml"_s);
}

// The type a scalar has under the YAML 1.2 core schema: quoted scalars and "!!str" are text,
// plain ones are null, booleans, integers or floats where they look like one.
enum class ScalarKind { null, boolean, integer, floating, text };

const std::string coreTag = "tag:yaml.org,2002:";

// The tag decides first. yaml-cpp tags quoted scalars "!" and plain ones "?", and only plain or
// untagged scalars go on to the patterns: 7890 is an integer, "7890" in quotes is text.
ScalarKind scalarKind(const YAML::Node &node)
{
    const std::string &nodeTag = node.Tag();
    if (nodeTag == coreTag + "str" || nodeTag == "!")
        return ScalarKind::text;
    if (nodeTag == coreTag + "bool")
        return ScalarKind::boolean;
    if (nodeTag == coreTag + "int")
        return ScalarKind::integer;
    if (nodeTag == coreTag + "float")
        return ScalarKind::floating;
    if (nodeTag == coreTag + "null")
        return ScalarKind::null;
    if (nodeTag != "?" && !nodeTag.empty())
        return ScalarKind::text; // some other explicit tag: not one of the types read here
    const QString value = QString::fromStdString(node.Scalar());
    static const QRegularExpression nullForm(u"^(~|null|Null|NULL|)$"_s);
    static const QRegularExpression boolForm(u"^(true|True|TRUE|false|False|FALSE)$"_s);
    static const QRegularExpression intForm(u"^([-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)$"_s);
    static const QRegularExpression floatForm(
        u"^([-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN))$"_s);
    if (nullForm.match(value).hasMatch())
        return ScalarKind::null;
    if (boolForm.match(value).hasMatch())
        return ScalarKind::boolean;
    // Must come before the float test: fraction and exponent are optional in floatForm, so 7890
    // matches both patterns.
    if (intForm.match(value).hasMatch())
        return ScalarKind::integer;
    if (floatForm.match(value).hasMatch())
        return ScalarKind::floating;
    return ScalarKind::text;
}

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw FormatException(u"\""_s + QString::fromUtf8(key) + u"\" is not a "_s + QString::fromUtf8(expected));
}

// The value of `key`, or nothing where the key is missing or null; a value that is not a scalar
// of kind `kind` fails.
std::optional<std::string> scalarOf(const YAML::Node &root, const char *key, ScalarKind kind, const char *typeName)
{
    // `root` is const, so looking up a missing key gives an undefined node and adds nothing to the
    // tree.
    const YAML::Node node = root[key];
    if (!node.IsDefined() || node.IsNull())
        return std::nullopt;
    if (!node.IsScalar())
        wrongType(key, typeName);
    const ScalarKind actual = scalarKind(node);
    // A scalar tagged "!!null" counts as missing too, whatever its text.
    if (actual == ScalarKind::null)
        return std::nullopt;
    if (actual != kind)
        wrongType(key, typeName);
    return node.Scalar();
}

std::optional<QString> readText(const YAML::Node &root, const char *key)
{
    const std::optional<std::string> value = scalarOf(root, key, ScalarKind::text, "string");
    if (!value)
        return std::nullopt;
    return QString::fromStdString(*value);
}

std::optional<bool> readBool(const YAML::Node &root, const char *key)
{
    const std::optional<std::string> value = scalarOf(root, key, ScalarKind::boolean, "boolean");
    if (!value)
        return std::nullopt;
    return value->front() == 't' || value->front() == 'T';
}

std::optional<std::int64_t> readInt(const YAML::Node &root, const char *key)
{
    const std::optional<std::string> value = scalarOf(root, key, ScalarKind::integer, "integer");
    if (!value)
        return std::nullopt;
    const QString text = QString::fromStdString(*value);
    bool ok = false;
    qlonglong number = 0;
    // The prefix is cut off and the base passed explicitly: 0x1F gives 31 and 0o17 gives 15. A
    // leading zero alone does not mean octal, so 010 gives 10.
    if (text.startsWith(u"0x"_s))
        number = text.mid(2).toLongLong(&ok, 16);
    else if (text.startsWith(u"0o"_s))
        number = text.mid(2).toLongLong(&ok, 8);
    else
        number = text.toLongLong(&ok, 10);
    // The pattern sets no limit on the digits, so a number can look right and still not fit:
    // 9223372036854775808 is one too large.
    if (!ok)
        wrongType(key, "64-bit integer");
    return number;
}

// T cannot be deduced from the arguments, so callers name it. An unknown name gives nullopt just
// like a missing one; a value that is not text has already failed in readText.
template <typename T, typename Members>
std::optional<T> memberNamed(const std::optional<QString> &name, const Members &members)
{
    if (!name)
        return std::nullopt;
    for (T member : members) {
        if (memberName(member) == *name)
            return member;
    }
    return std::nullopt;
}

void deleteFile(const QString &path)
{
    QFile file(path);
    // QFile::remove reports failure by its return value, also for a file that is already gone; as
    // an exception it reaches the callers' log lines with its reason.
    if (!file.remove())
        throw FileSystemException(u"delete"_s, path, file.errorString());
}

bool isYamlProfile(const Profile &profile)
{
    // Judged by the stored name alone and case-sensitively: "a.yml" counts, "a.YML" does not.
    return profile.file.endsWith(u".yaml"_s) || profile.file.endsWith(u".yml"_s);
}

} // namespace

// All or nothing: one value of the wrong type throws and none of the settings is taken over, while
// a missing key just leaves its field unset. Errors of yaml-cpp, from loading or from later
// access, become FormatException.
SingboxConfig parseLegacyConfig(const QByteArray &yaml)
{
    YAML::Node root;
    try {
        root = YAML::Load(yaml.toStdString());
    } catch (const YAML::Exception &error) {
        throw FormatException(u"Invalid YAML: "_s + QString::fromStdString(error.what()));
    }
    // An empty file loads as a null node and fails here as well.
    if (!root.IsMap())
        throw FormatException(u"The root of config.yaml is not a mapping"_s);
    SingboxConfig config;
    try {
        config.mode = memberNamed<Mode>(readText(root, "mode"), allModes);
        config.logLevel = memberNamed<LogLevel>(readText(root, "log-level"), allLogLevels);
        config.mixedPort = readInt(root, "mixed-port");
        config.allowLan = readBool(root, "allow-lan");
        config.ipv6 = readBool(root, "ipv6");
        config.externalController = readBool(root, "external-controller");
        config.externalControllerAddr = readText(root, "external-controller-addr");
        config.portEnabled = readBool(root, "port-enabled");
        config.systemProxy = readBool(root, "mixed-system-proxy");
    } catch (const YAML::Exception &error) {
        throw FormatException(u"Invalid YAML: "_s + QString::fromStdString(error.what()));
    }
    return config;
}

// An unreadable file and bad content end alike, in a logged warning and nullopt, which
// migrateLegacy takes as a reason to keep the marker.
std::optional<SingboxConfig> _loadLegacyConfig()
{
    try {
        return parseLegacyConfig(readWholeFile(legacyConfigPath()));
    } catch (...) {
        writeLog(u"read legacy config.yaml failed: "_s + errorText(std::current_exception()), tag, LogLevel::warning);
        return std::nullopt;
    }
}

// Leaves the old file and the stored settings alone: the result is a new file plus a profile that
// names it, and the caller decides when the switch happens. The parameters are taken by value
// because they are used after a co_await, when a caller's temporaries could be gone.
QCoro::Task<Profile> _convertLocalFile(ConvertFunction convert, QString directory, Profile profile)
{
    const std::optional<QString> oldPath = profileFilePath(directory, profile);
    if (!oldPath)
        throw StateError(u"Not a bare profile file name: "_s + profile.file);
    QString text = decodeUtf8Strict(readWholeFile(*oldPath));
    const QString converted = co_await convert(std::move(text));

    const QString fileName = uniqueProfileFileName();
    const QString newPath = QDir(directory).filePath(fileName);
    replaceFile(newPath, newPath + u".tmp"_s, converted.toUtf8());
    // A rejected file throws here, before a profile naming it exists, so the caller goes on with
    // the old profile.
    co_await validateConfigFile(newPath);

    // Starts as a copy, so everything but the file name and the time carries over.
    Profile fresh = profile;
    fresh.file = fileName;
    fresh.time = currentLocalDateTime();
    co_return fresh;
}

bool legacyMigrationPending()
{
    return QFile::exists(legacyConfigPath());
}

QCoro::Task<> migrateLegacy()
{
    const QString marker = legacyConfigPath();
    if (!QFile::exists(marker))
        co_return;
    QElapsedTimer watch;
    watch.start();
    // Set when another run may do better: the core configuration could not be read or saved, or a
    // profile could not be converted. A missing YAML file or a failed removal of an old one does
    // not set it.
    bool keepMarker = false;

    if (const std::optional<SingboxConfig> legacy = _loadLegacyConfig()) {
        try {
            CoreConfigStorage::save(*legacy);
            writeLog(u"migrate core config: config.yaml → config.json"_s, tag, LogLevel::info);
        } catch (...) {
            writeLog(u"migrate core config failed: "_s + errorText(std::current_exception()), tag, LogLevel::warning);
            keepMarker = true;
        }
    } else {
        writeLog(u"migrate core config: config.yaml parse returned null"_s, tag, LogLevel::warning);
        keepMarker = true;
    }

    const AppStoredConfig record = AppStoredConfig::fromJson(AppSettingsStorage::load());
    const QString directory = AppConfig::profilesFullPath();
    const ConvertFunction convert = [](QString text) { return LibCore::instance().convert(std::move(text)); };
    // Each pass of the loop appends exactly one entry, converted or unchanged, so the order and
    // number of the profiles stay the same.
    QList<Profile> list;
    QStringList replacedFiles; // the YAML files of converted profiles
    QStringList convertedFiles; // and the files they were converted into
    int yamlCount = 0;
    int converted = 0;
    int failed = 0;
    for (const Profile &profile : record.profiles) {
        if (!isYamlProfile(profile)) {
            list.append(profile);
            continue;
        }
        ++yamlCount;
        const std::optional<QString> oldPath = profileFilePath(directory, profile);
        // Nothing to convert, so the profile is kept as it is and not counted as failed. With 5
        // yaml, 3 converted and 1 failed in the final log line, the fifth had no file.
        if (!oldPath || !QFile::exists(*oldPath)) {
            list.append(profile);
            continue;
        }
        std::optional<Profile> fresh;
        try {
            fresh = co_await _convertLocalFile(convert, directory, profile);
        } catch (...) {
            writeLog(
                u"legacy profile migration failed: "_s + profile.file + u": "_s + errorText(std::current_exception()),
                tag, LogLevel::warning);
            fresh.reset();
        }
        if (fresh) {
            list.append(*fresh);
            replacedFiles.append(*oldPath);
            convertedFiles.append(QDir(directory).filePath(fresh->file));
            ++converted;
        } else {
            list.append(profile);
            ++failed;
            keepMarker = true;
        }
    }

    // With nothing converted the settings need no save, and both file lists are empty.
    if (converted > 0) {
        try {
            AppSettingsStorage::save(record.copyWith({.profiles = list}).toJson());
        } catch (...) {
            // The settings still name the old files: the converted copies would only be litter.
            for (const QString &fresh : convertedFiles)
                QFile::remove(fresh);
            // Leaves before the old files and the marker are touched, so the next run can start
            // over from them.
            throw;
        }
    }
    // Only now that the settings name the converted files may the old ones go: a crash or a
    // failed save before this point leaves every profile where the stored settings look for it.
    for (const QString &old : replacedFiles) {
        // Caught per file: the settings no longer name it, so a leftover is harmless to the
        // profiles and the remaining files still get their turn.
        try {
            deleteFile(old);
        } catch (...) {
            writeLog(u"delete legacy profile failed: "_s + QFileInfo(old).fileName() + u": "_s
                    + errorText(std::current_exception()),
                tag, LogLevel::warning);
        }
    }

    writeLog(u"migrate profiles: "_s + QString::number(yamlCount) + u" yaml, "_s + QString::number(converted)
            + u" converted, "_s + QString::number(failed) + u" failed in "_s + QString::number(watch.elapsed())
            + u"ms, marker "_s + (keepMarker ? u"kept"_s : u"deleted"_s),
        tag, LogLevel::info);

    // Comes last, so an interruption at an earlier step leaves the migration pending. If the
    // removal fails, the next call runs again and copies the core settings from config.yaml once
    // more.
    if (!keepMarker) {
        try {
            deleteFile(marker);
        } catch (...) {
            writeLog(u"delete legacy config.yaml marker failed: "_s + errorText(std::current_exception()), tag,
                LogLevel::warning);
        }
    }
}

} // namespace quorvane
