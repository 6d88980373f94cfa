#pragma once
// The runner's start arguments on Windows: the command line split the way the shell does it,
// without the program path, each argument as UTF-8.

#include <string>
#include <vector>

namespace quorvane::runner {

// An argument that is not valid UTF-16 (a lone surrogate) becomes "". A command line that cannot
// be split gives no arguments.
std::vector<std::string> commandLineArguments(const wchar_t *commandLine);

// One argument as UTF-8; "" when it is not valid UTF-16.
std::string toUtf8(const wchar_t *text);

} // namespace quorvane::runner
