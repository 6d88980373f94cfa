/*
 * Encodes and parses JSON and reads typed members out of parsed objects. Parsing first measures
 * the nesting on the raw text, then hands it to the library and turns the library's exceptions
 * into FormatException. The member readers share one lookup that treats null like an absent
 * member: the `opt` readers call it directly, the `read` readers go through a helper that refuses
 * a missing value. Each reader then checks the type itself, so that the error can name the key.
 */
#include "utils/json.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace quorvane {

std::string toFileJson(const Json &value)
{
    // The strict handler throws the library's own exception when a string holds invalid UTF-8,
    // instead of replacing or dropping bytes; it is not turned into a FormatException here.
    return value.dump(2, ' ', false, Json::error_handler_t::strict);
}

std::string toCompactJson(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::strict);
}

// Walks the whole tree recursively but only adds up lengths. {"a":1} counts 2 for the braces, 1 +
// 4 for the key and 8 for the number: 15, where the real text has 7 bytes.
std::size_t approximateJsonSize(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::string: return value.get_ref<const std::string &>().size() + 2;
    case Json::value_t::array: {
        std::size_t size = 2;
        // One extra per element stands for the comma.
        for (const Json &element : value)
            size += approximateJsonSize(element) + 1;
        return size;
    }
    case Json::value_t::object: {
        std::size_t size = 2;
        // The 4 covers the key's two quotes, the colon and the comma.
        for (const auto &[key, element] : value.items())
            size += key.size() + 4 + approximateJsonSize(element);
        return size;
    }
    // Numbers, booleans and null get a flat guess, which avoids formatting them.
    default: return 8;
    }
}

namespace {
// The deepest nesting of arrays and objects, counted on the raw text (brackets inside strings do
// not count). Much cheaper than a parser callback, which slows parsing by a third.
int nestingDepth(std::string_view text)
{
    // Bracket kinds are not matched and a surplus closer takes the depth below zero; the parser
    // rejects such text afterwards. `[{"a":"]"}]` gives 2, since the quoted bracket is skipped.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is skipped whatever it is, so `\"` does not end the
            // string and `\\` does not escape the quote that follows it.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // Incremented before the comparison, so the bracket just opened counts as a level.
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}
} // namespace

Json parseJson(std::string_view text)
{
    // This has to come before the parse, so that a too deep document is never built. Exactly
    // maxJsonNesting levels still pass.
    if (nestingDepth(text) > maxJsonNesting)
        throw FormatException(u"JSON nested deeper than "_s + QString::number(maxJsonNesting) + u" levels"_s);
    try {
        // The lexer rejects ill-formed UTF-8 inside strings, and any non-ASCII byte outside
        // strings is a syntax error, so this is a strict UTF-8 parse.
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception &e) {
        throw FormatException(QString::fromUtf8(e.what()));
    }
}

Json parseJson(const QByteArray &text)
{
    // The explicit size keeps a zero byte inside the text from cutting it short. The view borrows
    // `text` only for the duration of the call.
    return parseJson(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

QString jsonTypeName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null: return u"null"_s;
    case Json::value_t::boolean: return u"bool"_s;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return u"number"_s;
    case Json::value_t::string: return u"string"_s;
    case Json::value_t::array: return u"array"_s;
    case Json::value_t::object: return u"object"_s;
    default: return u"binary"_s;
    }
}

std::int64_t jsonToInt(const Json &value)
{
    // Unsigned must be tested first: is_number_integer is also true for unsigned values, and one
    // above the int64 maximum would not survive the plain conversion below.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? std::numeric_limits<std::int64_t>::max()
            : static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Truncation goes toward zero: 2.7 gives 2 and -2.7 gives -2.
        const double d = std::trunc(value.get<double>());
        if (std::isnan(d))
            throw FormatException(u"Cannot convert NaN to an integer"_s);
        // As a double this literal is 2^63, the first value past the int64 range, hence >=. The
        // limits must be checked before the cast, because casting an out-of-range double is
        // undefined behaviour.
        if (d >= 9223372036854775807.0)
            return std::numeric_limits<std::int64_t>::max();
        if (d <= -9223372036854775808.0)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    throw FormatException(u"Expected a number, got "_s + jsonTypeName(value));
}

