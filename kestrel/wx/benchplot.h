// The bench window's drawings with the toolkit's 2-D drawing, into any device context (the
// window's, or a bitmap's for the PNG): the trend, the scan grid and the trace.
#pragma once

#include <wx/dc.h>
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <vector>

#include "bench_model.h"

namespace kestrel_wx {

// The trend over the model's window: each column the extremes of its readings (in red where
// outside the limits), the peak-hold line, the limit lines, the axes labelled in dBm or dB.
void DrawTrend(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model);
// The latest trace, its max-hold and its average over the traces taken.
void DrawTrace(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model);
// A cell per port of the scan: mean, minimum, maximum, relative to the reference port.
void DrawScanGrid(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model);

// What the scan grid's cell of a port says, one line each (for the tests and the tooltip).
wxString ScanCellText(const kestrel::BenchModel& model, int port);

// A level with two decimals and a sign when relative ("-20.00", "+0.50").
wxString Level(double value, bool relative);

}  // namespace kestrel_wx
