#pragma once
// Text helpers for launching and reporting processes, shared by every platform.

#include "platform/core_host.h"

#include <string>
#include <vector>

namespace platform {

// Joins arguments into one parameter string for an elevated launch: single spaces between them,
// and an argument that contains a space wrapped in double quotes.
std::string joinRunasParameters(const std::vector<std::string> &arguments);

// Words joined into a line a POSIX shell reads back as the same words: a word with anything but
// letters, digits and "@%+=:,./_-" is put in single quotes (a quote inside as '\''). For showing
// the user a command to type; never run by the program.
std::string shellCommandLine(const std::vector<std::string> &words);

// One line about a finished process: "exit=" + code, then a space and the trimmed standard error
// (or, when that is empty, the trimmed standard output), cut to 300 characters plus "...".
std::string processSummary(const ProcessResult &result);

} // namespace platform
