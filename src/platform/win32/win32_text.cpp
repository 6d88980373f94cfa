/*
 * Converts text between UTF-8 and UTF-16, builds command lines and turns Win32 error codes into
 * SystemError. Each conversion asks the system for the size first and then fills a string of that
 * length. A command line is made by widening each word and quoting it where needed, so that the
 * receiver splits it back into the same words.
 */
#include "platform/win32/win32_text.h"

#include "platform/system_error.h"

#include <windows.h>

namespace platform::win32 {

// The length is passed explicitly, so no terminating null is counted and nulls inside are kept.
// Empty text returns early because the system call rejects a length of 0. Invalid UTF-8 becomes
// U+FFFD instead of an error.
std::wstring widen(const std::string &text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

// An unpaired surrogate, which a Windows file name may hold, becomes U+FFFD, so such a name does
// not convert back to itself.
std::string narrow(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int size
        = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

namespace {

// Empty text becomes "" so that it still counts as an argument. Backslashes are special to the
// parser only in front of a quote, so C:\dir\x passes unchanged.
void appendQuoted(std::wstring &line, const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        // Doubles the backslashes before a quote and adds one to escape the quote itself: one
        // backslash and a quote become three and a quote.
        if (*it == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        line += *it;
    }
    line += L'"';
}

} // namespace

std::wstring commandLine(const std::string &file, const std::vector<std::string> &arguments)
{
    std::wstring line;
    appendQuoted(line, widen(file));
    for (const std::string &argument : arguments) {
        line += L' ';
        appendQuoted(line, widen(argument));
    }
    return line;
}

std::string directoryOf(const std::string &path)
{
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// For calls that return their error code themselves, such as the registry functions.
void throwError(const std::string &message, unsigned long code)
{
    throw SystemError(message + ": error " + std::to_string(code), static_cast<std::uint32_t>(code));
}

// Call it right after the failed call, since another system call may replace the thread's last
// error.
void throwLastError(const std::string &message)
{
    throwError(message, GetLastError());
}

} // namespace platform::win32
