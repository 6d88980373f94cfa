#pragma once
// The registration that makes the desktop start the program at login.
//
// Windows: the value "Quorvane" (REG_SZ) under the current user's key
// "Software\Microsoft\Windows\CurrentVersion\Run". Linux: the XDG autostart entry "quorvane.desktop" in the user's
// autostart directory ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart).

#include "platform/system_error.h"

#include <memory>
#include <optional>
#include <string>

namespace platform {

class LoginItemStore {
public:
    virtual ~LoginItemStore() = default;
    // The command line that starts `programPath` with `argument`: the path in double quotes (with
    // whatever escaping the store's format needs), a space, the argument.
    virtual std::string commandFor(const std::string &programPath, const std::string &argument) = 0;
    // Writes the registration, replacing an earlier one. Throws SystemError.
    virtual void write(const std::string &command) = 0;
    // Removes the registration; a missing one is not an error. Throws SystemError.
    virtual void remove() = 0;
    // The stored command, none when there is no registration. Throws SystemError.
    virtual std::optional<std::string> read() = 0;
};

std::unique_ptr<LoginItemStore> createLoginItemStore();

} // namespace platform
