#pragma once
// A read-only YAML tree for the converter, parsed by libfyaml: several times faster than yaml-cpp
// on large subscriptions and with far fewer allocations. Lookups follow yaml-cpp's reading of a
// document, which the converter was written against: aliases resolve to their anchors, a mapping
// may repeat a key (the first one counts), a "<<" key is an ordinary key, not a merge, and flow
// collections may continue on lines indented less than their parent.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct fy_document;
struct fy_node;

namespace quorvane::refcore {

class YamlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One node of a parsed document, valid while its YamlDocument lives. A missing node (absent key,
// index past the end) is falsy and reads as null.
class YamlNode {
public:
    YamlNode() = default;
    explicit YamlNode(fy_node *node);

    explicit operator bool() const { return _node != nullptr; }
    bool isMap() const;
    bool isSequence() const;
    bool isScalar() const; // a null is not a scalar
    bool isNull() const; // missing, empty, or a plain ~, null, Null, NULL
    std::string_view scalar() const; // "" unless isScalar()
    // The same for every alias of one anchored node, so a reader can do its work once per node.
    const void *identity() const { return _node; }
    // Whether the node carries an anchor: only such a node can occur more than once (as aliases).
    bool anchored() const;

    // The value of the first pair whose key reads `key`; a missing node when there is none or
    // this is not a map.
    YamlNode operator[](std::string_view key) const;

    // Sequence items in order (nothing for other nodes).
    class Iterator {
    public:
        explicit Iterator(fy_node *sequence);
        YamlNode operator*() const { return YamlNode(_item); }
        Iterator &operator++();
        bool operator!=(const Iterator &other) const { return _item != other._item; }

    private:
        fy_node *_sequence = nullptr;
        void *_state = nullptr; // libfyaml's iteration cursor
        fy_node *_item = nullptr; // null at the end
    };
    Iterator begin() const;
    Iterator end() const;

private:
    fy_node *_node = nullptr; // aliases already resolved
};

// The pairs of a map with scalar keys, in order, read once: a map whose keys are looked up many
// times reads each key's text once instead of on every lookup. Lookups answer as YamlNode's.
class YamlMap {
public:
    explicit YamlMap(const YamlNode &map);
    bool isMap() const { return _isMap; }
    YamlNode operator[](std::string_view key) const;

private:
    std::vector<std::pair<std::string_view, YamlNode>> _pairs;
    bool _isMap = false;
};

class YamlDocument {
public:
    // Anchors (&name) one document may define: a real subscription names a few lists or proxies
    // this way, and freeing the parsed tree takes time in the square of their number.
    static constexpr std::size_t maxAnchors = 1000;

    // The first document of `text`; throws YamlError naming the line and column of the fault, or
    // the anchor bound.
    explicit YamlDocument(std::string text);
    // Nodes point into the text, which a move could relocate (short strings live inline).
    YamlDocument(YamlDocument &&) = delete;
    YamlDocument &operator=(YamlDocument &&) = delete;
    YamlNode root() const;

private:
    std::string _text; // libfyaml reads scalars in place: the text lives as long as the tree
    struct Free {
        void operator()(fy_document *document) const;
    };
    std::unique_ptr<fy_document, Free> _document; // declared last: freed before the text
};

} // namespace quorvane::refcore
