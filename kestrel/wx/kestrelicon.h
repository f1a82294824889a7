// Kestrel's icon: a meter dial on a dark tile, drawn at any size.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>

// The icon drawn at size x size pixels, with transparent corners.
wxBitmap KestrelIconBitmap(int size);
// The window icons: 16, 24, 32, 48 and 256 pixels.
wxIconBundle KestrelIcons();
