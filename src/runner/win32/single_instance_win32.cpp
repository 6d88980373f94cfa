/*
 * Both ends of handing a launch link to the instance that already runs: one side finds its window
 * and sends a tagged WM_COPYDATA message, the other checks tag, size and encoding before it takes
 * the bytes as text.
 */
#include "runner/win32/single_instance_win32.h"

namespace quorvane::runner {

HWND findRunningInstance(const wchar_t *className, const wchar_t *title)
{
    return ::FindWindowW(className, title);
}

void forwardToRunningInstance(HWND window, const std::string &link)
{
    COPYDATASTRUCT data {};
    data.dwData = kForwardedLinkTag;
    // No terminator is sent: the reader rebuilds the text from this length alone.
    data.cbData = DWORD(link.size());
    data.lpData = const_cast<char *>(link.data());
    // Bounded: a hung instance must not hang the second start too.
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &ignored);
    ::ShowWindow(window, SW_SHOWNORMAL);
    ::SetForegroundWindow(window);
}

bool allowForwardedLinksFromLowerIntegrity(HWND window)
{
    return ::ChangeWindowMessageFilterEx(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr) != FALSE;
}

std::optional<std::string> readForwardedLink(const COPYDATASTRUCT *data)
{
    if (!data || data->dwData != kForwardedLinkTag || data->cbData > kMaxForwardedLinkBytes)
        return std::nullopt;
    // An empty link is valid; it has to return here, because MultiByteToWideChar fails on a length
    // of 0.
    if (data->cbData == 0)
        return std::string();
    if (!data->lpData)
        return std::nullopt;
    std::string link(static_cast<const char *>(data->lpData), data->cbData);
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, link.data(), int(link.size()), nullptr, 0) <= 0)
        return std::nullopt;
    return link;
}

} // namespace quorvane::runner
