#include "benchplot.h"

#include <wx/dcgraph.h>
#include <wx/pen.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace kestrel_wx {

namespace {

// Room for the axis labels around a plot, in pixels.
constexpr int kLeftMargin = 56;
constexpr int kRightMargin = 10;
constexpr int kTopMargin = 10;
constexpr int kBottomMargin = 22;
constexpr int kYTicks = 5;
constexpr double kMinimumSpanDb = 1.0;  // a steady level still gets an axis of 1 dB
constexpr double kPaddingShare = 0.1;   // of the span, above and below the data
constexpr int kGridColumns = 4;
constexpr int kCellPadding = 4;

const wxColour kBackground(255, 255, 255);
const wxColour kGridLine(225, 225, 225);
const wxColour kAxisText(80, 80, 80);
const wxColour kLevel(30, 90, 200);
const wxColour kOutside(220, 40, 40);
const wxColour kPeak(240, 140, 0);
const wxColour kLimit(200, 0, 0);
const wxColour kFailure(220, 40, 40);
const wxColour kAverage(0, 150, 70);
const wxColour kCellDone(220, 245, 220);
const wxColour kCellActive(255, 245, 190);
const wxColour kCellWaiting(235, 235, 235);
const wxColour kCellFailed(250, 215, 215);
const wxColour kCellReference(200, 220, 250);

// A vertical scale from levels to pixels.
struct Scale {
  double low = -1, high = 0;
  wxRect plot;

  void Include(double value) {
    low = std::min(low, value);
    high = std::max(high, value);
  }
  void Finish() {
    if (high - low < kMinimumSpanDb) {
      const double middle = (high + low) / 2;
      low = middle - kMinimumSpanDb / 2;
      high = middle + kMinimumSpanDb / 2;
    }
    const double pad = (high - low) * kPaddingShare;
    low -= pad;
    high += pad;
  }
  int Y(double value) const {
    const double share = (value - low) / (high - low);
    return plot.GetBottom() - static_cast<int>(std::lround(share * (plot.GetHeight() - 1)));
  }
};

wxRect PlotArea(const wxRect& area) {
  return wxRect(area.x + kLeftMargin, area.y + kTopMargin, std::max(1, area.width - kLeftMargin - kRightMargin),
                std::max(1, area.height - kTopMargin - kBottomMargin));
}

void DrawAxes(wxDC& dc, const Scale& scale, const wxString& unit, const wxString& left, const wxString& right) {
  const wxRect& plot = scale.plot;
  dc.SetFont(wxFontInfo(8));
  dc.SetTextForeground(kAxisText);
  for (int i = 0; i <= kYTicks; ++i) {
    const double value = scale.low + (scale.high - scale.low) * i / kYTicks;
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
  dc.SetPen(wxPen(kAxisText));
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(plot);
}

void HorizontalLine(wxDC& dc, const Scale& scale, double value, const wxColour& colour, wxPenStyle style) {
  const int y = scale.Y(value);
  if (y < scale.plot.GetTop() || y > scale.plot.GetBottom()) return;
  dc.SetPen(wxPen(colour, 1, style));
  dc.DrawLine(scale.plot.GetLeft(), y, scale.plot.GetRight(), y);
}

wxString WindowText(kestrel::TrendWindow window) {
  switch (window) {
    case kestrel::TrendWindow::kOneMinute:
      return wxString::FromUTF8("-1 分钟");
    case kestrel::TrendWindow::kTenMinutes:
      return wxString::FromUTF8("-10 分钟");
    case kestrel::TrendWindow::kOneHour:
      return wxString::FromUTF8("-1 小时");
    case kestrel::TrendWindow::kAll:
      break;
  }
  return wxString::FromUTF8("开始");
}

// Coloured names in a row at the plot's top right.
void Legend(wxDC& dc, const wxRect& plot, std::initializer_list<std::pair<wxString, wxColour>> entries) {
  dc.SetFont(wxFontInfo(8));
  int x = plot.GetRight() - 4;
  for (auto it = std::rbegin(entries); it != std::rend(entries); ++it) {
    x -= dc.GetTextExtent(it->first).x;
    dc.SetTextForeground(it->second);
    dc.DrawText(it->first, x, plot.GetTop() + 2);
    x -= 8;
  }
}

void Clear(wxDC& dc, const wxRect& area) {
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(kBackground));
  dc.DrawRectangle(area);
}

}  // namespace

