#include "refcore/yaml_reader.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <libfyaml.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace quorvane::refcore {

namespace {

void ignoreOutput(fy_diag *, void *, const char *, std::size_t) { }

// Parse errors are collected rather than printed; the first one becomes the exception text.
struct Diagnostics {
    Diagnostics()
    {
        fy_diag_cfg config;
        fy_diag_cfg_default(&config);
        config.fp = nullptr;
        config.output_fn = ignoreOutput;
        diag = fy_diag_create(&config);
        if (diag)
            fy_diag_set_collect_errors(diag, true);
    }
    ~Diagnostics() { fy_diag_destroy(diag); }
    Diagnostics(const Diagnostics &) = delete;
    Diagnostics &operator=(const Diagnostics &) = delete;

    // The first collected error as "line L, column C: message"; "" when none was collected.
    std::string firstError() const
    {
        void *cursor = nullptr;
        const fy_diag_error *error = diag ? fy_diag_errors_iterate(diag, &cursor) : nullptr;
        if (!error)
            return {};
        // libfyaml counts lines and columns from 1 here.
        return "line " + std::to_string(error->line) + ", column " + std::to_string(error->column) + ": "
            + (error->msg ? error->msg : "malformed YAML");
    }

    fy_diag *diag = nullptr;
};

constexpr auto parseFlags
    = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_ALLOW_DUPLICATE_KEYS | FYPCF_SLOPPY_FLOW_INDENTATION);

bool plainNull(std::string_view value)
{
    return value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL";
}

// "line L, column C: message" for a fault at `mark` (counted from 0), as libfyaml's own errors read.
std::string located(const fy_mark *mark, const std::string &message)
{
    if (!mark)
        return message;
    return "line " + std::to_string(mark->line + 1) + ", column " + std::to_string(mark->column + 1) + ": " + message;
}

// Collections nest at most this deep, as libfyaml's own document builder allows: readers of the
// tree may walk it recursively.
constexpr std::size_t maxDepth = 64;

// Whether `text` is valid UTF-8. It is decoded in pieces of about 64 KiB into one small buffer
// rather than at once into a copy twice its size: each piece ends after an ASCII byte, which no
// multi-byte sequence contains, so no piece splits a sequence.
bool validUtf8(std::string_view text)
{
    constexpr std::size_t pieceSize = 64 * 1024;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    std::vector<QChar> decoded;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = std::min(text.size(), begin + pieceSize);
        while (end < text.size() && static_cast<unsigned char>(text[end - 1]) >= 0x80)
            ++end;
        const QByteArrayView piece(text.data() + begin, static_cast<qsizetype>(end - begin));
        decoded.resize(static_cast<std::size_t>(utf8.requiredSpace(piece.size())));
        utf8.appendToBuffer(decoded.data(), piece);
        if (utf8.hasError())
            return false;
        begin = end;
    }
    return true;
}

struct EventFree {
    fy_parser *parser;
    void operator()(fy_event *event) const { fy_parser_event_free(parser, event); }
};

} // namespace

// Turns the events of one document into the document's arrays. A collection's items are
// gathered on a stack while it is open and moved into _items in one row when it ends, so every
// collection's items stay together however deep the nesting.
class YamlDocument::Builder {
public:
    explicit Builder(YamlDocument &document)
        : _document(document)
        , _iterator(fy_token_iter_create(nullptr), fy_token_iter_destroy)
    {
        if (!_iterator)
            throw YamlError("the YAML parser could not start");
    }

    void scalar(const fy_event_scalar_data &event)
    {
        Node &node = add(Kind::Scalar, event.anchor);
        const fy_scalar_style style = fy_token_scalar_style(event.value);
        const std::string_view value
            = style == FYSS_LITERAL || style == FYSS_FOLDED ? blockText(event.value) : text(event.value);
        if (!event.tag && style == FYSS_PLAIN && plainNull(value)) {
            node.kind = Kind::Null;
            return;
        }
        if (inInput(value)) {
            node.first = static_cast<std::uint32_t>(value.data() - _document._text.data());
        } else {
            std::string &rewritten = _document._rewritten;
            if (value.size() > std::numeric_limits<std::uint32_t>::max() - rewritten.size())
                throw YamlError("the text is too large");
            node.first = static_cast<std::uint32_t>(rewritten.size());
            node.rewritten = true;
            rewritten.append(value);
        }
        node.size = static_cast<std::uint32_t>(value.size());
    }

    void open(fy_event *event, Kind kind, fy_token *anchor)
    {
        if (_open.size() + 1 >= maxDepth)
            throw YamlError(
                located(fy_event_start_mark(event), "Max depth (" + std::to_string(maxDepth) + ") exceeded"));
        add(kind, anchor);
        _open.push_back({static_cast<std::uint32_t>(_document._nodes.size() - 1), _pending.size()});
    }

