#pragma once
// One running program per user on Windows: the main window, found by its class and title, is the
// running instance. A second start sends it the launch link (WM_COPYDATA), restores and raises it,
// and ends with exit code 1.

#include <windows.h>

#include <optional>
#include <string>

namespace quorvane::runner {

// Marks our WM_COPYDATA messages among others a window may receive.
inline constexpr ULONG_PTR kForwardedLinkTag = 0x51564C4B; // "QVLK"
// A launch link is a URI, not a document.
inline constexpr DWORD kMaxForwardedLinkBytes = 64 * 1024;

// The running instance's main window, or null.
HWND findRunningInstance(const wchar_t *className, const wchar_t *title);

// Sends `link` (UTF-8, may be empty) to `window`, then restores and raises it.
void forwardToRunningInstance(HWND window, const std::string &link);

// Lets a start at a lower integrity level (a normal start while this one runs elevated) reach
// `window` with WM_COPYDATA; User Interface Privilege Isolation drops it otherwise. False when the
// system refused.
bool allowForwardedLinksFromLowerIntegrity(HWND window);

// The link of a WM_COPYDATA message sent by forwardToRunningInstance; nothing for other data,
// a size over the bound, or bytes that are not UTF-8.
std::optional<std::string> readForwardedLink(const COPYDATASTRUCT *data);

} // namespace quorvane::runner