wxString Level(double value, bool relative) {
  wxString text = wxString::FromCDouble(value, 2);
  // A mean on power of equal levels may come out a hair below them: -0.00 is shown as 0.00.
  if (text == "-0.00") text = "0.00";
  return relative && !text.StartsWith("-") ? "+" + text : text;
}

void DrawTrend(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model) {
  Clear(dc, area);
  Scale scale;
  scale.plot = PlotArea(area);
  const bool relative = model.reference().set;
  const wxString unit = relative ? "dB" : "dBm";
  const auto& series = model.series();
  // A capture shorter than the window fills the plot, rather than a sliver at its right edge.
  double span = kestrel::WindowSeconds(model.window());
  const bool whole = series.empty() || span <= 0 || series.latest().t - series.firstTime() < span;
  if (whole) span = 0;
  const std::vector<measure::EnvelopePoint> points = series.Envelope(span, static_cast<size_t>(scale.plot.width));
  bool any = false;
  for (const measure::EnvelopePoint& point : points) {
    if (!point.hasLevel) continue;
    if (!any) scale.low = scale.high = model.Shown(point.min);
    scale.Include(model.Shown(point.min));
    scale.Include(model.Shown(point.max));
    any = true;
  }
  const measure::Limits& limits = model.limits();
  if (any) {
    if (series.hasPeak()) scale.Include(model.Shown(series.peak()));
    if (limits.hasUpper) scale.Include(limits.upper);
    if (limits.hasLower) scale.Include(limits.lower);
  }
  scale.Finish();
  DrawAxes(dc, scale, unit, whole ? wxString::FromUTF8("开始") : WindowText(model.window()),
           wxString::FromUTF8("现在"));
  bool joined = false;  // the previous column had a level: this one's line starts at its middle
  double previous = 0;
  for (size_t c = 0; c < points.size(); ++c) {
    const measure::EnvelopePoint& point = points[c];
    const int x = scale.plot.GetLeft() + static_cast<int>(c);
    if (point.failures > 0) {
      dc.SetPen(wxPen(kFailure));
      dc.DrawLine(x, scale.plot.GetBottom() - 4, x, scale.plot.GetBottom());
    }
    if (!point.hasLevel) {
      joined = false;
      continue;
    }
    // The column from its lowest to its highest reading, joined to the previous column's
    // middle so that the readings read as a line; red beyond a limit.
    double low = model.Shown(point.min), high = model.Shown(point.max);
    const double middle = (low + high) / 2;
    if (joined) {
      low = std::min(low, previous);
      high = std::max(high, previous);
    }
    joined = true;
    previous = middle;
    const double upper = limits.hasUpper ? limits.upper : high, lower = limits.hasLower ? limits.lower : low;
    const auto segment = [&](double from, double to, const wxColour& colour) {
      if (to < from) return;
      dc.SetPen(wxPen(colour, 1));
      dc.DrawLine(x, scale.Y(to), x, scale.Y(from) + 1);
    };
    segment(std::max(low, lower), std::min(high, upper), kLevel);
    if (high > upper) segment(std::max(low, upper), high, kOutside);
    if (low < lower) segment(low, std::min(high, lower), kOutside);
  }
  if (any && series.hasPeak()) HorizontalLine(dc, scale, model.Shown(series.peak()), kPeak, wxPENSTYLE_SHORT_DASH);
  Legend(dc, scale.plot,
         {{wxString::FromUTF8("读数"), kLevel},
          {wxString::FromUTF8("峰值保持"), kPeak},
          {wxString::FromUTF8("限值"), kLimit}});
  if (limits.hasUpper) HorizontalLine(dc, scale, limits.upper, kLimit, wxPENSTYLE_SOLID);
  if (limits.hasLower) HorizontalLine(dc, scale, limits.lower, kLimit, wxPENSTYLE_SOLID);
}

