// Saving a bitmap as a PNG file with what every Windows has: GDI+ and its PNG encoder.
#pragma once

#include <windows.h>

#include <string>

namespace kestrel {

// Writes the bitmap to path as PNG; false when GDI+ could not start, has no PNG encoder or the
// file could not be written.
bool SavePng(HBITMAP bitmap, const std::wstring& path);

}  // namespace kestrel
