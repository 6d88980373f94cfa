#pragma once
// The "desktop_tray" channel protocol shared by both tray back-ends: names, texts and the reading of
// call arguments. Arguments are checked completely before anything changes, so a bad call never
// leaves a half-built menu behind.

#include "engine/encodable_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::tray {

inline constexpr const char *kChannelName = "desktop_tray";
inline constexpr const char *kPluginName = "DesktopTrayPlugin";

inline constexpr const char *kSetIcon = "setIcon";
inline constexpr const char *kSetToolTip = "setToolTip";
inline constexpr const char *kSetContextMenu = "setContextMenu";
inline constexpr const char *kPopUpContextMenu = "popUpContextMenu";
inline constexpr const char *kDestroy = "destroy";

inline constexpr const char *kOnMouseDown = "onTrayIconMouseDown";
inline constexpr const char *kOnMouseUp = "onTrayIconMouseUp";
inline constexpr const char *kOnRightMouseDown = "onTrayIconRightMouseDown";
inline constexpr const char *kOnRightMouseUp = "onTrayIconRightMouseUp";
inline constexpr const char *kOnMenuItemClick = "onTrayMenuItemClick";

inline constexpr const char *kIconLoadFailed = "ICON_LOAD_FAILED";
inline constexpr const char *kBadArguments = "BAD_ARGUMENTS";

std::string iconLoadFailedMessage(const std::string &path);

struct MenuItem {
    enum class Kind { normal, separator, checkbox, submenu };
    std::int32_t id = 0;
    Kind kind = Kind::normal;
    std::string label;
    bool disabled = false;
    bool checked = false; // checkbox items only
    std::vector<MenuItem> submenu; // submenu items only
};

// Reading fails with a message that names what is wrong.
struct ArgumentError {
    std::string message;
};

// The string under `key` of a map argument.
std::string readStringArgument(const engine::EncodableValue &arguments, const char *key);
// The "menu" map of a "setContextMenu" call, as items in display order.
std::vector<MenuItem> readMenuArgument(const engine::EncodableValue &arguments);
// One menu description: a map with an "items" list.
std::vector<MenuItem> readMenuDescription(const engine::EncodableValue &menu);

// The "onTrayMenuItemClick" event argument.
engine::EncodableValue menuItemClickArguments(std::int32_t id);

} // namespace quorvane::tray
