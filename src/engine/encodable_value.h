#pragma once
// The values that cross a method channel: null, bool, 32/64-bit int, double, UTF-8 string, list and
// string-keyed map. They cross only as bytes (see standard_codec.h), never as shared objects.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane::engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<std::string, EncodableValue, std::less<>>;
using EncodableVariant
    = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string, EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    // A string literal would otherwise convert to bool.
    EncodableValue(const char *text)
        : EncodableVariant(std::string(text))
    { }

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
    template <typename T> bool is() const { return std::holds_alternative<T>(*this); }
    template <typename T> const T *getIf() const { return std::get_if<T>(this); }

    // The member of a map value by key; nullptr when this is no map or the key is absent.
    const EncodableValue *find(std::string_view key) const;
};

} // namespace quorvane::engine
