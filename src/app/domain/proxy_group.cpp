/*
 * Builds group and delay records from the core's answers by two parallel routes, one over the
 * generic JSON tree and one over simdjson elements. Both read the fields in the same order, so
 * that the same bad field is reported first, and a change to one route has to be repeated in the
 * other. Each group's members are read completely before their delays are collected into one map
 * shared by all groups. An exception discards the whole snapshot, including groups already read.
 */
#include "domain/proxy_group.h"

#include <simdjson.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace quorvane {

ProxyGroupItem ProxyGroupItem::fromJson(const Json &object)
{
    expectObject(object, u"proxy group member"_s);
    return {optString(object, "tag").value_or(QString()), optString(object, "type").value_or(QString())};
}

ProxyGroup ProxyGroup::fromJson(const Json &object)
{
    expectObject(object, u"proxy group"_s);
    ProxyGroup group;
    group.tag = optString(object, "tag").value_or(QString());
    group.type = optString(object, "type").value_or(QString());
    group.selectable = optBool(object, "selectable").value_or(false);
    group.selected = optString(object, "selected").value_or(QString());
    if (const Json *items = optArray(object, "items")) {
        group.items.reserve(static_cast<qsizetype>(items->size()));
        for (const Json &item : *items)
            group.items.append(ProxyGroupItem::fromJson(item));
    }
    return group;
}

// Groups are parsed by ProxyGroup::fromJson, which ignores delays; a second pass over the same
// "items" array picks those up by position.
ProxiesSnapshot parseProxiesJson(const Json &value)
{
    ProxiesSnapshot snapshot;
    if (!value.is_array())
        return snapshot;
    snapshot.groups.reserve(static_cast<qsizetype>(value.size()));
    for (const Json &element : value) {
        ProxyGroup group = ProxyGroup::fromJson(element);
        if (const Json *items = optArray(element, "items")) {
            // fromJson appends one record per array element, so position i means the same member
            // in both lists; the minimum keeps the index valid should that ever change.
            const auto count = std::min<std::size_t>(items->size(), static_cast<std::size_t>(group.items.size()));
            for (std::size_t i = 0; i < count; ++i) {
                // A member without a delay inserts nothing, so a value from an earlier group
                // stays. With "a" at 120 in one group and 80 in a later one, the map ends with 80.
                if (const auto delay = optInt((*items)[i], "delay"))
                    snapshot.delays.insert(group.items[static_cast<qsizetype>(i)].tag, *delay);
            }
        }
        snapshot.groups.append(std::move(group));
    }
    return snapshot;
}

namespace {

using Element = simdjson::dom::element;

// Signed, unsigned and floating-point values share the default branch, since the error text does
// not tell them apart.
QString typeName(const Element &value)
{
    switch (value.type()) {
    case simdjson::dom::element_type::ARRAY: return u"array"_s;
    case simdjson::dom::element_type::OBJECT: return u"object"_s;
    case simdjson::dom::element_type::STRING: return u"string"_s;
    case simdjson::dom::element_type::BOOL: return u"bool"_s;
    case simdjson::dom::element_type::NULL_VALUE: return u"null"_s;
    default: return u"number"_s;
    }
}

// The same words as the typed readers of utils/json.
[[noreturn]] void wrongType(const char *key, const char *expected, const Element &got)
{
    throw FormatException(u"Expected "_s + QLatin1StringView(expected) + u" for \""_s + QLatin1StringView(key)
        + u"\", got "_s + typeName(got));
}

// The type is tested before the conversion because simdjson's own conversion would throw its own
// error type, not FormatException. The other readers below test first for the same reason.
simdjson::dom::object expectObject(const Element &value, const QString &what)
{
    if (!value.is_object())
        throw FormatException(u"Expected "_s + what + u" to be an object, got "_s + typeName(value));
    return simdjson::dom::object(value);
}

// The members a record reads; like the generic tree, a member that occurs twice keeps its last
// value, and null counts as absent.
struct Members {
    std::optional<Element> tag, type, selectable, selected, items, delay;

