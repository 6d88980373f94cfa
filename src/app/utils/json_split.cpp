/*
 * Checks a JSON text strictly and copies it without whitespace, noting where each top-level
 * member's key and value lie in the copy. It is a recursive descent parser in one pass, with no
 * value tree: the shared read position moves through the input while each accepted token is
 * appended to the output. The top-level object has its own routine, which records the ranges;
 * nested values go through a general one that only checks and copies. The first violation throws a
 * FormatException with the byte position, so no partial result gets out.
 */
#include "utils/json_split.h"

#include "utils/errors.h"
#include "utils/json.h"

#include <algorithm>
#include <charconv>
#include <system_error>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Good for a single run: the position is not reset and the output is moved into the result.
class Splitter {
public:
    Splitter(std::string_view text, int maxDepth)
        : _text(text)
        , _maxDepth(maxDepth)
    {
        // Output bytes are copied from the input and whitespace is dropped, so the copy is never
        // longer than the text and this one reservation is enough.
        _out.reserve(text.size());
    }

    JsonSplitObject run(std::string_view what)
    {
        // A leading byte order mark is skipped and not copied, though error positions still count
        // its three bytes.
        if (_text.substr(0, 3) == "\xEF\xBB\xBF")
            _pos = 3;
        skipSpace();
        JsonSplitObject result;
        if (peek() == '{') {
            topObject(result.members);
        } else {
            // Kept before value() moves past it. The text is checked to its end first, so
            // malformed JSON is reported as a syntax error and only a well-formed non-object as
            // the wrong type.
            const char first = peek();
            value(0);
            finish();
            throw FormatException(u"Expected "_s + QString::fromUtf8(what.data(), static_cast<qsizetype>(what.size()))
                + u" to be an object, got "_s + typeName(first));
        }
        finish();
        result.compact = std::move(_out);
        return result;
    }

private:
    [[noreturn]] void fail(const char *what) const
    {
        throw FormatException(u"Invalid JSON at byte "_s + QString::number(_pos) + u": "_s + QString::fromUtf8(what));
    }

    // Called only after the value has passed the checks, so any first character not listed must
    // begin a number.
    static QString typeName(char first)
    {
        switch (first) {
        case '[': return u"array"_s;
        case '"': return u"string"_s;
        case 't':
        case 'f': return u"boolean"_s;
        case 'n': return u"null"_s;
        default: return u"number"_s;
        }
    }

    // The '\0' at the end matches no token, so callers need no separate bounds check. A real zero
    // byte looks the same, which is why finish() and string() ask atEnd() instead.
    char peek() const { return _pos < _text.size() ? _text[_pos] : '\0'; }
    bool atEnd() const { return _pos >= _text.size(); }

    void skipSpace()
    {
        while (_pos < _text.size()) {
            const char c = _text[_pos];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                return;
            ++_pos;
        }
    }

    void expect(char c, const char *what)
    {
        skipSpace();
        if (peek() != c)
            fail(what);
        _out.push_back(c);
        ++_pos;
    }

    void finish()
    {
        skipSpace();
        if (!atEnd())
            fail("unexpected text after the value");
    }

    // Entered with _pos on the opening brace. `{ "a" : [1, 2] }` becomes `{"a":[1,2]}`, with the
    // key at 1 to 4 and the value at 5 to 10; end offsets are exclusive and the key range includes
    // its quotes. Members are listed in text order, and a repeated name gets an entry for each
    // occurrence.
    void topObject(std::vector<JsonSplitMember> &members)
    {
        _out.push_back('{');
        ++_pos;
        skipSpace();
        if (peek() == '}') {
            _out.push_back('}');
            ++_pos;
            return;
        }
        for (;;) {
            skipSpace();
            if (peek() != '"')
                fail("expected a member name");
            JsonSplitMember member;
            member.keyBegin = _out.size();
            const bool escaped = string();
            member.keyEnd = _out.size();
            // A view into the output buffer, so the name is copied out of it before anything more
            // is appended.
            const std::string_view key
                = std::string_view(_out).substr(member.keyBegin, member.keyEnd - member.keyBegin);
            if (escaped)
                member.name = parseJson(key).get<std::string>();
            else
                member.name = std::string(key.substr(1, key.size() - 2));
            expect(':', "expected ':'");
            skipSpace();
            member.valueBegin = _out.size();
            // Depth 1, because the top-level object is itself a level. With a limit of 2,
            // `{"a":[1]}` passes and `{"a":[[1]]}` fails.
            value(1);
            member.valueEnd = _out.size();
            members.push_back(std::move(member));
            skipSpace();
            if (peek() == ',') {
                _out.push_back(',');
                ++_pos;
                // The next round insists on a quote, so a trailing comma is refused.
                continue;
            }
            expect('}', "expected ',' or '}'");
            return;
        }
    }

