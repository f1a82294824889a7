/*
 * Draws the program's icon with wxGraphicsContext onto a transparent square image. DrawDial paints
 * a gradient rounded tile, a half-circle scale whose last quarter has its own colour, and a needle
 * with a hub; from 24 pixels up it also adds ticks and a base line. KestrelIconBitmap renders one
 * size, and KestrelIcons gathers five sizes into a bundle for window icons. Every coordinate is a
 * fraction of the side, so one drawing serves every size.
 */
#include "kestrelicon.h"

#include <wx/brush.h>
#include <wx/graphics.h>
#include <wx/icon.h>
#include <wx/image.h>

#include <cmath>
#include <memory>

namespace {

const double kPi = 3.14159265358979323846;

// s is the side in pixels and all geometry is proportional to it; below 24 strokes get thicker and
// the ticks and base line are left out, so a 16-pixel dial stays legible.
void DrawDial(wxGraphicsContext& gc, double s) {
  // The tile.
  gc.SetPen(*wxTRANSPARENT_PEN);
  gc.SetBrush(gc.CreateLinearGradientBrush(0, 0, 0, s, wxColour(0x1c, 0x6e, 0x93), wxColour(0x0b, 0x2c, 0x40)));
  gc.DrawRoundedRectangle(0, 0, s, s, s * 0.2);

  const double cx = s * 0.5;
  // The centre sits below the middle because only the upper half circle is drawn: for s = 32, cy =
  // 20.48 and r = 10.88, so the arc's top is at 9.6.
  const double cy = s * 0.64;
  const double r = s * 0.34;
  const bool small = s < 24;
  const double stroke = small ? s * 0.11 : s * 0.075;

  // The scale: the upper half circle, its last quarter in the warning colour.
  wxGraphicsPath scale = gc.CreatePath();
  // With y pointing down, angles grow clockwise, so pi to 1.75 pi runs from the left end over the
  // top to three quarters, and the second arc ends at 2 pi, the right end.
  scale.AddArc(cx, cy, r, kPi, kPi * 1.75, true);
  gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(wxColour(0xf4, 0xf7, 0xf9)).Width(stroke).Cap(wxCAP_BUTT)));
  gc.StrokePath(scale);
  wxGraphicsPath hot = gc.CreatePath();
  hot.AddArc(cx, cy, r, kPi * 1.75, kPi * 2.0, true);
  gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(wxColour(0xff, 0x9f, 0x1c)).Width(stroke).Cap(wxCAP_BUTT)));
  gc.StrokePath(hot);

  // Ticks inside the scale.
  if (!small) {
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(wxColour(0xc9, 0xdd, 0xe8)).Width(s * 0.03)));
    // Seven ticks, k = 0..6, at pi + k pi / 6 are 30-degree steps from the left end to the right
    // end inclusive, between 0.62 r and 0.78 r, inside the scale's stroke.
    for (int k = 0; k <= 6; ++k) {
      const double a = kPi + k * kPi / 6;
      gc.StrokeLine(cx + std::cos(a) * r * 0.62, cy + std::sin(a) * r * 0.62, cx + std::cos(a) * r * 0.78,
                    cy + std::sin(a) * r * 0.78);
    }
  }

  // The needle and its hub.
  const double a = kPi * 1.68;
  gc.SetPen(
      gc.CreatePen(wxGraphicsPenInfo(wxColour(0xff, 0x5a, 0x36)).Width(small ? s * 0.1 : s * 0.06).Cap(wxCAP_ROUND)));
  // At 1.68 pi the needle stops just short of the coloured arc, which starts at 1.75 pi; its
  // length of 0.98 r keeps the round cap near the scale.
  gc.StrokeLine(cx, cy, cx + std::cos(a) * r * 0.98, cy + std::sin(a) * r * 0.98);
  gc.SetPen(*wxTRANSPARENT_PEN);
  gc.SetBrush(wxBrush(wxColour(0xf4, 0xf7, 0xf9)));
  const double hub = small ? s * 0.09 : s * 0.07;
  // The hub is drawn after the needle so that it covers the needle's root at the centre.
  gc.DrawEllipse(cx - hub, cy - hub, 2 * hub, 2 * hub);

  // The base line under the dial.
  if (!small) {
    gc.SetPen(gc.CreatePen(wxGraphicsPenInfo(wxColour(0x7f, 0xb8, 0xd4)).Width(s * 0.03).Cap(wxCAP_ROUND)));
    gc.StrokeLine(s * 0.2, s * 0.8, s * 0.8, s * 0.8);
  }
}

}  // namespace

wxBitmap KestrelIconBitmap(int size) {
  wxImage image(size, size);
  // The image starts without alpha; InitAlpha adds the channel, and the loop below zeroes it.
  image.InitAlpha();
  unsigned char* alpha = image.GetAlpha();
  // With the whole alpha at 0, every pixel the drawing does not paint stays transparent, which
  // gives the corners outside the rounded tile.
  for (int i = 0; i < size * size; ++i) alpha[i] = 0;
  {
    // The scope destroys the context before the bitmap is built from the image. If Create fails,
    // the image comes back fully transparent.
    std::unique_ptr<wxGraphicsContext> gc(wxGraphicsContext::Create(image));
    if (gc) {
      gc->SetAntialiasMode(wxANTIALIAS_DEFAULT);
      DrawDial(*gc, size);
    }
  }  // the drawing reaches the image when the context goes
  return wxBitmap(image);
}

wxIconBundle KestrelIcons() {
  wxIconBundle icons;
  // Each size is drawn separately rather than scaled, so the small sizes get their own stroke
  // widths.
  for (int size : {16, 24, 32, 48, 256}) {
    wxIcon icon;
    icon.CopyFromBitmap(KestrelIconBitmap(size));
    icons.AddIcon(icon);
  }
  return icons;
}
