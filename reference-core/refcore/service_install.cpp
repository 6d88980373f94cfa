#include "refcore/service_install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvane::refcore {

namespace {

constexpr const char *unitName = "quorvane-core.service";

bool systemdPresent(const ServiceOptions &options, QString &systemctl)
{
    systemctl = QStandardPaths::findExecutable(u"systemctl"_s);
    return !systemctl.isEmpty() && QFileInfo(options.systemdRoot).isDir();
}

int runSystemctl(const QString &systemctl, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(systemctl, arguments);
    if (!process.waitForFinished(30000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// The user the service runs as: the one who asked through sudo or pkexec, else the caller.
uid_t targetUid()
{
    for (const char *variable : {"PKEXEC_UID", "SUDO_UID"}) {
        if (const char *value = std::getenv(variable); value && *value)
            return static_cast<uid_t>(std::strtoul(value, nullptr, 10));
    }
    return getuid();
}

// systemd unit values: quote and escape so a path with spaces stays one argument.
QString unitQuoted(const QString &text)
{
    QString escaped = text;
    escaped.replace(u"\\"_s, u"\\\\"_s).replace(u"\""_s, u"\\\""_s).replace(u"%"_s, u"%%"_s);
    return u"\""_s + escaped + u"\""_s;
}

} // namespace

int installService(const ServiceOptions &options)
{
    QString systemctl;
    if (!systemdPresent(options, systemctl)) {
        std::fprintf(stderr, "quorvane-core: systemd is not running on this system; cannot install the service\n");
        return 1;
    }
    const uid_t uid = targetUid();
    const passwd *user = getpwuid(uid);
    if (!user) {
        std::fprintf(stderr, "quorvane-core: unknown user %u\n", static_cast<unsigned>(uid));
        return 1;
    }
    const QString home = options.homeDir.isEmpty() ? QString::fromLocal8Bit(user->pw_dir) + u"/.local/share/quorvane"_s
                                                   : QFileInfo(options.homeDir).absoluteFilePath();
    const QString unit = u"[Unit]\nDescription=Quorvane proxy core\nAfter=network-online.target\n\n"_s
        + u"[Service]\nType=simple\nUser="_s + QString::fromLocal8Bit(user->pw_name)
        + u"\nEnvironment=XDG_RUNTIME_DIR=/run/user/"_s + QString::number(uid) + u"\nExecStart="_s
        + unitQuoted(options.binary) + u" ipc --home "_s + unitQuoted(home)
        + u"\nRestart=on-failure\nKillSignal=SIGTERM\n\n[Install]\nWantedBy=multi-user.target\n"_s;
    QSaveFile file(QDir(options.unitDir).filePath(QString::fromLatin1(unitName)));
    if (!file.open(QIODevice::WriteOnly) || file.write(unit.toUtf8()) < 0 || !file.commit()) {
        std::fprintf(stderr, "quorvane-core: cannot write %s: %s (run elevated)\n", qPrintable(file.fileName()),
            qPrintable(file.errorString()));
        return 1;
    }
    if (runSystemctl(systemctl, {u"daemon-reload"_s}) != 0
        || runSystemctl(systemctl, {u"enable"_s, u"--now"_s, QString::fromLatin1(unitName)}) != 0) {
        std::fprintf(stderr, "quorvane-core: systemctl could not enable %s\n", unitName);
        return 1;
    }
    std::printf("installed %s\n", unitName);
    return 0;
}

int uninstallService(const ServiceOptions &options)
{
    QString systemctl;
    if (!systemdPresent(options, systemctl)) {
        std::fprintf(stderr, "quorvane-core: systemd is not running on this system; no service to remove\n");
        return 1;
    }
    const QString path = QDir(options.unitDir).filePath(QString::fromLatin1(unitName));
    if (!QFile::exists(path)) {
        std::printf("%s is not installed\n", unitName);
        return 0;
    }
    runSystemctl(systemctl, {u"disable"_s, u"--now"_s, QString::fromLatin1(unitName)});
    if (!QFile::remove(path)) {
        std::fprintf(stderr, "quorvane-core: cannot remove %s (run elevated)\n", qPrintable(path));
        return 1;
    }
    runSystemctl(systemctl, {u"daemon-reload"_s});
    std::printf("removed %s\n", unitName);
    return 0;
}

} // namespace quorvane::refcore
