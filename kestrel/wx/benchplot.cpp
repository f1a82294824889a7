/*
 * Draws the bench window's trend, trace and scan grid into any wxDC, each from what bench_view.h
 * makes of the model. The trend and the trace share a Scale: ScaleIn places a plot rectangle
 * inside fixed margins of the area, and Scale::Y maps a level to a pixel row. DrawAxes draws the
 * grid, tick labels and frame, and the strokes, curves and level lines go on top. Every drawing
 * first clears its whole area, so each call paints the complete picture.
 */
#include "benchplot.h"

#include <wx/dcgraph.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "bench_view.h"

namespace kestrel_wx {

namespace {

// Room for the axis labels around a plot, in pixels.
constexpr int kLeftMargin = 56;
constexpr int kRightMargin = 10;
constexpr int kTopMargin = 10;
constexpr int kBottomMargin = 22;
// Five intervals give six labelled grid lines, from the axis' low to its high.
constexpr int kYTicks = 5;
// Scan cells per row; the number of rows follows from the number of cells.
constexpr int kGridColumns = 4;
constexpr int kCellPadding = 4;
constexpr int kFailureMark = 4;  // pixels of a column's failure mark above the axis

const wxColour kBackground(255, 255, 255);
const wxColour kGridLine(225, 225, 225);
const wxColour kAxisText(80, 80, 80);

wxColour Colour(const kestrel::Rgb& rgb) { return wxColour(rgb.r, rgb.g, rgb.b); }
wxString Utf8(const std::string& text) { return wxString::FromUTF8(text.c_str()); }

// A vertical scale from levels to pixels.
struct Scale {
  kestrel::AxisRange axis;
  wxRect plot;

  int Y(double value) const {
    // The share runs from 0 at the axis' low to 1 at its high, and rows count up from the plot's
    // bottom. For an axis from -60 to -20 and a plot 101 pixels high, -40 gives a share of 0.5 and
    // lands 50 rows above the bottom. Levels outside the axis land outside the plot.
    const double share = (value - axis.low) / (axis.high - axis.low);
    return plot.GetBottom() - static_cast<int>(std::lround(share * (plot.GetHeight() - 1)));
  }
};

Scale ScaleIn(const wxRect& area, const kestrel::AxisRange& axis) {
  // Width and height are kept at least 1, so a very small area still gives a usable rectangle.
  return {axis, wxRect(area.x + kLeftMargin, area.y + kTopMargin, std::max(1, area.width - kLeftMargin - kRightMargin),
                       std::max(1, area.height - kTopMargin - kBottomMargin))};
}

void DrawAxes(wxDC& dc, const Scale& scale, const wxString& unit, const wxString& left, const wxString& right) {
  const wxRect& plot = scale.plot;
  dc.SetFont(wxFontInfo(8));
  dc.SetTextForeground(kAxisText);
  // The lines run from low at the bottom to high at the top, each labelled with one decimal and
  // centred on its line to the left of the plot.
  for (int i = 0; i <= kYTicks; ++i) {
    const double value = scale.axis.low + (scale.axis.high - scale.axis.low) * i / kYTicks;
    const int y = scale.Y(value);
    dc.SetPen(wxPen(kGridLine));
    dc.DrawLine(plot.GetLeft(), y, plot.GetRight(), y);
    const wxString text = wxString::FromCDouble(value, 1);
    const wxSize size = dc.GetTextExtent(text);
    dc.DrawText(text, plot.GetLeft() - size.x - 4, y - size.y / 2);
  }
  dc.DrawText(unit, plot.GetLeft() - kLeftMargin + 2, plot.GetTop() - kTopMargin);
  dc.DrawText(left, plot.GetLeft(), plot.GetBottom() + 4);
  const wxSize size = dc.GetTextExtent(right);
  dc.DrawText(right, plot.GetRight() - size.x, plot.GetBottom() + 4);
  // The frame is drawn after the grid lines, so their ends do not cover its edges.
  dc.SetPen(wxPen(kAxisText));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(plot);
}

void HorizontalLine(wxDC& dc, const Scale& scale, double value, const kestrel::Rgb& colour, wxPenStyle style) {
  const int y = scale.Y(value);
  // A level outside the shown axis draws nothing, rather than a line outside the frame.
  if (y < scale.plot.GetTop() || y > scale.plot.GetBottom()) return;
  dc.SetPen(wxPen(Colour(colour), 1, style));
  dc.DrawLine(scale.plot.GetLeft(), y, scale.plot.GetRight(), y);
}

// Coloured names in a row at the plot's top right.
void Legend(wxDC& dc, const wxRect& plot, const kestrel::LegendKey (&keys)[3]) {
  dc.SetFont(wxFontInfo(8));
  int x = plot.GetRight() - 4;
  // Walks the keys from last to first, moving x left by each name's width plus an 8-pixel gap. The
  // row thus reads in the keys' own order and ends 4 pixels inside the plot's right edge.
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it) {
    const wxString text = wxString::FromUTF8(it->text);
    x -= dc.GetTextExtent(text).x;
    dc.SetTextForeground(Colour(it->colour));
    dc.DrawText(text, x, plot.GetTop() + 2);
    x -= 8;
  }
}

void Clear(wxDC& dc, const wxRect& area) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(kBackground));
  dc.DrawRectangle(area);
}

}  // namespace

