/*
 * Splits a command line with CommandLineToArgvW and turns each argument after the first into UTF-8
 * in two passes, one to measure and one to convert.
 */
#include "runner/win32/win32_arguments.h"

#include <windows.h>

#include <shellapi.h>

namespace quorvane::runner {

std::string toUtf8(const wchar_t *text)
{
    if (!text || !*text)
        return {};
    // A length of -1 includes the terminator in the count: "ab" gives 3, cut to 2 at the end.
    const int size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return {};
    std::string utf8(size_t(size), '\0');
    if (::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, utf8.data(), size, nullptr, nullptr) <= 0)
        return {};
    utf8.resize(size_t(size) - 1); // the terminator
    return utf8;
}

std::vector<std::string> commandLineArguments(const wchar_t *commandLine)
{
    int count = 0;
    wchar_t **arguments = ::CommandLineToArgvW(commandLine, &count);
    if (!arguments)
        return {};
    // A failed conversion adds "", so later arguments keep their positions.
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i) // the first is the program's path
        result.push_back(toUtf8(arguments[i]));
    ::LocalFree(arguments);
    return result;
}

} // namespace quorvane::runner