    explicit Members(const simdjson::dom::object &object)
    {
        for (const auto field : object) {
            std::optional<Element> *slot = nullptr;
            if (field.key == "tag")
                slot = &tag;
            else if (field.key == "type")
                slot = &type;
            else if (field.key == "selectable")
                slot = &selectable;
            else if (field.key == "selected")
                slot = &selected;
            else if (field.key == "items")
                slot = &items;
            else if (field.key == "delay")
                slot = &delay;
            // Assigning even for null lets a later null clear an earlier value: "tag" given as "a"
            // and then as null ends up absent.
            if (slot)
                *slot = field.value.is_null() ? std::nullopt : std::optional<Element>(field.value);
        }
    }
};

QString text(const std::optional<Element> &value, const char *key)
{
    if (!value)
        return QString();
    if (!value->is_string())
        wrongType(key, "a string", *value);
    const std::string_view utf8(*value);
    // fromUtf8 copies the bytes, so the result stays valid after the parser's buffer is reused.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A number truncated to an integer, saturating like jsonToInt.
std::int64_t truncated(const Element &value)
{
    if (value.is_int64())
        return std::int64_t(value);
    // Integers that fit were returned above, so an unsigned value here exceeds the signed maximum.
    if (value.is_uint64())
        return std::numeric_limits<std::int64_t>::max();
    const double d = std::trunc(double(value));
    // As a double this constant rounds up to 2^63, so the comparison catches exactly those values
    // whose cast would overflow. In-range values lose their fraction: 12.9 gives 12 and -2.7 gives
    // -2.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

} // namespace

ProxiesSnapshot parseProxiesElement(const simdjson::dom::element &value)
{
    ProxiesSnapshot snapshot;
    if (!value.is_array())
        return snapshot;
    const simdjson::dom::array elements(value);
    // simdjson caps the size it reports for very large arrays, so it serves only to reserve space;
    // the loops decide how many records there are.
    snapshot.groups.reserve(static_cast<qsizetype>(elements.size()));
    for (const Element element : elements) {
        const Members fields(expectObject(element, u"proxy group"_s));
        ProxyGroup group;
        group.tag = text(fields.tag, "tag");
        group.type = text(fields.type, "type");
        if (fields.selectable) {
            if (!fields.selectable->is_bool())
                wrongType("selectable", "a bool", *fields.selectable);
            group.selectable = bool(*fields.selectable);
        }
        group.selected = text(fields.selected, "selected");
        if (fields.items) {
            if (!fields.items->is_array())
                wrongType("items", "an array", *fields.items);
            const simdjson::dom::array items(*fields.items);
            group.items.reserve(static_cast<qsizetype>(items.size()));
            // Members first, delays after: a bad member fails the query before any delay counts.
            std::vector<std::optional<Element>> delays;
            delays.reserve(items.size());
            for (const Element item : items) {
                const Members member(expectObject(item, u"proxy group member"_s));
                group.items.append({text(member.tag, "tag"), text(member.type, "type")});
                // Absent delays are stored too, which keeps delays[i] in step with group.items[i].
                delays.push_back(member.delay);
            }
            for (std::size_t i = 0; i < delays.size(); ++i) {
                if (!delays[i])
                    continue;
                if (!delays[i]->is_number())
                    wrongType("delay", "a number", *delays[i]);
                // The tag is looked up in group.items, so this has to happen before the group is
                // moved into the snapshot.
                snapshot.delays.insert(group.items[static_cast<qsizetype>(i)].tag, truncated(*delays[i]));
            }
        }
        snapshot.groups.append(std::move(group));
    }
    return snapshot;
}

// An empty result can mean an empty object or an answer of another kind. One bad value throws and
// discards the delays gathered so far.
ProxyDelays parseGroupDelayJson(const Json &value)
{
    ProxyDelays delays;
    if (!value.is_object())
        return delays;
    for (const auto &[key, delay] : value.items())
        delays.insert(toQString(key), jsonToInt(delay));
    return delays;
}

} // namespace quorvane
