#pragma once
// Image files made by the Windows tray test itself.

#include <string>

namespace quorvane::test {

// A 32-bit icon file holding one size x size image.
bool writeIcoFile(const std::wstring &path, int size);
// A size x size PNG file, written by GDI+ (which must be started).
bool writePngFile(const std::wstring &path, int size);

} // namespace quorvane::test
