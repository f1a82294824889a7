// A plot of a few series against a numeric x axis, drawn with GDI: the bench window's trend and
// trace. The window class draws off screen and copies the picture in one step, so a plot that is
// redrawn at the capture's rate does not flicker; the same drawing renders into a bitmap for a
// saved picture.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace kestrel {

struct PlotSeries {
  enum class Kind {
    kLine,     // y joined point to point
    kBand,     // a filled band from y to yHigh per x: the envelope of older readings
    kMarkers,  // a dot per point: readings to pick out, such as those outside the limits
  };
  Kind kind = Kind::kLine;
  COLORREF colour = RGB(0, 0, 0);
  std::vector<double> x, y;
  std::vector<double> yHigh;  // kBand only
};

// A level across the whole plot: a limit, the peak hold.
struct PlotLevel {
  double y;
  COLORREF colour;
  bool dashed;
};

// A name and its colour in the legend above the plot's top right corner.
struct PlotKey {
  std::wstring text;
  COLORREF colour;
};

struct PlotData {
  std::wstring yUnit;  // drawn above the level axis: "dBm" or "dB"
  std::vector<PlotKey> legend;
  std::vector<PlotSeries> series;
  std::vector<PlotLevel> levels;
  // The x range to show; when xLow == xHigh, the range of the data.
  double xLow = 0.0, xHigh = 0.0;
  // The level axis, as the bench view fits it (kestrel::FitAxis).
  double yLow = -1.0, yHigh = 1.0;
  // The smallest step between ticks on the x axis (0: any), for axes that count whole units.
  double xMinStep = 0;
  // x is a time in seconds: ticks fall on whole seconds, minutes and hours (5 s, 15 min, ...).
  bool xTime = false;
  // A tick's text on the x axis; plain numbers when empty.
  std::function<std::wstring(double)> xLabel;
  std::wstring emptyText;  // shown over the axes when there is nothing to draw
};

// Registers the "KestrelPlot" window class once; a dialog template names it as a custom control.
void RegisterPlotClass(HINSTANCE instance);
extern const wchar_t kPlotClassName[];

// Gives a plot window its data (kept by the caller, which must outlive the window) and redraws.
void SetPlotData(HWND plot, const PlotData* data);

// Draws the data into a rectangle of a device context, with the font selected in it.
void DrawPlot(HDC dc, const RECT& area, const PlotData& data);

// A bitmap of the plot at a size, for a saved picture; the caller deletes it.
HBITMAP RenderPlot(HWND plot, const PlotData& data, int width, int height);

}  // namespace kestrel
