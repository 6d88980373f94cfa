/*
 * Picks a decoder by the path's extension and returns an HICON in the system's small-icon metrics.
 * LoadImageW scales .ico files by itself; any other image goes through the flat GDI+ API, where
 * the decoded bitmap is drawn onto a second one of the target size and that one is converted. The
 * flat API has no destructors, so each GDI+ handle is released by hand on the way out.
 */
#include "tray_plugin/win32/tray_icon_loader.h"

#include <gdiplus.h>

#include <cwctype>

namespace quorvane::tray {
namespace {

HICON loadScaledWithGdiplus(const std::wstring &path, int width, int height)
{
    using namespace Gdiplus;
    using namespace Gdiplus::DllExports;
    GpBitmap *source = nullptr;
    if (GdipCreateBitmapFromFile(path.c_str(), &source) != Ok || !source)
        return nullptr;
    HICON icon = nullptr;
    GpBitmap *target = nullptr;
    // Stride 0 with a null buffer makes GDI+ allocate the pixels itself; the alpha channel keeps
    // transparent areas for the icon.
    if (GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppARGB, nullptr, &target) == Ok && target) {
        GpGraphics *graphics = nullptr;
        if (GdipGetImageGraphicsContext(target, &graphics) == Ok && graphics) {
            GdipSetInterpolationMode(graphics, InterpolationModeHighQualityBicubic);
            GdipSetSmoothingMode(graphics, SmoothingModeHighQuality);
            GdipSetPixelOffsetMode(graphics, PixelOffsetModeHighQuality);
            const bool drawn = GdipDrawImageRectI(graphics, source, 0, 0, width, height) == Ok;
            GdipDeleteGraphics(graphics);
            if (drawn && GdipCreateHICONFromBitmap(target, &icon) != Ok)
                icon = nullptr;
        }
        GdipDisposeImage(target);
    }
    GdipDisposeImage(source);
    return icon;
}

} // namespace

std::wstring trayIconExtension(std::wstring_view path)
{
    const std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring_view::npos)
        return {};
    // "icons/Logo.PNG" gives "png"; a path ending in a dot gives an empty string.
    std::wstring extension(path.substr(dot + 1));
    for (auto &c : extension)
        c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    return extension;
}

HICON loadTrayIcon(const std::wstring &path)
{
    const int width = GetSystemMetrics(SM_CXSMICON);
    const int height = GetSystemMetrics(SM_CYSMICON);
    if (trayIconExtension(path) == L"ico")
        return static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, width, height, LR_LOADFROMFILE));
    return loadScaledWithGdiplus(path, width, height);
}

} // namespace quorvane::tray
