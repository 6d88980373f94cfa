/*
 * Turns argument lists and process results into single strings. Two functions join arguments, one
 * with double quotes for words with spaces and one with POSIX shell quoting, and a third condenses
 * a finished process into a short text.
 */
#include "platform/process_text.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace platform {

namespace {

std::string trimmed(const std::string &text)
{
    const char *space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The byte offset after the first `count` UTF-8 characters (continuation bytes do not count).
std::size_t offsetAfterCharacters(const std::string &text, std::size_t count)
{
    // In "añb" with a count of 2, "ñ" takes bytes 1 and 2, so the result is 3. A text with no more
    // than `count` characters gives its full size.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count)
                return i;
            ++seen;
        }
    }
    return text.size();
}

} // namespace

std::string joinRunasParameters(const std::vector<std::string> &arguments)
{
    std::string joined;
    for (const std::string &argument : arguments) {
        if (!joined.empty())
            joined += ' ';
        if (argument.find(' ') != std::string::npos)
            joined += '"' + argument + '"';
        else
            joined += argument;
    }
    return joined;
}

std::string processSummary(const ProcessResult &result)
{
    const std::string err = trimmed(result.err);
    // Error output takes precedence; standard output is used only when the former is blank.
    std::string text = err.empty() ? trimmed(result.out) : err;
    const std::string exit = "exit=" + std::to_string(result.exitCode);
    if (text.empty())
        return exit;
    // Cutting at a character boundary keeps the text valid UTF-8, and the dots appear only if
    // something was cut.
    if (const std::size_t cut = offsetAfterCharacters(text, 300); cut < text.size())
        text = text.substr(0, cut) + "...";
    return exit + " " + text;
}

std::string shellCommandLine(const std::vector<std::string> &words)
{
    const auto plain = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::string_view("@%+=:,./_-").find(c) != std::string_view::npos;
    };
    std::string line;
    for (const std::string &word : words) {
        if (!line.empty())
            line += ' ';
        // An empty word has to be quoted as '' or the shell would drop it.
        if (!word.empty() && std::ranges::all_of(word, plain)) {
            line += word;
            continue;
        }
        line += '\'';
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and reopens it: it's becomes 'it'\''s'.
        for (const char c : word)
            line += c == '\'' ? std::string("'\\''") : std::string(1, c);
        line += '\'';
    }
    return line;
}

} // namespace platform
