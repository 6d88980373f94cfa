#pragma once
// A strict single-pass reader for large JSON objects whose members are mostly passed on as they
// are: it checks the whole text (the JSON grammar, strict UTF-8, escapes and surrogate pairs,
// a nesting bound), copies it without whitespace, and tells where each top-level member lies in
// the copy. No value is decoded, so a profile of many megabytes costs one copy instead of a tree.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

struct JsonSplitMember {
    std::string name; // decoded
    std::size_t keyBegin = 0, keyEnd = 0; // the key as written (quotes and escapes kept), in `compact`
    std::size_t valueBegin = 0, valueEnd = 0; // the value without whitespace, in `compact`
};

struct JsonSplitObject {
    std::string compact; // the text without whitespace outside strings
    std::vector<JsonSplitMember> members; // in text order, duplicates included

    std::string_view key(const JsonSplitMember &m) const
    {
        return std::string_view(compact).substr(m.keyBegin, m.keyEnd - m.keyBegin);
    }
    std::string_view value(const JsonSplitMember &m) const
    {
        return std::string_view(compact).substr(m.valueBegin, m.valueEnd - m.valueBegin);
    }
};

// Fails with FormatException for text that is not one JSON value (a leading UTF-8 byte order
// mark is skipped), that nests deeper than `maxDepth`, or whose value is not an object (`what`
// names it in that message).
JsonSplitObject splitJsonObject(std::string_view text, int maxDepth, std::string_view what);

} // namespace quorvane
