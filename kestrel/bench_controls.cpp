/*
 * Holds the bench window's fixed tables (tooltips, button labels and the three save kinds) plus
 * the file box and note texts, and looks controls up in them by id. Each lookup scans its table in
 * order and takes the first entry whose id matches. ButtonLabel tries the bench buttons before the
 * calibration panel's; SaveKindOf maps a save button to its kind. SaveCsv hands CSV saves to the
 * model's writers, and the note functions turn a save's kind, path or error into status bar text.
 */
#include "bench_controls.h"

#include <iterator>

namespace kestrel {

// The 32 entries fill the declared size exactly, so no entry is left with a null text. Controls
// without a tip, such as IDC_BENCH_STATUS or IDC_BENCH_REFERENCE, simply have no entry.
const ControlTip kBenchTips[32] = {
    {IDC_BENCH_VALUE, "The latest reading of the capture (reading plus compensation), or relative to the reference"},
    {IDC_BENCH_LAST_VERDICT, "Pass/fail of the latest reading against the limits"},
    {IDC_BENCH_WINDOW_VERDICT, "Pass/fail of every reading in the time window"},
    {IDC_BENCH_SPAN, "Time window of the trend and the statistics"},
    {IDC_BENCH_RESET_PEAK, "Reset the peak-hold line"},
    {IDC_BENCH_SET_REFERENCE, "Relative reading: the window's mean becomes the reference (0 dB)"},
    {IDC_BENCH_CLEAR_REFERENCE, "Back to absolute readings in dBm"},
    {IDC_BENCH_UPPER, "Upper limit in dBm, also while a reference is set; empty: none"},
    {IDC_BENCH_LOWER, "Lower limit in dBm, also while a reference is set; empty: none"},
    {IDC_BENCH_TREND, "Trend: each reading of the capture over the time window; peak hold dashed, limits red"},
    {IDC_BENCH_STATS, "Statistics over the time window: mean averaged as power, standard deviation in dB"},
    {IDC_BENCH_SCAN_FREQUENCY, "Frequency of the scan in MHz"},
    {IDC_BENCH_SETTLE, "Settling time after each port switch, ms"},
    {IDC_BENCH_COUNT, "Readings per port"},
    {IDC_BENCH_REFERENCE_PORT, "Port the others are shown relative to (0: none)"},
    {IDC_BENCH_SCAN_START, "Scan ports 1 to the unit's port count"},
    {IDC_BENCH_SCAN_STOP, "Stop the scan where it is"},
    {IDC_BENCH_SCAN_GRID,
     "Each port's mean, minimum / maximum and value relative to the reference port, judged against the limits"},
    {IDC_BENCH_TRACE_PORT, "RF port of the traces"},
    {IDC_BENCH_TRACE_FREQUENCY, "Frequency of the traces in MHz"},
    {IDC_BENCH_TRACE_TAKE, "Take 60-sample traces one after another"},
    {IDC_BENCH_TRACE_STOP, "Stop taking traces"},
    {IDC_BENCH_TRACE_CLEAR, "Forget the traces taken (max hold and average)"},
    {IDC_BENCH_TRACE, "Latest trace (blue), max hold (orange), average over the traces (green)"},
    {IDC_BENCH_SAVE_CAPTURE, "Save every reading of the capture as CSV (pmctl's format)"},
    {IDC_BENCH_SAVE_SCAN, "Save the scan's rows as CSV"},
    {IDC_BENCH_SAVE_CHART, "Save the trend chart as a PNG picture"},
    {IDC_BENCH_PATH_LOSS, "The path loss the library added to the latest reading (its port, its frequency)"},
    {IDC_BENCH_TABLE, "The path loss table the library corrects every reading with"},
    {IDC_BENCH_TABLE_CHOOSE, "Set a path loss table (CSV) in the library"},
    {IDC_BENCH_TABLE_CLEAR, "No path loss table: readings as the unit gives them"},
    {IDC_BENCH_CALIBRATE, "Measure each path's loss with a source of known level and write a table"},
};

// The three save buttons are not listed here; their text is their SaveKind's title.
const ControlLabel kBenchButtonLabels[11] = {
    {IDC_BENCH_RESET_PEAK, "峰值复位"},
    {IDC_BENCH_SET_REFERENCE, "设为参考"},
    {IDC_BENCH_CLEAR_REFERENCE, "清除参考"},
    {IDC_BENCH_SCAN_START, "开始扫描"},
    {IDC_BENCH_SCAN_STOP, "停止扫描"},
    {IDC_BENCH_TRACE_TAKE, "开始迹线"},
    {IDC_BENCH_TRACE_STOP, "停止迹线"},
    {IDC_BENCH_TRACE_CLEAR, "清除"},
    {IDC_BENCH_TABLE_CHOOSE, "Path loss table…"},
    {IDC_BENCH_TABLE_CLEAR, "Clear"},
    {IDC_BENCH_CALIBRATE, "Calibrate…"},
};

const ControlLabel kCalibrationButtonLabels[5] = {
    {IDC_CAL_START, "Start"}, {IDC_CAL_CONTINUE, "Continue"},  {IDC_CAL_CANCEL, "Cancel"},
    {IDC_CAL_SAVE, "Save…"},  {IDC_CAL_USE, "Use this table"},
};

namespace {

// N is deduced from the array, so a table can grow without changing any count here. The first
// match wins, and nullptr means the id is absent.
template <size_t N>
const char* LabelIn(const ControlLabel (&labels)[N], int control) {
  for (const ControlLabel& label : labels) {
    if (label.control == control) return label.text;
  }
  return nullptr;
}

}  // namespace

const char* ButtonLabel(int control) {
  // Bench and calibration ids do not overlap (1111–1174 against 1185–1189), so checking the bench
  // table first decides nothing.
  if (const char* text = LabelIn(kBenchButtonLabels, control)) return text;
  const char* text = LabelIn(kCalibrationButtonLabels, control);
  // For example, IDC_CAL_SAVE (1188) misses the bench table and yields "Save…", while
  // IDC_BENCH_SAVE_CAPTURE is in neither table and yields "".
  return text != nullptr ? text : "";
}

// Entries follow the SaveTarget order and the buttons' order; SaveKindOf finds an entry by its
// second field, the button id.
const SaveKind kSaveKinds[3] = {
    {SaveTarget::kCapture, IDC_BENCH_SAVE_CAPTURE, "保存数据 CSV", "CSV (*.csv)", "*.csv", "csv", "capture.csv",
     "capture"},
    {SaveTarget::kScan, IDC_BENCH_SAVE_SCAN, "保存扫描 CSV", "CSV (*.csv)", "*.csv", "csv", "scan.csv", "scan"},
    {SaveTarget::kChart, IDC_BENCH_SAVE_CHART, "保存图表 PNG", "PNG (*.png)", "*.png", "png", "trend.png", "chart"},
};

const char kTableBoxTitle[] = "Path loss table";
const char kTableFilterName[] = "CSV (*.csv)";
const char kTableFilterPattern[] = "*.csv";
const char kTableExtension[] = "csv";
const char kTableProposedName[] = "path_loss.csv";
const char kCalibrationCaption[] = "路损校准 — path loss calibration";

const char kNoReferenceNote[] = "无读数可作参考 — no reading to take as the reference";

const SaveKind* SaveKindOf(int control) {
  for (const SaveKind& kind : kSaveKinds) {
    if (kind.control == control) return &kind;
  }
  return nullptr;
}

bool SaveCsv(BenchModel& model, SaveTarget target, const std::string& path, std::string* error) {
  switch (target) {
    case SaveTarget::kCapture:
      return model.SaveCaptureCsv(path, error);
    case SaveTarget::kScan:
      return model.SaveScanCsv(path, error);
    // kChart reaches this case. It writes through error, so callers must pass a non-null error
    // even for the chart.
    default:
      *error = "the chart is a picture, not a CSV";
      return false;
  }
}

std::string SaveFailedNote(const std::string& error) { return "保存失败 — " + error; }

std::string SaveRefusedNote(const BenchModel& model, const SaveKind& kind) {
  // Only a scan save can be refused, and only before any scan exists. A capture save is never
  // refused here, even with nothing captured.
  return kind.target == SaveTarget::kScan && !model.hasScan() ? "尚无扫描 — no scan taken" : "";
}

std::string SavedNote(const SaveKind& kind, const std::string& path) {
  // For example, the capture kind saved to a.csv gives "已保存 — capture saved: a.csv".
  return std::string("已保存 — ") + kind.what + " saved: " + path;
}

}  // namespace kestrel
