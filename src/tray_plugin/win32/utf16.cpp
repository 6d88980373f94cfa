/*
 * Converts with two MultiByteToWideChar calls, one to measure and one to fill.
 */
#include "tray_plugin/win32/utf16.h"

#include <windows.h>

namespace quorvane::tray {

std::wstring utf8ToUtf16(std::string_view text)
{
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    // The input length was passed explicitly, so this count includes no terminator.
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

} // namespace quorvane::tray
