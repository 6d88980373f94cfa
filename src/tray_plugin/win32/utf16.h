#pragma once
// UTF-8 (the channel's strings) to UTF-16 (the Win32 calls).

#include <string>
#include <string_view>

namespace quorvane::tray {

std::wstring utf8ToUtf16(std::string_view text);

} // namespace quorvane::tray
