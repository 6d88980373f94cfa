/*
 * Redirects HOME and the XDG variables into a temporary directory on construction and puts the
 * previous environment back on destruction.
 */
#include "support/temp_home.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace quorvane::test {

TempHome::TempHome()
{
    const std::pair<const char *, const char *> variables[] = {
        {"HOME", ""},
        {"XDG_CONFIG_HOME", "/config"},
        {"XDG_DATA_HOME", "/data"},
        {"XDG_CACHE_HOME", "/cache"},
        {"XDG_STATE_HOME", "/state"},
        {"XDG_RUNTIME_DIR", "/runtime"},
    };
    for (const auto &[name, suffix] : variables) {
        // Unset is kept as nullopt, distinct from set but empty, so the destructor knows whether
        // to unset or restore.
        _saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        const QString dir = _dir.path() + QString::fromLatin1(suffix);
        QDir().mkpath(dir);
        // The XDG specification requires mode 0700 for the runtime directory, while mkpath alone
        // follows the umask.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv(name, dir.toUtf8());
    }
}

TempHome::~TempHome()
{
    for (const auto &[name, value] : _saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

} // namespace quorvane::test
