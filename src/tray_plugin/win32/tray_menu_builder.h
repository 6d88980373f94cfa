#pragma once
// Fills a popup menu from a menu description, replacing what it held.

#include "tray_plugin/tray_protocol.h"

#include <windows.h>

#include <vector>

namespace quorvane::tray {

void buildMenu(HMENU menu, const std::vector<MenuItem> &items);

} // namespace quorvane::tray