QString toQString(const std::string &utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toStdString(const QString &text)
{
    return text.toStdString();
}

namespace {

// Never returns, so the readers can use the value right after their type check without an else
// branch.
[[noreturn]] void wrongType(std::string_view key, const char *expected, const Json &got)
{
    throw FormatException(u"Expected "_s + QLatin1StringView(expected) + u" for \""_s
        + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) + u"\", got "_s + jsonTypeName(got));
}

// Null stands for both an absent member and a JSON null. The pointer refers into `object`, so it
// holds only while that object lives and is not modified.
const Json *member(const Json &object, std::string_view key)
{
    if (!object.is_object())
        throw FormatException(u"Expected an object, got "_s + jsonTypeName(object));
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// `expected` has no article here, while wrongType takes one: a missing key reads `Missing string
// "name"`, a wrong type `Expected a string for "name", got number`.
const Json &required(const Json &object, std::string_view key, const char *expected)
{
    const Json *value = member(object, key);
    if (!value)
        throw FormatException(u"Missing "_s + QLatin1StringView(expected) + u" \""_s
            + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())) + u"\""_s);
    return *value;
}

} // namespace

std::optional<QString> optString(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a string", *value);
    return toQString(value->get_ref<const std::string &>());
}

std::optional<bool> optBool(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a bool", *value);
    return value->get<bool>();
}

std::optional<std::int64_t> optInt(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    // jsonToInt would also refuse a non-number, but its message does not know the key.
    if (!value->is_number())
        wrongType(key, "a number", *value);
    return jsonToInt(*value);
}

std::optional<double> optDouble(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        wrongType(key, "a number", *value);
    // Integers are accepted and converted; beyond 2^53 the double may no longer be exact.
    return value->get<double>();
}

// A present member of another type throws, so a null result means only absent or null. The pointer
// borrows from `object`.
const Json *optObject(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (value && !value->is_object())
        wrongType(key, "an object", *value);
    return value;
}

const Json *optArray(const Json &object, std::string_view key)
{
    const Json *value = member(object, key);
    if (value && !value->is_array())
        wrongType(key, "an array", *value);
    return value;
}

QString readString(const Json &object, std::string_view key)
{
    const Json &value = required(object, key, "string");
    if (!value.is_string())
        wrongType(key, "a string", value);
    return toQString(value.get_ref<const std::string &>());
}

bool readBool(const Json &object, std::string_view key)
{
    const Json &value = required(object, key, "bool");
    if (!value.is_boolean())
        wrongType(key, "a bool", value);
    return value.get<bool>();
}

std::int64_t readInt(const Json &object, std::string_view key)
{
    const Json &value = required(object, key, "number");
    if (!value.is_number())
        wrongType(key, "a number", value);
    return jsonToInt(value);
}

double readDouble(const Json &object, std::string_view key)
{
    const Json &value = required(object, key, "number");
    if (!value.is_number())
        wrongType(key, "a number", value);
    return value.get<double>();
}

// The reference points into `object`, not to a copy, so the caller must keep that object alive and
// unchanged while using it.
const Json &readObject(const Json &object, std::string_view key)
{
    const Json &value = required(object, key, "object");
    if (!value.is_object())
        wrongType(key, "an object", value);
    return value;
}

const Json &readArray(const Json &object, std::string_view key)
{
    const Json &value = required(object, key, "array");
    if (!value.is_array())
        wrongType(key, "an array", value);
    return value;
}

// Hands back the same reference it was given, so the check can sit inside an expression.
const Json &expectObject(const Json &value, const QString &what)
{
    if (!value.is_object())
        throw FormatException(u"Expected "_s + what + u" to be an object, got "_s + jsonTypeName(value));
    return value;
}

} // namespace quorvane
