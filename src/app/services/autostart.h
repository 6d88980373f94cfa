#pragma once
// Launch at login: registers the program so the desktop starts it with "--autostart" when the
// user logs in, or removes that registration.

#include "platform/login_item.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace quorvane::autostart {

// True writes the registration (replacing an earlier one), false removes it; removing one that
// is not there succeeds. Errors of the store (platform::SystemError) pass to the caller.
QCoro::Task<> setAutoStart(bool enabled);

// The registered command: the running program's path in double quotes, a space, "--autostart".
QString _buildCommand();

// The command that starts `programPath`: an installed program (PREFIX/lib/quorvane/quorvane) is
// named by its command on the PATH (PREFIX/bin/quorvane, a link to it), which stays valid when an
// upgrade moves the files behind it; anything else by its own path.
QString _commandForProgram(const QString &programPath);

// Where the registration lives and which program it names; tests replace both. Members left
// empty use the platform's store and the running program's path.
struct AutoStartSeam {
    std::function<std::unique_ptr<platform::LoginItemStore>()> store;
    std::function<QString()> programPath;
};
void setSeam(AutoStartSeam seam);

} // namespace quorvane::autostart
