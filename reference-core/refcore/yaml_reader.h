#pragma once
// A read-only YAML tree for the converter. libfyaml parses the text; its events are gathered into
// two flat arrays (the nodes, and the items of every collection) instead of libfyaml's own
// document, which took several times the memory and much of the conversion's time to build and
// free. Lookups follow yaml-cpp's reading of a document, which the converter was written
// against: aliases resolve to their anchors, a mapping may repeat a key (the first one counts), a
// "<<" key is an ordinary key, not a merge, and flow collections may continue on lines indented
// less than their parent.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane::refcore {

class YamlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class YamlDocument;

// One node of a parsed document, valid while its YamlDocument lives; cheap to copy. A missing
// node (absent key, index past the end) is falsy and reads as null.
class YamlNode {
public:
    YamlNode() = default;

    explicit operator bool() const { return _document != nullptr; }
    bool isMap() const;
    bool isSequence() const;
    bool isScalar() const; // a null is not a scalar
    bool isNull() const; // missing, empty, or a plain ~, null, Null, NULL
    std::string_view scalar() const; // "" unless isScalar()
    // The same for every alias of one anchored node, so a reader can do its work once per node.
    const void *identity() const;
    // Whether the node carries an anchor: only such a node can occur more than once (as aliases).
    bool anchored() const;

    // The value of the first pair whose key reads `key`; a missing node when there is none or
    // this is not a map.
    YamlNode operator[](std::string_view key) const;

    // Sequence items in order (nothing for other nodes).
    class Iterator {
    public:
        YamlNode operator*() const { return YamlNode(_document, *_item); }
        Iterator &operator++()
        {
            ++_item;
            return *this;
        }
        bool operator!=(const Iterator &other) const { return _item != other._item; }

    private:
        friend class YamlNode;
        Iterator(const YamlDocument *document, const std::uint32_t *item)
            : _document(document)
            , _item(item)
        { }
        const YamlDocument *_document = nullptr;
        const std::uint32_t *_item = nullptr; // an index into the document's nodes
    };
    Iterator begin() const;
    Iterator end() const;

private:
    friend class YamlDocument;
    friend class YamlMap;
    YamlNode(const YamlDocument *document, std::uint32_t index)
        : _document(document)
        , _index(index)
    { }

    const YamlDocument *_document = nullptr; // null for a missing node
    std::uint32_t _index = 0; // aliases already resolved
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
    // this way; a text with more is taken for one built to be heavy, and refused.
    static constexpr std::size_t maxAnchors = 1000;

    // The first document of `text`; throws YamlError naming the line and column of the fault
    // (an alias of an anchor not defined before it included), or the anchor bound.
    explicit YamlDocument(std::string text);
    // Nodes point at the document, and scalars into its text.
    YamlDocument(YamlDocument &&) = delete;
    YamlDocument &operator=(YamlDocument &&) = delete;
    YamlNode root() const;

private:
    friend class YamlNode;
    friend class YamlMap;
    class Builder;

    enum class Kind : std::uint8_t { Null, Scalar, Sequence, Map };
    struct Node {
        std::uint32_t first = 0; // a scalar's text offset; a collection's first item in _items
        std::uint32_t size = 0; // a scalar's text length; a collection's item count (2 per pair)
        Kind kind = Kind::Null;
        bool anchored = false;
        bool rewritten = false; // the text is in _rewritten rather than in _text
    };

    const Node &node(std::uint32_t index) const { return _nodes[index]; }
    std::string_view text(const Node &node) const;
    const std::uint32_t *items(const Node &node) const { return _items.data() + node.first; }

    std::string _text; // libfyaml hands most scalars out in place
    std::string _rewritten; // scalars libfyaml had to rewrite: escapes, folded lines, block scalars
    std::vector<Node> _nodes; // the root first, then the others in the order they start
    std::vector<std::uint32_t> _items; // each collection's items in a row; a map's as key, value...
};

} // namespace quorvane::refcore
