#pragma once
// JSON on nlohmann ordered_json, which keeps member order (files and wire data must keep it).

#include "utils/errors.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

using Json = nlohmann::ordered_json;

// File form: two-space indentation, one member per line, no trailing line break.
std::string toFileJson(const Json &value);
// Compact form: no whitespace; non-ASCII written as UTF-8.
std::string toCompactJson(const Json &value);

// A cheap estimate of the size of the compact form (texts and keys as they are, escapes not
// counted), without encoding: tells whether encoding is worth moving off the event loop.
std::size_t approximateJsonSize(const Json &value);

// Outside JSON never needs deeper nesting; copying and encoding recurse once per level, so a
// deeper document could exhaust the stack and is rejected.
inline constexpr int maxJsonNesting = 512;

// Parses UTF-8 text; invalid UTF-8 or JSON, or nesting past maxJsonNesting, fails with
// FormatException.
Json parseJson(std::string_view text);
Json parseJson(const QByteArray &text);

// A JSON number converted to an integer, fraction cut off (saturating at the int64 range).
// Fails with FormatException when the value is not a number.
std::int64_t jsonToInt(const Json &value);

// Human-readable JSON type names for error messages ("string", "number", "object"...).
QString jsonTypeName(const Json &value);

QString toQString(const std::string &utf8);
std::string toStdString(const QString &text);

// Typed readers for a member of an object. The `opt` forms give nullopt for an absent or null
// member; the `read` forms require it. A member of the wrong type fails with FormatException
// naming the key and the expected type.
std::optional<QString> optString(const Json &object, std::string_view key);
std::optional<bool> optBool(const Json &object, std::string_view key);
std::optional<std::int64_t> optInt(const Json &object, std::string_view key); // truncates numbers
std::optional<double> optDouble(const Json &object, std::string_view key);
const Json *optObject(const Json &object, std::string_view key);
const Json *optArray(const Json &object, std::string_view key);

QString readString(const Json &object, std::string_view key);
bool readBool(const Json &object, std::string_view key);
std::int64_t readInt(const Json &object, std::string_view key);
double readDouble(const Json &object, std::string_view key);
const Json &readObject(const Json &object, std::string_view key);
const Json &readArray(const Json &object, std::string_view key);

// Fails with FormatException unless `value` is an object; `what` names it in the message.
const Json &expectObject(const Json &value, const QString &what);

} // namespace quorvane
