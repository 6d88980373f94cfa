#include "refcore/yaml_reader.h"

#include <QByteArrayView>
#include <QStringDecoder>

#include <libfyaml.h>

#include <algorithm>
#include <utility>

namespace quorvane::refcore {

namespace {

fy_node *resolved(fy_node *node)
{
    return node && fy_node_is_alias(node) ? fy_node_resolve_alias(node) : node;
}

std::string_view text(fy_node *node)
{
    std::size_t length = 0;
    const char *data = fy_node_get_scalar(node, &length);
    return data ? std::string_view(data, length) : std::string_view();
}

bool plainNull(fy_node *node)
{
    if (fy_node_get_style(node) != FYNS_PLAIN || fy_node_get_tag(node, nullptr))
        return false;
    const std::string_view value = text(node);
    return value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL";
}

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
        return "line " + std::to_string(error->line + 1) + ", column " + std::to_string(error->column + 1) + ": "
            + (error->msg ? error->msg : "malformed YAML");
    }

    fy_diag *diag = nullptr;
};

constexpr auto parseFlags
    = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_ALLOW_DUPLICATE_KEYS | FYPCF_SLOPPY_FLOW_INDENTATION);

// Whether the first document defines more than `limit` anchors, counted on libfyaml's event
// stream; a text with no more than `limit` '&' cannot, and is not parsed for it.
bool tooManyAnchors(const std::string &text, std::size_t limit)
{
    if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '&')) <= limit)
        return false;
    Diagnostics diagnostics;
    fy_parse_cfg config {};
    config.flags = parseFlags;
    config.diag = diagnostics.diag;
    std::unique_ptr<fy_parser, void (*)(fy_parser *)> parser(fy_parser_create(&config), fy_parser_destroy);
    if (!parser || fy_parser_set_string(parser.get(), text.data(), text.size()) != 0)
        return false;
    std::size_t anchors = 0;
    while (fy_event *event = fy_parser_parse(parser.get())) {
        const fy_event_type type = event->type;
        if ((type == FYET_SCALAR || type == FYET_MAPPING_START || type == FYET_SEQUENCE_START)
            && fy_event_get_anchor_token(event))
            ++anchors;
        fy_parser_event_free(parser.get(), event);
        if (anchors > limit || type == FYET_DOCUMENT_END)
            break;
    }
    return anchors > limit; // a malformed text stops early: the document build reports it
}

} // namespace

YamlNode::YamlNode(fy_node *node)
    : _node(resolved(node))
{ }

bool YamlNode::isMap() const
{
    return _node && fy_node_is_mapping(_node);
}

bool YamlNode::isSequence() const
{
    return _node && fy_node_is_sequence(_node);
}

bool YamlNode::isScalar() const
{
    return _node && fy_node_is_scalar(_node) && !plainNull(_node);
}

bool YamlNode::isNull() const
{
    return !_node || (fy_node_is_scalar(_node) && plainNull(_node));
}

std::string_view YamlNode::scalar() const
{
    return isScalar() ? text(_node) : std::string_view();
}

YamlNode YamlNode::operator[](std::string_view key) const
{
    if (!isMap())
        return {};
    void *cursor = nullptr;
    while (fy_node_pair *pair = fy_node_mapping_iterate(_node, &cursor)) {
        const YamlNode candidate(fy_node_pair_key(pair));
        if (candidate.isScalar() && candidate.scalar() == key) {
            return YamlNode(fy_node_pair_value(pair)); // "key:" alone has no value node: null
        }
    }
    return {};
}

bool YamlNode::anchored() const
{
    return _node && fy_node_get_anchor(_node);
}

YamlMap::YamlMap(const YamlNode &map)
    : _isMap(map.isMap())
{
    if (!_isMap)
        return;
    fy_node *node = static_cast<fy_node *>(const_cast<void *>(map.identity()));
    void *cursor = nullptr;
    while (fy_node_pair *pair = fy_node_mapping_iterate(node, &cursor)) {
        const YamlNode key(fy_node_pair_key(pair));
        if (key.isScalar())
            _pairs.emplace_back(key.scalar(), YamlNode(fy_node_pair_value(pair)));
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

YamlNode::Iterator::Iterator(fy_node *sequence)
    : _sequence(sequence)
{
    if (_sequence)
        ++*this;
}

YamlNode::Iterator &YamlNode::Iterator::operator++()
{
    _item = fy_node_sequence_iterate(_sequence, &_state);
    return *this;
}

YamlNode::Iterator YamlNode::begin() const
{
    return Iterator(isSequence() ? _node : nullptr);
}

YamlNode::Iterator YamlNode::end() const
{
    return Iterator(nullptr);
}

void YamlDocument::Free::operator()(fy_document *document) const
{
    fy_document_destroy(document);
}

YamlDocument::YamlDocument(std::string text)
    : _text(std::move(text))
{
    // YAML is Unicode text; libfyaml 0.7 also loops forever on some invalid UTF-8 (in an unknown
    // directive), so such text is refused before it is parsed.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(QByteArrayView(_text.data(), static_cast<qsizetype>(_text.size())));
    if (utf8.hasError())
        throw YamlError("the text is not valid UTF-8");
    // libfyaml frees a document in time that grows with the square of its anchored nodes.
    if (tooManyAnchors(_text, maxAnchors))
        throw YamlError("the text defines more than " + std::to_string(maxAnchors) + " anchors");
    Diagnostics diagnostics;
    fy_parse_cfg config {};
    config.flags = parseFlags;
    config.diag = diagnostics.diag;
    _document.reset(fy_document_build_from_string(&config, _text.data(), _text.size()));
    // Text without a document (empty, only comments) fails without an error: its root is null.
    if (!_document) {
        if (std::string error = diagnostics.firstError(); !error.empty())
            throw YamlError(error);
    }
}

YamlNode YamlDocument::root() const
{
    return _document ? YamlNode(fy_document_root(_document.get())) : YamlNode();
}

} // namespace quorvane::refcore