    void close()
    {
        if (_open.empty())
            return;
        const Open open = _open.back();
        _open.pop_back();
        std::vector<std::uint32_t> &items = _document._items;
        Node &node = _document._nodes[open.node];
        node.first = static_cast<std::uint32_t>(items.size());
        node.size = static_cast<std::uint32_t>(_pending.size() - open.firstPending);
        items.insert(items.end(), _pending.begin() + static_cast<std::ptrdiff_t>(open.firstPending), _pending.end());
        _pending.resize(open.firstPending);
    }

    // An alias is its anchor's node once more: nothing is copied. The anchor may belong to a
    // collection still open (the node then contains itself).
    void alias(fy_token *token)
    {
        const auto anchor = _anchors.find(text(token));
        if (anchor == _anchors.end())
            throw YamlError(located(fy_token_start_mark(token), "alias of an anchor not defined before it"));
        place(anchor->second);
    }

private:
    struct Open {
        std::uint32_t node;
        std::size_t firstPending; // where its items start in _pending
    };

    Node &add(Kind kind, fy_token *anchor)
    {
        std::vector<Node> &nodes = _document._nodes;
        if (nodes.size() == std::numeric_limits<std::uint32_t>::max())
            throw YamlError("the text has too many nodes");
        const auto index = static_cast<std::uint32_t>(nodes.size());
        Node &node = nodes.emplace_back();
        node.kind = kind;
        if (anchor) {
            if (++_anchorCount > maxAnchors)
                throw YamlError("the text defines more than " + std::to_string(maxAnchors) + " anchors");
            node.anchored = true;
            _anchors.insert_or_assign(std::string(text(anchor)), index); // a later one overrides
        }
        place(index);
        return node;
    }

    bool inInput(std::string_view piece) const
    {
        const std::string &input = _document._text;
        const std::less_equal<const char *> notAfter; // a total order, also for pointers elsewhere
        return notAfter(input.data(), piece.data())
            && notAfter(piece.data() + piece.size(), input.data() + input.size());
    }

    // A token's text as libfyaml reads it, in pieces: a single piece inside the input is handed
    // out in place, anything else (escapes, folded lines) is gathered in _scratch, valid until
    // the next call. fy_token_get_text() would keep a copy in the token, which libfyaml 0.7 leaks
    // when the parse fails soon after that token (a quoted key before a missing comma).
    std::string_view text(fy_token *token)
    {
        fy_token_iter *iterator = _iterator.get();
        fy_token_iter_start(token, iterator);
        const std::unique_ptr<fy_token_iter, void (*)(fy_token_iter *)> finish(iterator, fy_token_iter_finish);
        int error = 0;
        const fy_iter_chunk *chunk = fy_token_iter_chunk_next(iterator, nullptr, &error);
        std::string_view first;
        if (chunk)
            first = std::string_view(chunk->str, chunk->len);
        const bool firstInPlace = inInput(first);
        _scratch.clear();
        if (!firstInPlace)
            _scratch.append(first); // a piece outside the input may not outlive the next one
        if (chunk)
            chunk = fy_token_iter_chunk_next(iterator, chunk, &error);
        if (!chunk && firstInPlace)
            return first;
        if (firstInPlace)
            _scratch.append(first);
        for (; chunk; chunk = fy_token_iter_chunk_next(iterator, chunk, &error))
            _scratch.append(chunk->str, chunk->len);
        return _scratch;
    }

    // A block scalar's text (| or >), valid while its event lives. libfyaml's pieces of one that
    // runs to the end of an input without a final line break differ from its whole text, which
    // is what the tree has always read. An empty one at the very end of the input comes out as
    // "\0": it is read as the empty text it is.
    static std::string_view blockText(fy_token *token)
    {
        std::size_t length = 0;
        const char *data = fy_token_get_text(token, &length);
        if (!data || (length == 1 && data[0] == '\0'))
            return {};
        return {data, length};
    }

    // The root has no parent; every other node is an item of the innermost open collection.
    void place(std::uint32_t index)
    {
        if (!_open.empty())
            _pending.push_back(index);
    }

    YamlDocument &_document;
    std::unique_ptr<fy_token_iter, void (*)(fy_token_iter *)> _iterator;
    std::string _scratch;
    std::vector<Open> _open;
    std::vector<std::uint32_t> _pending;
    std::map<std::string, std::uint32_t, std::less<>> _anchors;
    std::size_t _anchorCount = 0;
};