    void value(int depth)
    {
        skipSpace();
        switch (peek()) {
        case '{': container(depth, '}'); return;
        case '[': container(depth, ']'); return;
        case '"': string(); return;
        case 't': literal("true"); return;
        case 'f': literal("false"); return;
        case 'n': literal("null"); return;
        // Anything else is tried as a number, so a stray character or the end of the text fails
        // there as "invalid number".
        default: number(); return;
        }
    }

    void container(int depth, char close)
    {
        // Tested before descending, which also bounds the recursion between value() and
        // container().
        if (depth >= _maxDepth)
            fail("nested too deeply");
        const bool isObject = close == '}';
        _out.push_back(_text[_pos++]);
        skipSpace();
        if (peek() == close) {
            _out.push_back(close);
            ++_pos;
            return;
        }
        for (;;) {
            if (isObject) {
                skipSpace();
                if (peek() != '"')
                    fail("expected a member name");
                string();
                expect(':', "expected ':'");
            }
            // After a comma in an array this refuses a closing bracket, so `[1,]` fails.
            value(depth + 1);
            skipSpace();
            if (peek() == ',') {
                _out.push_back(',');
                ++_pos;
                continue;
            }
            expect(close, isObject ? "expected ',' or '}'" : "expected ',' or ']'");
            return;
        }
    }