void DrawTrend(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model) {
  Clear(dc, area);
  // This first ScaleIn, with an empty axis, only measures the plot's width, so the trend view gets
  // one column per pixel; the second ScaleIn uses the axis the view chose.
  const kestrel::TrendView trend = kestrel::ShowTrend(model, static_cast<size_t>(ScaleIn(area, {}).plot.width));
  const Scale scale = ScaleIn(area, trend.axis);
  DrawAxes(dc, scale, trend.unit, Utf8(trend.startLabel), wxString::FromUTF8("现在"));
  for (const kestrel::TrendStroke& stroke : kestrel::TrendStrokes(trend)) {
    const int x = scale.plot.GetLeft() + static_cast<int>(stroke.column);
    dc.SetPen(wxPen(Colour(stroke.colour), 1));
    // A failure mark is a short tick standing on the axis. Otherwise the stroke joins its two
    // levels, and the +1 takes in the end pixel that DrawLine leaves out, so equal levels still
    // give a dot.
    if (stroke.failureMark) {
      dc.DrawLine(x, scale.plot.GetBottom() - kFailureMark, x, scale.plot.GetBottom());
    } else {
      dc.DrawLine(x, scale.Y(stroke.to), x, scale.Y(stroke.from) + 1);
    }
  }
  // The peak line goes under the legend and the limit lines over it.
  if (trend.hasPeak) HorizontalLine(dc, scale, trend.peak, kestrel::kPeakColour, wxPENSTYLE_SHORT_DASH);
  Legend(dc, scale.plot, kestrel::kTrendLegend);
  if (trend.hasUpper) HorizontalLine(dc, scale, trend.upper, kestrel::kLimitColour, wxPENSTYLE_SOLID);
  if (trend.hasLower) HorizontalLine(dc, scale, trend.lower, kestrel::kLimitColour, wxPENSTYLE_SOLID);
}

void DrawTrace(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model) {
  Clear(dc, area);
  const kestrel::TraceView trace = kestrel::ShowTrace(model);
  const Scale scale = ScaleIn(area, trace.axis);
  DrawAxes(dc, scale, "dBm", "0", wxString::Format("%zu", measure::kTraceSamples - 1));
  if (!trace.any) return;
  for (const kestrel::TraceCurve& curve : kestrel::TraceCurves(model)) {
    std::vector<wxPoint> line;
    for (size_t k = 0; k < measure::kTraceSamples; ++k) {
      // Sample k sits at k/(kTraceSamples - 1) of the width, so the first and last samples fall on
      // the plot's edges. Multiplying before dividing keeps the integer result exact enough.
      const int x = scale.plot.GetLeft() + static_cast<int>(k * (scale.plot.width - 1) / (measure::kTraceSamples - 1));
      line.emplace_back(x, scale.Y(curve.samples[k]));
    }
    dc.SetPen(wxPen(Colour(curve.colour), 2));
    dc.DrawLines(static_cast<int>(line.size()), line.data());
  }
  Legend(dc, scale.plot, kestrel::kTraceLegend);
}

void DrawScanGrid(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model) {
  Clear(dc, area);
  const std::vector<kestrel::ScanCell> cells = kestrel::ShowScan(model);
  // With no cells the area stays blank; this return also keeps rows from being zero in the
  // division below.
  if (cells.empty()) return;
  const int count = static_cast<int>(cells.size());
  // Rows round up: 9 cells in 4 columns take 3 rows.
  const int rows = (count + kGridColumns - 1) / kGridColumns;
  const int width = area.width / kGridColumns, height = area.height / rows;
  dc.SetFont(wxFontInfo(8));
  for (int i = 0; i < count; ++i) {
    // Cells fill row by row, each 2 pixels smaller than its slot, which leaves a gap between
    // neighbours.
    const wxRect cell(area.x + (i % kGridColumns) * width, area.y + (i / kGridColumns) * height, width - 2, height - 2);
    dc.SetPen(wxPen(kGridLine));
    dc.SetBrush(wxBrush(Colour(kestrel::CellColour(cells[i].state))));
    dc.DrawRectangle(cell);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(Utf8(cells[i].Text()), cell.x + kCellPadding, cell.y + kCellPadding);
  }
}

}  // namespace kestrel_wx
