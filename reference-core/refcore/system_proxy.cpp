/*
 * Switches the desktop proxy by running gsettings once per key, with a backup file as the only
 * lasting state. apply() reads and saves every key in the table before it writes the first one.
 * restore() writes the saved values back and deletes the file only if no write failed. While the
 * file exists, the desktop may hold this program's own values, so they are not saved again.
 */
#include "refcore/system_proxy.h"

#include "refcore/core_log.h"
#include "refcore/json.h"
#include "refcore/undo_record.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorvane::refcore {

namespace {

struct Key {
    const char *schema;
    const char *name;
};
// The order matters: restore() walks this table backwards, so the mode has to stay first here to
// be written last.
constexpr std::array<Key, 8> keys {{{"org.gnome.system.proxy", "mode"}, {"org.gnome.system.proxy.http", "host"},
    {"org.gnome.system.proxy.http", "port"}, {"org.gnome.system.proxy.https", "host"},
    {"org.gnome.system.proxy.https", "port"}, {"org.gnome.system.proxy.socks", "host"},
    {"org.gnome.system.proxy.socks", "port"}, {"org.gnome.system.proxy", "ignore-hosts"}}};

// Runs gsettings with an argument list (no shell); nullopt when it cannot run or fails.
std::optional<QString> gsettings(const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(u"gsettings"_s);
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, arguments);
    // Blocks the caller for up to five seconds per key. A program that fails to start also lands
    // here, and one that overruns is killed and waited for before the QProcess goes out of scope.
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    // Only surrounding whitespace is removed. A string value keeps the quotes gsettings prints,
    // such as 'none', so restore() can pass it back unchanged.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// gsettings parses a value as GVariant text, where a string stands in quotes: localhost becomes
// 'localhost'.
QString quotedText(const QString &text)
{
    return u"'"_s + text + u"'"_s;
}

} // namespace

SystemProxy::SystemProxy(QString homeDir)
    : _backupPath(QDir(homeDir).filePath(u"system-proxy-backup.json"_s))
{ }

bool SystemProxy::active() const
{
    return QFile::exists(_backupPath);
}

bool SystemProxy::apply(const QString &host, int port)
{
    // With a backup present, a second call, say with a new port, skips the saving. Saving again
    // would replace the user's values with the ones set by the first call.
    if (!active()) {
        Json saved = Json::object();
        for (const Key &key : keys) {
            const auto value = gsettings({u"get"_s, QString::fromLatin1(key.schema), QString::fromLatin1(key.name)});
            if (!value) {
                logWarn("system proxy: no desktop proxy setting available (gsettings " + std::string(key.schema) + " "
                    + key.name + "); leaving the desktop unchanged");
                // Nothing has been written yet, so one unreadable key leaves the desktop as it
                // was.
                return false;
            }
            saved[std::string(key.schema) + " " + key.name] = value->toStdString();
        }
        if (!saveUndoRecord(_backupPath, saved)) {
            logError("system proxy: cannot save the previous settings to " + _backupPath.toStdString()
                + "; leaving the desktop unchanged");
            return false;
        }
    }
    const QString portText = QString::number(port);
    for (const char *schema :
        {"org.gnome.system.proxy.http", "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks"}) {
        gsettings({u"set"_s, QString::fromLatin1(schema), u"host"_s, quotedText(host)});
        gsettings({u"set"_s, QString::fromLatin1(schema), u"port"_s, portText});
    }
    // The mode comes after hosts and ports, so a desktop that was not using a manual proxy starts
    // only once they have been written.
    gsettings({u"set"_s, u"org.gnome.system.proxy"_s, u"mode"_s, u"'manual'"_s});
    logInfo("system proxy: set to " + host.toStdString() + ":" + portText.toStdString());
    return true;
}

void SystemProxy::restore()
{
    const std::optional<Json> record = readUndoRecord(_backupPath, "system proxy: the saved settings");
    if (!record)
        return;
    const Json &saved = *record;
    bool ok = true;
    // The mode last, so the desktop never points at half-restored values.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        auto value = saved.find(std::string(it->schema) + " " + it->name);
        // A key that is missing from the record or is not a string is skipped and does not count
        // as a failure.
        if (value == saved.end() || !value->is_string())
            continue;
        if (!gsettings({u"set"_s, QString::fromLatin1(it->schema), QString::fromLatin1(it->name),
                QString::fromStdString(value->get<std::string>())}))
            ok = false;
    }
    // One failed write does not stop the others. The file then stays, and the next restore()
    // writes all the saved keys again, which does no harm to those already restored.
    if (ok) {
        QFile::remove(_backupPath);
        logInfo("system proxy: previous settings restored");
    } else {
        logError("system proxy: restoring the previous settings failed; will retry at next stop or start");
    }
}

} // namespace quorvane::refcore
