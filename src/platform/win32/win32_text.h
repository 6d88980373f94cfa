#pragma once
// UTF-8 <-> UTF-16 for the wide Win32 calls, and the command-line quoting of CreateProcessW.

#include <string>
#include <vector>

namespace platform::win32 {

std::wstring widen(const std::string &text);
std::string narrow(const std::wstring &text);

// One command line that the receiving program's standard parser (CommandLineToArgvW and the C
// runtime) splits back into exactly `arguments`.
std::wstring commandLine(const std::string &file, const std::vector<std::string> &arguments);

// The directory part of `path` (before the last '\' or '/'); empty when there is none.
std::string directoryOf(const std::string &path);

// "<message>: error <code>" for a failed call, with the code from GetLastError.
[[noreturn]] void throwLastError(const std::string &message);
[[noreturn]] void throwError(const std::string &message, unsigned long code);

} // namespace platform::win32
