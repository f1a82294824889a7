// The bench window's drawings with the toolkit's 2-D drawing, into any device context (the
// window's, or a bitmap's for the PNG): the trend, the scan grid and the trace, each as the bench
// view (bench_view.h) says.
#pragma once

#include <wx/dc.h>
#include <wx/gdicmn.h>

#include "bench_model.h"

namespace kestrel_wx {

// The trend over the model's window: each column the extremes of its readings (in red where
// outside the limits), the peak-hold line, the limit lines, the axes labelled in dBm or dB.
void DrawTrend(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model);
// The latest trace, its max-hold and its average over the traces taken.
void DrawTrace(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model);
// A cell per port of the scan, coloured by its verdict.
void DrawScanGrid(wxDC& dc, const wxRect& area, const kestrel::BenchModel& model);

}  // namespace kestrel_wx
