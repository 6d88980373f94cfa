/*
 * Shares one GDI+ session among its users: a counter starts it on the first acquire and shuts it
 * down on the last release, unless the start failed and left the token 0.
 */
#include "tray_plugin/win32/gdiplus_session.h"

#include <windows.h>

#include <gdiplus.h>

namespace quorvane::tray {
namespace {
// Touched only on the thread of the main window's message loop.
int g_instances = 0;
ULONG_PTR g_token = 0;
} // namespace

void acquireGdiplus()
{
    if (g_instances++ != 0)
        return;
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    input.SuppressBackgroundThread = FALSE;
    input.SuppressExternalCodecs = FALSE;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok)
        g_token = token;
}

void releaseGdiplus()
{
    if (--g_instances > 0)
        return;
    if (g_token != 0) {
        Gdiplus::GdiplusShutdown(g_token);
        g_token = 0;
    }
    // A release without an acquire leaves -1 here; back at 0, the next acquire starts GDI+ again.
    g_instances = 0;
}

} // namespace quorvane::tray
