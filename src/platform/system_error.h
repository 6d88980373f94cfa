#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// A failed system call: `code` is the system's error number (GetLastError or errno).
class SystemError : public std::runtime_error {
public:
    SystemError(std::string what, std::uint32_t code)
        : std::runtime_error(std::move(what))
        , _code(code)
    { }
    std::uint32_t code() const { return _code; }

private:
    std::uint32_t _code;
};

} // namespace platform
