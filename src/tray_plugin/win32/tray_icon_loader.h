#pragma once
// Loads the tray icon image at the small-icon size: ".ico" files through the icon loader, every
// other format decoded by GDI+ and scaled with high-quality bicubic interpolation.

#include <windows.h>

#include <string>
#include <string_view>

namespace quorvane::tray {

// The text after the last "." of the whole path, lower-cased; empty without a ".".
std::wstring trayIconExtension(std::wstring_view path);

// The icon, owned by the caller (DestroyIcon), or null when the file cannot be loaded.
// GDI+ must be started for formats other than ".ico".
HICON loadTrayIcon(const std::wstring &path);

} // namespace quorvane::tray