YamlDocument::YamlDocument(std::string text)
    : _text(std::move(text))
{
    // YAML is Unicode text; libfyaml 0.7 also loops forever on some invalid UTF-8 (in an unknown
    // directive), so such text is refused before it is parsed.
    if (!validUtf8(_text))
        throw YamlError("the text is not valid UTF-8");
    // Offsets into the text are 32 bits wide.
    if (_text.size() >= std::numeric_limits<std::uint32_t>::max())
        throw YamlError("the text is too large");

    Diagnostics diagnostics;
    fy_parse_cfg config {};
    config.flags = parseFlags;
    config.diag = diagnostics.diag;
    std::unique_ptr<fy_parser, void (*)(fy_parser *)> parser(fy_parser_create(&config), fy_parser_destroy);
    if (!parser || fy_parser_set_string(parser.get(), _text.data(), _text.size()) != 0)
        throw YamlError("the YAML parser could not start");

    Builder builder(*this);
    // Only the first document counts: what follows it is not read.
    while (fy_event *next = fy_parser_parse(parser.get())) {
        const std::unique_ptr<fy_event, EventFree> event(next, EventFree {parser.get()});
        switch (event->type) {
        case FYET_SCALAR: builder.scalar(event->scalar); break;
        case FYET_SEQUENCE_START: builder.open(event.get(), Kind::Sequence, event->sequence_start.anchor); break;
        case FYET_MAPPING_START: builder.open(event.get(), Kind::Map, event->mapping_start.anchor); break;
        case FYET_SEQUENCE_END:
        case FYET_MAPPING_END: builder.close(); break;
        case FYET_ALIAS: builder.alias(event->alias.anchor); break;
        case FYET_DOCUMENT_END: return;
        default: break;
        }
    }
    // Text without a document (empty, only comments) ends without an error: its root is missing.
    // A document cut short is malformed even when libfyaml said nothing about it.
    if (fy_parser_get_stream_error(parser.get()) || !_nodes.empty()) {
        const std::string error = diagnostics.firstError();
        throw YamlError(error.empty() ? std::string("malformed YAML") : error);
    }
}

YamlNode YamlDocument::root() const
{
    return _nodes.empty() ? YamlNode() : YamlNode(this, 0);
}

std::string_view YamlDocument::text(const Node &node) const
{
    const std::string &source = node.rewritten ? _rewritten : _text;
    return std::string_view(source).substr(node.first, node.size);
}

const void *YamlNode::identity() const
{
    return _document ? &_document->node(_index) : nullptr;
}

bool YamlNode::isMap() const
{
    return _document && _document->node(_index).kind == YamlDocument::Kind::Map;
}

bool YamlNode::isSequence() const
{
    return _document && _document->node(_index).kind == YamlDocument::Kind::Sequence;
}

bool YamlNode::isScalar() const
{
    return _document && _document->node(_index).kind == YamlDocument::Kind::Scalar;
}

bool YamlNode::isNull() const
{
    return !_document || _document->node(_index).kind == YamlDocument::Kind::Null;
}

std::string_view YamlNode::scalar() const
{
    return isScalar() ? _document->text(_document->node(_index)) : std::string_view();
}

bool YamlNode::anchored() const
{
    return _document && _document->node(_index).anchored;
}

YamlNode YamlNode::operator[](std::string_view key) const
{
    if (!isMap())
        return {};
    const YamlDocument::Node &map = _document->node(_index);
    const std::uint32_t *items = _document->items(map);
    for (std::uint32_t i = 0; i + 1 < map.size; i += 2) {
        const YamlNode candidate(_document, items[i]);
        if (candidate.isScalar() && candidate.scalar() == key)
            return YamlNode(_document, items[i + 1]);
    }
    return {};
}

YamlNode::Iterator YamlNode::begin() const
{
    if (!isSequence())
        return end();
    return Iterator(_document, _document->items(_document->node(_index)));
}

YamlNode::Iterator YamlNode::end() const
{
    if (!isSequence())
        return Iterator(nullptr, nullptr);
    const YamlDocument::Node &sequence = _document->node(_index);
    return Iterator(_document, _document->items(sequence) + sequence.size);
}

YamlMap::YamlMap(const YamlNode &map)
    : _isMap(map.isMap())
{
    if (!_isMap)
        return;
    const YamlDocument &document = *map._document;
    const YamlDocument::Node &node = document.node(map._index);
    const std::uint32_t *items = document.items(node);
    _pairs.reserve(node.size / 2);
    for (std::uint32_t i = 0; i + 1 < node.size; i += 2) {
        const YamlNode key(&document, items[i]);
        if (key.isScalar())
            _pairs.emplace_back(key.scalar(), YamlNode(&document, items[i + 1]));
    }
}

YamlNode YamlMap::operator[](std::string_view key) const
{
    for (const auto &[name, value] : _pairs) {
        if (name == key)
            return value; // the first pair with this key, as YamlNode's lookup
    }
    return {};
}

} // namespace quorvane::refcore