void DrawTrace(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model) {
  Clear(dc, area);
  Scale scale;
  scale.plot = PlotArea(area);
  const measure::TraceAccumulator& traces = model.traces();
  const bool any = traces.traces() > 0;
  const measure::TraceSamples average = traces.Average();
  if (any) {
    scale.low = scale.high = traces.latest()[0];
    for (size_t k = 0; k < measure::kTraceSamples; ++k) {
      scale.Include(traces.latest()[k]);
      scale.Include(traces.maxHold()[k]);
      scale.Include(average[k]);
    }
  }
  scale.Finish();
  DrawAxes(dc, scale, "dBm", "0", wxString::Format("%zu", measure::kTraceSamples - 1));
  if (!any) return;
  const auto curve = [&](const measure::TraceSamples& samples, const wxColour& colour) {
    std::vector<wxPoint> line;
    for (size_t k = 0; k < measure::kTraceSamples; ++k) {
      const int x = scale.plot.GetLeft() + static_cast<int>(k * (scale.plot.width - 1) / (measure::kTraceSamples - 1));
      line.emplace_back(x, scale.Y(samples[k]));
    }
    dc.SetPen(wxPen(colour, 2));
    dc.DrawLines(static_cast<int>(line.size()), line.data());
  };
  curve(traces.maxHold(), kPeak);
  curve(average, kAverage);
  curve(traces.latest(), kLevel);
  Legend(dc, scale.plot,
         {{wxString::FromUTF8("最新"), kLevel},
          {wxString::FromUTF8("最大保持"), kPeak},
          {wxString::FromUTF8("平均"), kAverage}});
}

wxString ScanCellText(const kestrel::BenchModel& model, int port) {
  if (!model.hasScan()) return wxString::Format(wxString::FromUTF8("端口 %d"), port);
  for (const measure::ScanRow& row : model.ScanRows()) {
    if (row.port != port) continue;
    wxString text = wxString::Format(wxString::FromUTF8("端口 %d"), port);
    if (port == model.scanPlan().referencePort) text += wxString::FromUTF8(" (参考)");
    const measure::Stats& s = row.stats;
    if (row.switchFailed) return text + wxString::FromUTF8("\n切换失败");
    if (!s.HasLevel()) return text + (row.reached && s.count > 0 ? wxString::FromUTF8("\n无读数") : wxString("\n--"));
    text += "\n" + Level(s.meanDbm, false) + " dBm";
    text += "\n" + Level(s.min, false) + " / " + Level(s.max, false);
    if (row.hasRelative) text += "\n" + Level(row.relativeDb, true) + " dB";
    return text;
  }
  return wxString::Format(wxString::FromUTF8("端口 %d"), port);
}

void DrawScanGrid(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model) {
  Clear(dc, area);
  const int ports = model.hasScan() ? static_cast<int>(model.scanPlan().ports.size()) : model.portCount();
  if (ports <= 0) return;
  const int rows = (ports + kGridColumns - 1) / kGridColumns;
  const int width = area.width / kGridColumns, height = area.height / rows;
  const std::vector<measure::ScanRow> scan = model.ScanRows();
  const size_t active = model.scanPortIndex();
  const bool running = model.job() == kestrel::Job::kScan;
  dc.SetFont(wxFontInfo(8));
  for (int i = 0; i < ports; ++i) {
    const int port = model.hasScan() ? model.scanPlan().ports[i] : i + 1;
    const wxRect cell(area.x + (i % kGridColumns) * width, area.y + (i / kGridColumns) * height, width - 2, height - 2);
    wxColour colour = kCellWaiting;
    if (!scan.empty()) {
      const measure::ScanRow& row = scan[i];
      if (running && static_cast<size_t>(i) == active) {
        colour = kCellActive;
      } else if (row.switchFailed || (row.reached && !row.stats.HasLevel() && row.stats.count > 0)) {
        colour = kCellFailed;
      } else if (row.stats.HasLevel()) {
        colour = port == model.scanPlan().referencePort ? kCellReference : kCellDone;
      }
    }
    dc.SetPen(wxPen(kGridLine));
    dc.SetBrush(wxBrush(colour));
    dc.DrawRectangle(cell);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(ScanCellText(model, port), cell.x + kCellPadding, cell.y + kCellPadding);
  }
}

}  // namespace kestrel_wx
