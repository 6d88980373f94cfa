#include "refcore/service_install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvane::refcore {

namespace {

struct TargetUser {
    QString name;
    uid_t uid = 0;
    QString homeDir;
    QString pipePath;
};

void fail(const QString &message)
{
    std::fprintf(stderr, "quorvane-core: %s\n", qPrintable(message));
}

QString rooted(const ServiceOptions &options, const QString &path)
{
    return QDir::cleanPath(options.root + u"/"_s + path);
}

QString unitDir(const ServiceOptions &options)
{
    return rooted(options, u"/etc/systemd/system"_s);
}

QString dropInDir(const ServiceOptions &options, const QString &user)
{
    return unitDir(options) + u"/"_s + unitInstance(user) + u".d"_s;
}

QString polkitRulePath(const ServiceOptions &options, const QString &user)
{
    return rooted(options, u"/etc/polkit-1/rules.d/50-quorvane-core-"_s + user + u".rules"_s);
}

// systemd runs when its runtime directory exists, and systemctl is what drives it.
QString findSystemctl(const ServiceOptions &options)
{
    if (!QFileInfo(rooted(options, u"/run/systemd/system"_s)).isDir())
        return {};
    return QStandardPaths::findExecutable(u"systemctl"_s);
}

int runSystemctl(const QString &systemctl, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(systemctl, arguments);
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Names that stay one plain word in a unit's instance, a file name and a polkit rule.
bool plainUserName(const QString &name)
{
    static const QRegularExpression pattern(u"^[a-z_][a-z0-9_.-]{0,31}$"_s, QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

bool hasControlCharacter(const QString &text)
{
    return std::ranges::any_of(text, [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The user the core is to run for: --user, else the one who asked through pkexec or sudo. Never
// root: the service exists so that the core does not run with every right.
std::optional<TargetUser> targetUser(const ServiceOptions &options)
{
    const passwd *entry = nullptr;
    QString asked = options.user;
    if (!options.user.isEmpty()) {
        if (!plainUserName(options.user)) {
            fail(u"not a user name: "_s + options.user);
            return std::nullopt;
        }
        entry = getpwnam(options.user.toLocal8Bit().constData());
    } else {
        uid_t uid = getuid();
        for (const char *variable : {"PKEXEC_UID", "SUDO_UID"}) {
            if (const char *value = std::getenv(variable); value && *value) {
                uid = static_cast<uid_t>(std::strtoul(value, nullptr, 10));
                break;
            }
        }
        entry = getpwuid(uid);
        asked = u"with id "_s + QString::number(uid);
    }
    if (!entry) {
        fail(u"unknown user "_s + asked);
        return std::nullopt;
    }
    TargetUser user;
    user.name = QString::fromLocal8Bit(entry->pw_name);
    user.uid = entry->pw_uid;
    if (user.uid == 0) {
        fail(u"the core service runs for a user, not for root: name the user with --user"_s);
        return std::nullopt;
    }
    if (!plainUserName(user.name)) {
        fail(u"not a user name: "_s + user.name);
        return std::nullopt;
    }
    user.homeDir = options.homeDir.isEmpty() ? QString::fromLocal8Bit(entry->pw_dir) + u"/.local/share/quorvane"_s
                                             : options.homeDir;
    user.pipePath = options.pipePath.isEmpty() ? u"/run/user/"_s + QString::number(user.uid) + u"/quorvane.sock"_s
                                               : options.pipePath;
    for (const QString &path : {user.homeDir, user.pipePath}) {
        if (!QDir::isAbsolutePath(path) || hasControlCharacter(path)) {
            fail(u"not an absolute path: "_s + path);
            return std::nullopt;
        }
    }
    return user;
}

// A value of a unit file in double quotes: backslashes and quotes escaped, "%" kept from being
// read as a specifier and "$" from being read as a variable, so it stays one literal word.
QString unitQuoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s).replace(u"%"_s, u"%%"_s).replace(u"$"_s, u"$$"_s);
    return u"\""_s + escaped + u"\""_s;
}

// The instance's own settings: the app's paths, and the user's runtime directory, which holds the
// pipe and the session bus the desktop proxy setting is written through.
QString instanceDropIn(const TargetUser &user)
{
    const QString runtime = u"/run/user/"_s + QString::number(user.uid);
    const QString runtimeUnit = u"user-runtime-dir@"_s + QString::number(user.uid) + u".service"_s;
    // Environment= expands no variables, so "$" needs no escape there.
    const auto assignment = [](const QString &name, const QString &value) {
        QString escaped = value;
        escaped.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s).replace(u"%"_s, u"%%"_s);
        return u"\""_s + name + u"="_s + escaped + u"\""_s;
    };
    return u"# The app's home directory and pipe for "_s + user.name
        + u", written by `quorvane-core service install`.\n[Unit]\nRequires="_s + runtimeUnit + u"\nAfter="_s
        + runtimeUnit + u"\n\n[Service]\nEnvironment="_s + assignment(u"QUORVANE_HOME"_s, user.homeDir) + u" "_s
        + assignment(u"QUORVANE_PIPE"_s, user.pipePath) + u" "_s + assignment(u"XDG_RUNTIME_DIR"_s, runtime) + u"\n"_s;
}

// Lets the user start, stop and restart their own instance (and only it) without a password.
QString polkitRule(const TargetUser &user)
{
    return u"// Lets "_s + user.name + u" start, stop and restart "_s + unitInstance(user.name)
        + u" without a password, as the Quorvane app does.\n"
          u"polkit.addRule(function(action, subject) {\n"
          u"    if (action.id == \"org.freedesktop.systemd1.manage-units\" && subject.user == \""_s
        + user.name + u"\"\n        && action.lookup(\"unit\") == \""_s + unitInstance(user.name)
        + u"\"\n        && [\"start\", \"stop\", \"restart\"].indexOf(action.lookup(\"verb\")) >= 0)\n"
          u"        return polkit.Result.YES;\n});\n"_s;
}

bool writeFile(const QString &path, const QString &content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        fail(u"cannot create the directory of "_s + path + u" (run elevated)"_s);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content.toUtf8()) < 0 || !file.commit()) {
        fail(u"cannot write "_s + path + u": "_s + file.errorString() + u" (run elevated)"_s);
        return false;
    }
    return true;
}

// Another user's instance still uses the template.
bool otherInstancesRemain(const ServiceOptions &options)
{
    const QString prefix = QString::fromLatin1(kUnitTemplate).section(u'@', 0, 0) + u"@"_s;
    return !QDir(unitDir(options)).entryList({prefix + u"?*.service.d"_s}, QDir::Dirs).isEmpty();
}

} // namespace

QString unitInstance(const QString &user)
{
    const QString name = QString::fromLatin1(kUnitTemplate);
    return name.section(u'@', 0, 0) + u"@"_s + user + u".service"_s;
}

QString templateUnit(const QString &binary)
{
    return u"# The Quorvane proxy core for one user, the instance name: quorvane-core@USER runs as USER\n"
           u"# with the one capability TUN mode needs. `quorvane-core service install --user USER` writes\n"
           u"# this unit and the instance's paths (quorvane-core@USER.service.d), and enables it.\n"
           u"[Unit]\n"
           u"Description=Quorvane proxy core for %i\n"
           u"After=network-online.target\n"
           u"\n"
           u"[Service]\n"
           u"Type=simple\n"
           u"User=%i\n"
           u"ExecStart="_s
        + unitQuoted(binary)
        + u" ipc --home ${QUORVANE_HOME} --pipe ${QUORVANE_PIPE}\n"
          u"AmbientCapabilities=CAP_NET_ADMIN\n"
          u"CapabilityBoundingSet=CAP_NET_ADMIN\n"
          u"NoNewPrivileges=yes\n"
          u"RestrictSUIDSGID=yes\n"
          u"ProtectSystem=full\n"
          u"ProtectControlGroups=yes\n"
          u"LockPersonality=yes\n"
          u"Restart=on-failure\n"
          u"RestartSec=2\n"
          u"KillSignal=SIGTERM\n"
          u"\n"
          u"[Install]\n"
          u"WantedBy=multi-user.target\n"_s;
}

int installService(const ServiceOptions &options)
{
    const QString systemctl = findSystemctl(options);
    if (systemctl.isEmpty()) {
        fail(u"systemd is not running on this system; cannot install the service"_s);
        return 1;
    }
    const auto user = targetUser(options);
    if (!user)
        return 1;
    if (hasControlCharacter(options.binary)) {
        fail(u"the program's path cannot stand in a unit file: "_s + options.binary);
        return 1;
    }
    if (!writeFile(unitDir(options) + u"/"_s + QString::fromLatin1(kUnitTemplate), templateUnit(options.binary))
        || !writeFile(dropInDir(options, user->name) + u"/quorvane.conf"_s, instanceDropIn(*user))
        || !writeFile(polkitRulePath(options, user->name), polkitRule(*user)))
        return 1;
    // Restarted rather than only started: a reinstall brings new paths to a running instance.
    const QString unit = unitInstance(user->name);
    if (runSystemctl(systemctl, {u"daemon-reload"_s}) != 0 || runSystemctl(systemctl, {u"enable"_s, unit}) != 0
        || runSystemctl(systemctl, {u"restart"_s, unit}) != 0) {
        fail(u"systemctl could not enable and start "_s + unit);
        return 1;
    }
    std::printf("installed %s\n", qPrintable(unit));
    return 0;
}

int uninstallService(const ServiceOptions &options)
{
    const QString systemctl = findSystemctl(options);
    if (systemctl.isEmpty()) {
        fail(u"systemd is not running on this system; no service to remove"_s);
        return 1;
    }
    const auto user = targetUser(options);
    if (!user)
        return 1;
    const QString unit = unitInstance(user->name);
    const QString dropIn = dropInDir(options, user->name);
    const QString rule = polkitRulePath(options, user->name);
    if (!QFileInfo::exists(dropIn) && !QFileInfo::exists(rule)) {
        std::printf("%s is not installed\n", qPrintable(unit));
        return 0;
    }
    runSystemctl(systemctl, {u"disable"_s, u"--now"_s, unit});
    bool removed = QDir(dropIn).removeRecursively();
    removed = (!QFileInfo::exists(rule) || QFile::remove(rule)) && removed;
    const QString templatePath = unitDir(options) + u"/"_s + QString::fromLatin1(kUnitTemplate);
    if (!otherInstancesRemain(options) && QFileInfo::exists(templatePath))
        removed = QFile::remove(templatePath) && removed;
    runSystemctl(systemctl, {u"daemon-reload"_s});
    if (!removed) {
        fail(u"cannot remove the files of "_s + unit + u" (run elevated)"_s);
        return 1;
    }
    std::printf("removed %s\n", qPrintable(unit));
    return 0;
}

} // namespace quorvane::refcore
