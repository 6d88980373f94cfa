/*
 * Reads the values a tray call carries into plain strings and MenuItem trees, and builds the click
 * event's argument and the icon error text. Required values go through require, which checks for a
 * map and a present key; the typed helpers then check the value's type. A failed check throws
 * ArgumentError from any depth, so callers get a complete result or none. Menus recurse:
 * readMenuDescription calls readItem per entry, which calls it back for a submenu.
 */
#include "tray_plugin/tray_protocol.h"

#include <limits>

namespace quorvane::tray {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

[[noreturn]] void fail(std::string message)
{
    throw ArgumentError {std::move(message)};
}

// `where` names the checked value in the message: a call without a menu fails with: arguments has
// no "menu".
const EncodableValue &require(const EncodableValue &map, const char *key, const std::string &where)
{
    if (!map.is<EncodableMap>())
        fail(where + " is not a map");
    const EncodableValue *value = map.find(key);
    if (!value)
        fail(where + " has no \"" + key + "\"");
    return *value;
}

std::string requireString(const EncodableValue &map, const char *key, const std::string &where)
{
    const auto *text = require(map, key, where).getIf<std::string>();
    if (!text)
        fail(where + ": \"" + key + "\" is not a string");
    return *text;
}

bool requireBool(const EncodableValue &map, const char *key, const std::string &where)
{
    const auto *flag = require(map, key, where).getIf<bool>();
    if (!flag)
        fail(where + ": \"" + key + "\" is not a bool");
    return *flag;
}

std::int32_t requireInt32(const EncodableValue &map, const char *key, const std::string &where)
{
    const EncodableValue &value = require(map, key, where);
    if (const auto *small = value.getIf<std::int32_t>())
        return *small;
    // A 64-bit integer is taken when its value fits a command id.
    if (const auto *large = value.getIf<std::int64_t>()) {
        // 2147483647 is accepted as either integer type; 2147483648 fits only the 64-bit one and
        // fails.
        if (*large >= std::numeric_limits<std::int32_t>::min() && *large <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(*large);
    }
    fail(where + ": \"" + key + "\" is not a 32-bit integer");
}

MenuItem readItem(const EncodableValue &element, const std::string &where)
{
    MenuItem item;
    // These four are read whatever the type, so even a separator needs an id, a label and a
    // disabled flag.
    item.id = requireInt32(element, "id", where);
    const std::string type = requireString(element, "type", where);
    item.label = requireString(element, "label", where);
    item.disabled = requireBool(element, "disabled", where);
    // A type not listed here, such as "normal", keeps the default kind and gives an ordinary item
    // instead of an error.
    if (type == "separator") {
        item.kind = MenuItem::Kind::separator;
    } else if (type == "checkbox") {
        item.kind = MenuItem::Kind::checkbox;
        // Optional, unlike the fields above: a missing or non-bool value means unchecked.
        const EncodableValue *checked = element.find("checked");
        item.checked = checked && checked->is<bool>() && *checked->getIf<bool>();
    } else if (type == "submenu") {
        item.kind = MenuItem::Kind::submenu;
        const EncodableValue &submenu = require(element, "submenu", where);
        item.submenu = readMenuDescription(submenu);
    }
    return item;
}

} // namespace

std::string iconLoadFailedMessage(const std::string &path)
{
    return "Failed to load tray icon from: " + path;
}

std::string readStringArgument(const EncodableValue &arguments, const char *key)
{
    return requireString(arguments, key, "arguments");
}

std::vector<MenuItem> readMenuArgument(const EncodableValue &arguments)
{
    return readMenuDescription(require(arguments, "menu", "arguments"));
}

std::vector<MenuItem> readMenuDescription(const EncodableValue &menu)
{
    const auto *items = require(menu, "items", "menu").getIf<EncodableList>();
    if (!items)
        fail("menu: \"items\" is not a list");
    std::vector<MenuItem> result;
    result.reserve(items->size());
    // Nested menus count from 0 again: a bad entry in a submenu is reported by its place there,
    // without the parent's.
    for (std::size_t i = 0; i < items->size(); ++i)
        result.push_back(readItem((*items)[i], "menu item " + std::to_string(i)));
    return result;
}

EncodableValue menuItemClickArguments(std::int32_t id)
{
    return EncodableMap {{"id", id}};
}

} // namespace quorvane::tray
