// Launch at login on Linux: the XDG autostart entry "quorvane.desktop" in $XDG_CONFIG_HOME/autostart
// (by default ~/.config/autostart), replaced atomically through a temporary file and a rename.
#include "platform/login_item.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Takes the error number as a parameter because cleanup calls such as close and unlink can
// overwrite errno before the throw.
[[noreturn]] void fail(const std::string &what, int error)
{
    throw SystemError(what + ": " + std::strerror(error), static_cast<std::uint32_t>(error));
}

std::string configDirectory()
{
    // Only an absolute path counts: a relative value such as "config" is ignored and the lookup
    // falls back to HOME.
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return config;
    const char *home = std::getenv("HOME");
    if (!home || !*home)
        throw SystemError("no home directory", ENOENT);
    return std::string(home) + "/.config";
}

// For "/home/ann/.config" this tries "/home", "/home/ann", then the whole path; the search starts
// at index 1 so the root slash does not yield an empty component. A component that exists already
// is accepted through EEXIST.
void makeDirectories(const std::string &path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            fail("cannot create " + part, errno);
        // When no slash is left, substr(0, npos) above was the whole path, so the last component
        // has been made before the return.
        if (slash == std::string::npos)
            return;
    }
}

class DesktopEntryStore : public LoginItemStore {
public:
    // The Exec key quotes the path; inside the quotes '"', '`', '$' and '\' are escaped with a
    // backslash, then the value's own escaping doubles every backslash, and '%' (a field code)
    // becomes "%%". A line break cannot be stored in a key and is refused.
    std::string commandFor(const std::string &programPath, const std::string &argument) override
    {
        // Two passes, because the second must also double the backslashes that the first one adds:
        // a$b becomes a\$b and then a\\$b, a single backslash ends up as four, and 50% becomes
        // 50%%.
        std::string quoted;
        for (char c : programPath) {
            if (c == '\n' || c == '\r')
                throw SystemError("a program path with a line break cannot be registered", EINVAL);
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        std::string value;
        for (char c : quoted) {
            if (c == '\\')
                value += "\\\\";
            else if (c == '%')
                value += "%%";
            else
                value += c;
        }
        return "\"" + value + "\" " + argument;
    }

    // The temporary file lies in the target's own directory so that the rename stays within one
    // file system and swaps the entry in one step. Until then the old entry stays intact, and the
    // write, sync and rename failures remove the temporary file before they throw.
    void write(const std::string &command) override
    {
        const std::string dir = configDirectory() + "/autostart";
        makeDirectories(dir);
        const std::string content = "[Desktop Entry]\nType=Application\nName=Quorvane\nExec=" + command
            + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
        // mkstemp replaces the six X characters in place, so `temp` holds the real file name
        // afterwards.
        std::string temp = dir + "/.quorvane.desktop.XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0)
            fail("cannot create a file in " + dir, errno);
        std::size_t written = 0;
        // write may take fewer bytes than asked, so the loop goes on from the count reached so
        // far.
        while (written < content.size()) {
            const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int error = errno;
                ::close(fd);
                ::unlink(temp.c_str());
                fail("cannot write " + temp, error);
            }
            written += static_cast<std::size_t>(n);
        }
        ::fchmod(fd, 0644);
        // The data is forced to disk before the rename, so that a crash cannot leave the final
        // name pointing at unwritten content.
        if (::fsync(fd) != 0 || ::close(fd) != 0) {
            const int error = errno;
            ::unlink(temp.c_str());
            fail("cannot write " + temp, error);
        }
        if (::rename(temp.c_str(), path().c_str()) != 0) {
            const int error = errno;
            ::unlink(temp.c_str());
            fail("cannot replace " + path(), error);
        }
    }

    void remove() override
    {
        if (::unlink(path().c_str()) != 0 && errno != ENOENT)
            fail("cannot remove " + path(), errno);
    }

    // Gives the value exactly as write stored it, with the escaping of commandFor still in place,
    // so it can be compared with a fresh commandFor result. The first Exec line wins.
    std::optional<std::string> read() override
    {
        std::ifstream file(path());
        if (!file) {
            if (errno == ENOENT)
                return std::nullopt;
            fail("cannot read " + path(), errno);
        }
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind("Exec=", 0) == 0)
                return line.substr(5);
        }
        // An entry without an Exec line counts as no registration.
        return std::nullopt;
    }

private:
    static std::string path() { return configDirectory() + "/autostart/quorvane.desktop"; }
};

} // namespace

std::unique_ptr<LoginItemStore> createLoginItemStore()
{
    return std::make_unique<DesktopEntryStore>();
}

} // namespace platform
