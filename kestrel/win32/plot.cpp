/*
 * Draws line, band and marker plots with GDI, either into plot windows of its own class or into an
 * offscreen bitmap. A plot window keeps a pointer to the caller's PlotData in its one extra window
 * slot. SetPlotData stores that pointer and invalidates the window; each WM_PAINT then draws
 * through DrawPlot into a memory bitmap and copies it to the screen. DrawPlot fixes the plot area
 * from the font, draws the axes, grid and legend, then draws the series and level lines clipped to
 * the area.
 */
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrel {

const wchar_t kPlotClassName[] = L"KestrelPlot";

namespace {

constexpr int kMargin = 6;        // pixels between the frame and the axes' texts
constexpr int kTickLength = 3;    // pixels
constexpr int kWantedTicks = 5;   // about this many labelled ticks an axis
constexpr int kMarkerRadius = 2;  // pixels
constexpr int kLegendLine = 14;   // pixels of a legend key's line
constexpr int kLegendGap = 3;     // between a key's line and its text
constexpr int kLegendSpace = 10;  // between keys
const COLORREF kBackground = RGB(255, 255, 255);
const COLORREF kFrame = RGB(160, 160, 160);
const COLORREF kGrid = RGB(230, 230, 230);
const COLORREF kText = RGB(64, 64, 64);

// Holds the smallest and largest finite values seen; NaN and infinities never set a bound.
struct Range {
  double low = 0.0, high = 0.0;
  bool empty = true;
  void Add(double v) {
    if (!std::isfinite(v)) return;
    if (empty || v < low) low = v;
    if (empty || v > high) high = v;
    empty = false;
  }
};

// A tick step of 1, 2 or 5 times a power of ten giving about kWantedTicks ticks over the span.
double TickStep(double span) {
  // For a span of 130, rough is 26 and power is 10. Both 10 and 20 fall short of 26, so the step
  // is 50.
  const double rough = span / kWantedTicks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  // This is reached when rough exceeds five times power: a rough of 7 gives 10.
  return 10.0 * power;
}

// A step of the clock's round numbers: seconds, minutes, hours.
double TimeTickStep(double span) {
  static const double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
  for (double step : kSteps) {
    // Takes the first step whose kWantedTicks intervals cover the span. For 400 s, 60×5 = 300
    // falls short and 120×5 = 600 covers it, so the step is 120.
    if (step * kWantedTicks >= span) return step;
  }
  // Spans above 216000 s are stepped in hours like plain numbers. For 500000 s (about 138.9 h),
  // TickStep gives 50, so the step is 180000 s.
  return TickStep(span / 3600) * 3600;
}

std::wstring Number(double v, double step) {
  wchar_t text[32];
  // The decimals follow the step: 0.2 gives 1 and 0.05 gives 2. Values within half a step of zero
  // print as 0, never as -0.0.
  const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
  std::swprintf(text, 32, L"%.*f", decimals, std::fabs(v) < step / 2 ? 0.0 : v);
  return text;
}

// Maps values to pixels inside the plot area.
struct Mapping {
  RECT area;
  double xLow, xHigh, yLow, yHigh;
  int X(double x) const {
    // With no x span, every point maps to the middle. The last pixel used is right-1, because a
    // RECT's right edge is exclusive.
    const double share = xHigh > xLow ? (x - xLow) / (xHigh - xLow) : 0.5;
    return area.left + static_cast<int>(std::lround(share * (area.right - 1 - area.left)));
  }
  int Y(double y) const {
    const double share = (y - yLow) / (yHigh - yLow);
    // Pixel rows grow downward, so yLow maps to the bottom row and yHigh to the top row.
    return area.bottom - 1 - static_cast<int>(std::lround(share * (area.bottom - 1 - area.top)));
  }
};

// The x range of the data, or the one given.
Range XRange(const PlotData& data) {
  Range x;
  for (const PlotSeries& s : data.series) {
    for (double v : s.x) x.Add(v);
  }
  // A given x range replaces the data's extent even when points lie outside it; the clip in
  // DrawPlot then hides those points.
  if (data.xHigh > data.xLow) {
    x.low = data.xLow;
    x.high = data.xHigh;
  }
  return x;
}

void Text(HDC dc, int x, int y, const std::wstring& text, UINT align) {
  SetTextAlign(dc, align);
  TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
}

void DrawAxes(HDC dc, const Mapping& m, const PlotData& data, int lineHeight) {
  HPEN grid = CreatePen(PS_SOLID, 1, kGrid);
  HGDIOBJ oldPen = SelectObject(dc, grid);
  SetTextColor(dc, kText);
  const double yStep = TickStep(m.yHigh - m.yLow);
  // Grid lines start at the first multiple of the step at or above yLow: with yLow -99 and a step
  // of 20, the first line is at -80.
  for (double v = std::ceil(m.yLow / yStep) * yStep; v <= m.yHigh; v += yStep) {
    MoveToEx(dc, m.area.left, m.Y(v), nullptr);
    LineTo(dc, m.area.right, m.Y(v));
    Text(dc, m.area.left - kTickLength, m.Y(v) - lineHeight / 2, Number(v, yStep), TA_RIGHT | TA_TOP);
  }
  if (m.xHigh > m.xLow) {
    const double span = m.xHigh - m.xLow;
    const double xStep = std::max(data.xTime ? TimeTickStep(span) : TickStep(span), data.xMinStep);
    for (double v = std::ceil(m.xLow / xStep) * xStep; v <= m.xHigh; v += xStep) {
      MoveToEx(dc, m.X(v), m.area.top, nullptr);
      LineTo(dc, m.X(v), m.area.bottom + kTickLength);
      Text(dc, m.X(v), m.area.bottom + kTickLength, data.xLabel ? data.xLabel(v) : Number(v, xStep),
           TA_CENTER | TA_TOP);
    }
  }
  Text(dc, m.area.left, m.area.top - lineHeight - 1, data.yUnit, TA_LEFT | TA_TOP);
  SelectObject(dc, oldPen);
  DeleteObject(grid);
  HBRUSH frame = CreateSolidBrush(kFrame);
  FrameRect(dc, &m.area, frame);
  DeleteObject(frame);
}

// A line with more points than pixel columns is drawn as one vertical stroke per column, from
// the column's lowest to its highest value, so that a day of readings costs the same as a minute
// and no extreme disappears between pixels.
void DrawLine(HDC dc, const Mapping& m, const PlotSeries& s) {
  const size_t n = std::min(s.x.size(), s.y.size());
  if (n == 0) return;
  const int width = m.area.right - m.area.left;
  if (n <= static_cast<size_t>(2 * width)) {
    std::vector<POINT> points(n);
    for (size_t i = 0; i < n; ++i) points[i] = {m.X(s.x[i]), m.Y(s.y[i])};
    // A single point draws no visible polyline, so it also gets a marker dot.
    if (n == 1) {
      Ellipse(dc, points[0].x - kMarkerRadius, points[0].y - kMarkerRadius, points[0].x + kMarkerRadius + 1,
              points[0].y + kMarkerRadius + 1);
    }
    Polyline(dc, points.data(), static_cast<int>(n));
    return;
  }
  int column = m.X(s.x[0]);
  int low = m.Y(s.y[0]), high = low;  // pixel rows: low is the larger one
  MoveToEx(dc, column, low, nullptr);
  for (size_t i = 1; i < n; ++i) {
    const int x = m.X(s.x[i]), row = m.Y(s.y[i]);
    if (x == column) {
      low = std::max(low, row);
      high = std::min(high, row);
      continue;
    }
    // The finished column is drawn from the pen's last position down to its lowest row and then up
    // to its highest row. The first stroke also joins this column to the one before it.
    LineTo(dc, column, low);
    LineTo(dc, column, high);
    column = x;
    low = high = row;
  }
  LineTo(dc, column, low);
  LineTo(dc, column, high);
}

void DrawBand(HDC dc, const Mapping& m, const PlotSeries& s) {
  const size_t n = std::min({s.x.size(), s.y.size(), s.yHigh.size()});
  for (size_t i = 0; i < n; ++i) {
    MoveToEx(dc, m.X(s.x[i]), m.Y(s.y[i]), nullptr);
    // LineTo leaves out its end point, so the -1 makes the stroke include the yHigh row.
    LineTo(dc, m.X(s.x[i]), m.Y(s.yHigh[i]) - 1);
  }
}

void DrawMarkers(HDC dc, const Mapping& m, const PlotSeries& s) {
  const size_t n = std::min(s.x.size(), s.y.size());
  for (size_t i = 0; i < n; ++i) {
    const int x = m.X(s.x[i]), y = m.Y(s.y[i]);
    // Ellipse excludes its right and bottom edges; the +1 makes the disc 2×kMarkerRadius+1 pixels
    // wide.
    Ellipse(dc, x - kMarkerRadius, y - kMarkerRadius, x + kMarkerRadius + 1, y + kMarkerRadius + 1);
  }
}

void DrawSeries(HDC dc, const Mapping& m, const PlotSeries& s) {
  // The brush only fills the marker dots. The pen and brush are deselected before they are
  // deleted, because GDI does not delete a selected object.
  HPEN pen = CreatePen(PS_SOLID, 1, s.colour);
  HBRUSH brush = CreateSolidBrush(s.colour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  switch (s.kind) {
    case PlotSeries::Kind::kLine:
      DrawLine(dc, m, s);
      break;
    case PlotSeries::Kind::kBand:
      DrawBand(dc, m, s);
      break;
    case PlotSeries::Kind::kMarkers:
      DrawMarkers(dc, m, s);
      break;
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

void DrawLevels(HDC dc, const Mapping& m, const std::vector<PlotLevel>& levels) {
  for (const PlotLevel& level : levels) {
    HPEN pen = CreatePen(level.dashed ? PS_DASH : PS_SOLID, 1, level.colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, m.area.left, m.Y(level.y), nullptr);
    LineTo(dc, m.area.right, m.Y(level.y));
    SelectObject(dc, old);
    DeleteObject(pen);
  }
}

// Right-aligned above the plot area: a short line of each key's colour, then its text.
void DrawLegend(HDC dc, const Mapping& m, const std::vector<PlotKey>& legend, int lineHeight) {
  // Keys are laid out leftward from the right edge, so walking them in reverse keeps the first key
  // leftmost.
  int x = m.area.right;
  const int y = m.area.top - lineHeight - 1;
  for (auto key = legend.rbegin(); key != legend.rend(); ++key) {
    SIZE size = {};
    GetTextExtentPoint32W(dc, key->text.c_str(), static_cast<int>(key->text.size()), &size);
    x -= size.cx;
    SetTextColor(dc, kText);
    Text(dc, x, y, key->text, TA_LEFT | TA_TOP);
    HPEN pen = CreatePen(PS_SOLID, 2, key->colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x - kLegendLine - kLegendGap, y + lineHeight / 2, nullptr);
    LineTo(dc, x - kLegendGap, y + lineHeight / 2);
    SelectObject(dc, old);
    DeleteObject(pen);
    x -= kLegendLine + kLegendGap + kLegendSpace;
  }
}

void Paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  // Off screen first, then one copy: no flicker at the capture's rate.
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  // Uses the parent's font, so the plot's texts and the metrics in DrawPlot match the dialog.
  HGDIOBJ oldFont = SelectObject(memory, reinterpret_cast<HFONT>(SendMessageW(GetParent(window), WM_GETFONT, 0, 0)));
  // This is null until SetPlotData has stored data; the plot then stays plain white. The data is
  // read on every paint, so it must outlive the window.
  const auto* data = reinterpret_cast<const PlotData*>(GetWindowLongPtrW(window, 0));
  if (data != nullptr) {
    DrawPlot(memory, client, *data);
  } else {
    FillRect(memory, &client, reinterpret_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldFont);
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(window, &paint);
}

LRESULT CALLBACK PlotProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
    case WM_PAINT:
      Paint(window);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

void RegisterPlotClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  // A class already registered for this instance is kept, because registering it again would fail.
  if (GetClassInfoExW(instance, kPlotClassName, &windowClass)) return;
  windowClass.lpfnWndProc = PlotProc;
  // One LONG_PTR slot at offset 0 holds the PlotData pointer.
  windowClass.cbWndExtra = sizeof(LONG_PTR);
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.lpszClassName = kPlotClassName;
  RegisterClassExW(&windowClass);
}

void SetPlotData(HWND plot, const PlotData* data) {
  SetWindowLongPtrW(plot, 0, reinterpret_cast<LONG_PTR>(data));
  InvalidateRect(plot, nullptr, FALSE);
}

void DrawPlot(HDC dc, const RECT& area, const PlotData& data) {
  HBRUSH background = CreateSolidBrush(kBackground);
  FillRect(dc, &area, background);
  DeleteObject(background);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW metrics;
  GetTextMetricsW(dc, &metrics);
  const int lineHeight = metrics.tmHeight;
  SIZE labelSize = {};
  // The width of a sample label reserves the left margin for the y labels, and half of it on the
  // right for the last centred x label.
  GetTextExtentPoint32W(dc, L"-100.0", 6, &labelSize);

  const Range x = XRange(data);
  Mapping m = {{area.left + kMargin + labelSize.cx + kTickLength, area.top + kMargin + lineHeight,
                area.right - kMargin - labelSize.cx / 2, area.bottom - kMargin - lineHeight - kTickLength},
               x.low,
               x.high,
               data.yLow,
               data.yHigh};
  if (m.area.right <= m.area.left || m.area.bottom <= m.area.top) return;
  DrawAxes(dc, m, data, lineHeight);
  // With no series at all, all_of is true, so emptyText shows in that case too.
  const bool empty =
      std::all_of(data.series.begin(), data.series.end(), [](const PlotSeries& s) { return s.y.empty(); });
  if (empty && !data.emptyText.empty()) {
    SetTextColor(dc, kText);
    Text(dc, (m.area.left + m.area.right) / 2, (m.area.top + m.area.bottom - lineHeight) / 2, data.emptyText,
         TA_CENTER);
  }
  DrawLegend(dc, m, data.legend, lineHeight);
  // The saved state keeps the caller's clip unchanged afterwards, while strokes outside the y
  // range are cut at the frame.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, m.area.left, m.area.top, m.area.right, m.area.bottom);
  for (const PlotSeries& s : data.series) DrawSeries(dc, m, s);
  DrawLevels(dc, m, data.levels);
  RestoreDC(dc, saved);
}

HBITMAP RenderPlot(HWND plot, const PlotData& data, int width, int height) {
  HDC screen = GetDC(plot);
  HDC memory = CreateCompatibleDC(screen);
  // The bitmap is deselected but not deleted: the caller owns the returned HBITMAP.
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  HGDIOBJ oldFont = SelectObject(memory, reinterpret_cast<HFONT>(SendMessageW(GetParent(plot), WM_GETFONT, 0, 0)));
  const RECT area = {0, 0, width, height};
  DrawPlot(memory, area, data);
  SelectObject(memory, oldFont);
  SelectObject(memory, oldBitmap);
  DeleteDC(memory);
  ReleaseDC(plot, screen);
  return bitmap;
}

}  // namespace kestrel
