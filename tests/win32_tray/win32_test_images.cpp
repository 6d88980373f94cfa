/*
 * Generates an icon and a PNG of a requested size in code and writes each to a path. The icon is
 * assembled byte by byte in memory through two little-endian helpers, then written in one go
 * without GDI+. The PNG is drawn into a GDI+ bitmap and encoded by that library.
 */
#include "win32_test_images.h"

#include <windows.h>

#include <gdiplus.h>

#include <cstdint>
#include <fstream>
#include <vector>

namespace quorvane::test {
namespace {

void put16(std::vector<std::uint8_t> &out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

bool writeIcoFile(const std::wstring &path, int size)
{
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(size * size * 4);
    // Mask rows hold one bit per pixel, padded to 32 bits: size 16 gives 4 bytes, size 48 gives 8.
    const std::uint32_t maskRowBytes = static_cast<std::uint32_t>(((size + 31) / 32) * 4);
    const std::uint32_t imageBytes = 40 + pixelBytes + maskRowBytes * static_cast<std::uint32_t>(size);
    std::vector<std::uint8_t> out;
    put16(out, 0); // reserved
    put16(out, 1); // icon
    put16(out, 1); // one image
    // Width and height get one byte each; 256 is cast to 0, which the format reads as 256.
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(static_cast<std::uint8_t>(size));
    out.push_back(0); // no palette
    out.push_back(0);
    put16(out, 1); // planes
    put16(out, 32); // bits per pixel
    put32(out, imageBytes);
    // The 6-byte file header plus one 16-byte directory entry; a second entry would move the image
    // data.
    put32(out, 22); // image offset
    // BITMAPINFOHEADER: the height counts the colour image and the mask.
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(size));
    put32(out, static_cast<std::uint32_t>(size * 2));
    put16(out, 1);
    put16(out, 32);
    for (int i = 0; i < 6; ++i)
        put32(out, 0);
    // Low byte first, each pixel lands as E0 80 20 FF: blue, green, red, alpha.
    for (int i = 0; i < size * size; ++i)
        put32(out, 0xFF2080E0u); // opaque blue-ish
    // Clear mask bits leave the pixels opaque.
    out.insert(out.end(), maskRowBytes * static_cast<std::uint32_t>(size), 0);
    std::ofstream file(path.c_str(), std::ios::binary);
    file.write(reinterpret_cast<const char *>(out.data()), static_cast<std::streamsize>(out.size()));
    return file.good();
}

bool writePngFile(const std::wstring &path, int size)
{
    using namespace Gdiplus;
    using namespace Gdiplus::DllExports;
    GpBitmap *bitmap = nullptr;
    // Stride 0 with a null buffer makes GDI+ allocate the pixels itself.
    if (GdipCreateBitmapFromScan0(size, size, 0, PixelFormat32bppARGB, nullptr, &bitmap) != Ok)
        return false;
    // One-pixel checkerboard: (0,0) is green, (1,0) red.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            GdipBitmapSetPixel(bitmap, x, y, (x + y) % 2 ? 0xFFFF0000u : 0xFF00FF00u);
    // The PNG encoder's class id.
    const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    // The result is kept so the bitmap is disposed even when saving fails.
    const bool saved = GdipSaveImageToFile(bitmap, path.c_str(), &png, nullptr) == Ok;
    GdipDisposeImage(bitmap);
    return saved;
}

} // namespace quorvane::test