    void literal(std::string_view word)
    {
        // Only the word itself is compared. In `truex` the leftover x is refused by whoever
        // expects a comma, a closing bracket or the end.
        if (_text.substr(_pos, word.size()) != word)
            fail("invalid literal");
        _out.append(word);
        _pos += word.size();
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void digits()
    {
        if (!isDigit(peek()))
            fail("invalid number");
        while (isDigit(peek()))
            ++_pos;
    }

    void number()
    {
        const std::size_t begin = _pos;
        if (peek() == '-')
            ++_pos;
        // A leading zero stands alone: for `012` the token ends after the 0, and the 1 then fails
        // as unexpected text.
        if (peek() == '0')
            ++_pos;
        else
            digits();
        if (peek() == '.') {
            ++_pos;
            digits();
        }
        if (peek() == 'e' || peek() == 'E') {
            ++_pos;
            if (peek() == '+' || peek() == '-')
                ++_pos;
            digits();
        }
        const std::string_view token = _text.substr(begin, _pos - begin);
        checkRange(token);
        // The digits are copied as written, so no precision is lost and `1.0` stays `1.0`.
        _out.append(token);
    }

    // A number too large for a double is refused, as decoders refuse it; a tiny one reads as 0.
    // Short integers always fit.
    void checkRange(std::string_view token) const
    {
        const bool integer = token.find_first_of(".eE") == std::string_view::npos;
        if (integer && token.size() <= 19)
            return;
        double value = 0;
        const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
        (void)end;
        // from_chars reports the same error for too large and too small, so the magnitude decides:
        // 1e400 gives 400 and is refused, 1e-400 gives -400 and passes.
        if (error == std::errc::result_out_of_range && decimalMagnitude(token) >= 0)
            fail("number out of range");
    }

    // The power of ten of the number's first significant digit; negative below 1. Only called
    // for numbers whose value is out of range, so never for zero.
    static long long decimalMagnitude(std::string_view token)
    {
        std::size_t i = token.front() == '-' ? 1 : 0;
        const std::size_t mantissaEnd = std::min(token.find_first_of("eE"), token.size());
        // Without a point this is the end of the mantissa, so the last integer digit has place 0.
        const std::size_t point = std::min(token.find('.', i), mantissaEnd);
        long long place = 0;
        bool found = false;
        for (; i < mantissaEnd; ++i) {
            if (i == point || token[i] == '0')
                continue;
            // For `250e3` the 2 has place 2, and the exponent makes it 5. For `0.004e1` the 4 has
            // place -3, which ends as -2.
            place = i < point ? static_cast<long long>(point - i - 1) : -static_cast<long long>(i - point);
            found = true;
            break;
        }
        if (!found)
            return -1;
        long long exponent = 0;
        if (mantissaEnd < token.size()) {
            // number() has already required a digit after the exponent sign, so these reads stay
            // inside the token.
            std::size_t j = mantissaEnd + 1;
            const bool negative = token[j] == '-';
            if (token[j] == '+' || token[j] == '-')
                ++j;
            for (; j < token.size(); ++j)
                exponent = std::min(exponent * 10 + (token[j] - '0'), 1'000'000'000'000LL); // saturates
            if (negative)
                exponent = -exponent;
        }
        return place + exponent;
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The code unit of a "\uXXXX" escape whose 'u' is at _pos; moves past it.
    unsigned unicodeEscape()
    {
        if (_pos + 5 > _text.size())
            fail("invalid \\u escape");
        unsigned unit = 0;
        for (std::size_t i = 1; i <= 4; ++i) {
            const int digit = hexValue(_text[_pos + i]);
            if (digit < 0)
                fail("invalid \\u escape");
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        _pos += 5;
        return unit;
    }

    // Checks one string and copies it as written; true where it holds an escape.
    bool string()
    {
        // Starts on the opening quote, so both quotes are part of the copy.
        const std::size_t begin = _pos++;
        bool escaped = false;
        for (;;) {
            if (atEnd())
                fail("unterminated string");
            // Unsigned, since a plain char may be negative for bytes from 0x80 on and would then
            // pass for a control character.
            const auto c = static_cast<unsigned char>(_text[_pos]);
            if (c == '"') {
                ++_pos;
                break;
            }
            if (c < 0x20)
                fail("control character in a string");
            if (c == '\\') {
                escaped = true;
                escape();
            } else if (c < 0x80) {
                ++_pos;
            } else {
                utf8Sequence(c);
            }
        }
        _out.append(_text.substr(begin, _pos - begin));
        return escaped;
    }

    void escape()
    {
        ++_pos; // the backslash
        switch (peek()) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't': ++_pos; return;
        case 'u': break;
        default: fail("invalid escape");
        }
        const unsigned unit = unicodeEscape();
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            fail("lone low surrogate");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (_text.substr(_pos, 2) != "\\u")
                fail("lone high surrogate");
            // Skips just the backslash, because unicodeEscape() expects _pos on the 'u'.
            ++_pos;
            const unsigned low = unicodeEscape();
            if (low < 0xDC00 || low > 0xDFFF)
                fail("lone high surrogate");
        }
    }

    // One multi-byte UTF-8 sequence starting with `lead` (RFC 3629: no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    void utf8Sequence(unsigned char lead)
    {
        int length = 0;
        // The range allowed for the second byte, narrowed below for four leads. E0 80 80 would be
        // an overlong form and ED A0 80 a surrogate, so both fail.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            // Reached by stray continuation bytes, by C0 and C1, which could only start overlong
            // forms, and by F5 and above.
            fail("invalid UTF-8");
        }
        if (_pos + static_cast<std::size_t>(length) > _text.size())
            fail("invalid UTF-8");
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(_text[_pos + static_cast<std::size_t>(i)]);
            if (next < low || next > high)
                fail("invalid UTF-8");
            // The narrowed range applies to the second byte only; later ones take the full
            // continuation range.
            low = 0x80;
            high = 0xBF;
        }
        _pos += static_cast<std::size_t>(length);
    }

    // Borrowed, not owned: the caller's text must outlive the run.
    std::string_view _text;
    int _maxDepth;
    std::size_t _pos = 0;
    // The compact copy; the member offsets index into this string, not into the input.
    std::string _out;
};

} // namespace

JsonSplitObject splitJsonObject(std::string_view text, int maxDepth, std::string_view what)
{
    // The result owns its compact text and names, so `text` may go away after the call.
    return Splitter(text, maxDepth).run(what);
}

} // namespace quorvane
