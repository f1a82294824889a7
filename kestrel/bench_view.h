// What the bench window shows, decided once for both front ends: the model's state turned into
// texts, colours, axis ranges and enabled buttons, and the operator's entries read and checked.
// The windows (wx/benchwnd.*, win32/benchwnd.*) only draw what this says and hand the entries'
// texts back; no toolkit here.
//
// The settled rules:
// - a relative level carries its sign ("+0.50 dB"), an absolute one does not;
// - the limits are always absolute, in dBm: setting a reference changes how levels are shown,
//   never what a limit means or how a reading is judged;
// - a standard deviation needs two readings ("--" below that);
// - a failed reading is shown with the user's words for the library's text, never the text;
// - one axis rule for every plot: at least 1 dB, a tenth of the span free above and below, and
//   an empty plot spans the unit's measuring range.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench_controls.h"
#include "bench_model.h"
#include "calibration_model.h"

namespace kestrel {

struct Rgb {
  uint8_t r, g, b;
};

// A pass/fail light: off without limits or readings, green, red for a reading outside a limit,
// orange for a reading that failed.
enum class Light { kOff, kPass, kOutside, kFailed };
Rgb LightColour(Light light);
bool LightTextWhite(Light light);

struct LightView {
  std::string text;  // "末次: 通过"
  Light light = Light::kOff;
};

struct StatRow {
  std::string name;
  std::string value;
};

// The value, the lights and the statistics: one snapshot of the model (BenchView).
struct ReadingView {
  std::string value;      // "-20.00 dBm", "+0.50 dB", "-- 设备已断开", "--"
  std::string reference;  // "绝对值 (dBm)" or "相对读数, 参考 -20.00 dBm"
  std::string pathLoss;   // beside the value: "+3.00 dB path loss", "" without a table in use
  std::string table;      // "路损表: cal.csv", "路损表: none", "路损表: refused: <the library's text>"
  LightView last;
  LightView window;
  std::vector<StatRow> stats;
};
ReadingView ShowReadings(const BenchView& view);

// The time window's choices, in TrendWindow's order: "1 分钟", "10 分钟", "1 小时", "全部".
extern const char* const kWindowNames[4];
// The time window of kWindowNames' entry index chosen in a list; an index of no entry (a list's
// "none chosen") leaves the model's as it is.
void ChooseWindow(BenchModel& model, long index);

// "状态: 正常 (OK)": the library's state in the user's words.
std::string StatusLine(const BenchModel& model);
// A note on the job that runs: "扫描中 端口 3/16 — scanning"; "" when none.
std::string JobNote(const BenchModel& model);

// The status bar's parts: the library's state, a note on the latest action (else on the job that
// runs), the unit and the library.
enum StatusPart { kStatusState, kStatusNote, kStatusIdentity, kStatusParts };
std::array<std::string, kStatusParts> StatusParts(const BenchModel& model, const std::string& note);

// A failed reading in the user's words, Chinese first ("设备已断开", "读数失败: no unit open").
std::string FailureWords(const std::string& libraryText);

// ---- Plots ----

struct AxisRange {
  double low = 0;
  double high = 0;
};
// The level axis for data from low to high (any: there are data), in dBm or dB (relative).
AxisRange FitAxis(double low, double high, bool any, bool relative);

// One pixel column of the trend: the extremes of its readings, in the unit shown.
struct TrendColumn {
  double t = 0;  // seconds since the capture began, the column's middle
  bool hasLevel = false;
  double low = 0, high = 0;
  bool above = false, below = false;  // reaching past a limit
  size_t failures = 0;
};

struct TrendView {
  std::string unit;            // "dBm" or "dB"
  double tLow = 0, tHigh = 0;  // the time shown, seconds since the capture began
  bool wholeCapture = true;    // the capture is shorter than the window: it fills the plot
  std::string startLabel;      // the left end's label: "开始" or "-1 分钟"
  std::vector<TrendColumn> columns;
  bool hasUpper = false, hasLower = false, hasPeak = false;
  double upper = 0, lower = 0, peak = 0;  // in the unit shown
  AxisRange axis;
};
TrendView ShowTrend(const BenchModel& model, size_t columns);

// A time on the trend's axis, seconds since the capture began: "1:05", "1:00:00".
std::string ElapsedText(double seconds);

// What the trend draws in a column, in drawing order: a mark at the axis for a column with
// failed readings, then the column's readings from lowest to highest, joined to the previous
// column's middle so that they read as a line, in the level's colour within the limits and the
// outside colour beyond them.
struct TrendStroke {
  size_t column = 0;
  bool failureMark = false;  // a short mark standing on the axis; from and to unused
  double from = 0, to = 0;   // in the unit shown, from <= to
  Rgb colour{};
};
std::vector<TrendStroke> TrendStrokes(const TrendView& trend);

// Where a plot that draws each column as one stroke from its low to its high marks the columns
// beyond the limits: at the extreme that reaches past one (the high above the upper, the low
// below the lower), in the column's order.
struct TrendMark {
  double t = 0, level = 0;  // seconds since the capture began; in the unit shown
};
std::vector<TrendMark> OutsideMarks(const TrendView& trend);

struct TraceView {
  bool any = false;
  AxisRange axis;       // dBm
  std::string summary;  // "端口 2，2100 MHz，迹线 5 条，峰值 -20.00 dBm"
};
TraceView ShowTrace(const BenchModel& model);

// The trace plot's curves, back to front: max hold, average, the latest; none before a trace.
struct TraceCurve {
  measure::TraceSamples samples;  // dBm
  Rgb colour;
};
std::vector<TraceCurve> TraceCurves(const BenchModel& model);

// The plots' legends: a name and its colour.
struct LegendKey {
  const char* text;
  Rgb colour;
};
extern const LegendKey kTrendLegend[3];  // 读数, 峰值保持, 限值
extern const LegendKey kTraceLegend[3];  // 最新, 最大保持, 平均
// The colours of what the plots draw.
extern const Rgb kLevelColour, kOutsideColour, kPeakColour, kLimitColour, kAverageColour;

// ---- The scan grid ----

// A port's cell: judged against the limits like the readings are.
enum class CellState { kWaiting, kActive, kMeasured, kPass, kOutside, kFailed };
Rgb CellColour(CellState state);
// "颜色: 绿 通过, 红 超限, 橙 失败, 蓝 已测 (无限值), 黄 测量中, 灰 未测"
extern const char kScanLegend[];

struct ScanCell {
  int port = 0;
  std::string title;  // "端口 3" or "端口 1 (参考)"
  std::string mean, min, max, sigma, count, relative, verdict;
  std::string loss;  // the path loss at the scan's frequency, "+3.10 dB"; "" without one
  CellState state = CellState::kWaiting;
  // The cell as lines: the title with the verdict ("端口 3: 低于下限"), then "-30.00 dBm",
  // "min / max" and "+0.00 dB", or what kept it from a level; last the path loss ("路损 +3.10
  // dB") while a table is in use.
  std::string Text() const;
};
// A cell per port: the scan's ports, or the unit's before any scan.
std::vector<ScanCell> ShowScan(const BenchModel& model);
// The scan as a list's rows, a port a row: none before any scan (a list's rows are results,
// where a grid's cells also show the ports waiting).
std::vector<ScanCell> ShowScanRows(const BenchModel& model);
// A list row's columns, in this order, and its texts.
enum ScanColumn {
  kPortColumn,
  kMeanColumn,
  kMinColumn,
  kMaxColumn,
  kSigmaColumn,
  kCountColumn,
  kRelativeColumn,
  kVerdictColumn,
  kLossColumn,
  kScanColumnCount
};
std::array<std::string, kScanColumnCount> ScanRowTexts(const ScanCell& cell);

// ---- Buttons and entries ----

struct ButtonStates {
  bool scanStart = false, scanStop = false, traceStart = false, traceStop = false, saveScan = false;
};
ButtonStates ShowButtons(const BenchModel& model);

// The start and stop buttons of the scan and the traces as a table: each button, whether it is
// enabled, and its counterpart (the one that takes the focus when it turns off).
struct JobButton {
  int control;
  bool enabled;
  int counterpart;
};
std::array<JobButton, 4> JobButtons(const BenchModel& model);

// The limits' unit as the window says it beside their boxes.
extern const char kLimitsNote[];

// The limit boxes' texts read: empty is no limit; a text that is no number leaves that limit off
// too, so that typing "-" on the way to "-20" never judges against half a limit.
struct LimitsEntry {
  measure::Limits limits;
  std::string message;  // "" when both boxes read (or are empty)
};
LimitsEntry ReadLimits(const std::string& upper, const std::string& lower);

// An entry that failed its check: which one (its index in the texts given) and why.
struct EntryError {
  int entry = -1;  // -1: all read
  std::string message;
  bool ok() const { return entry < 0; }
};

// The scan's entries: frequency (MHz), settling (ms), readings per port, reference port (0: none).
struct ScanEntries {
  std::string frequency, settle, count, referencePort;
};
EntryError ReadScan(const BenchModel& model, const ScanEntries& texts, measure::ScanPlan* plan);
// The trace's entries: port, frequency (MHz).
EntryError ReadTrace(const BenchModel& model, const std::string& port, const std::string& frequency, int* portOut,
                     int* freqMHz);

// The entries' controls, in the order ReadScan and ReadTrace take them (an EntryError's entry
// indexes these), and the entries read from a window through the text of each control.
extern const int kScanEntryControls[4];
extern const int kTraceEntryControls[2];
using ControlText = std::function<std::string(int control)>;
EntryError ReadScanEntries(const BenchModel& model, const ControlText& text, measure::ScanPlan* plan);
EntryError ReadTraceEntries(const BenchModel& model, const ControlText& text, int* port, int* freqMHz);

// The buttons whose work is one step of the model (the peak reset, the reference taken or
// dropped, a job stopped, the traces forgotten): does it for control and says whether control is
// one of them. Only taking the reference can fail: note then says why, and is emptied when it
// worked; the other buttons leave it alone.
bool RunButton(BenchModel& model, int control, std::string* note);
// The limit boxes' texts read (ReadLimits) into the model; note says what did not read, "" when
// both did.
void ApplyLimits(BenchModel& model, const ControlText& text, std::string* note);

// ---- The calibration panel ----

// The calibration's entries: source level (dBm), frequencies ("2402,2480" MHz), ports ("1,2,5-8"),
// readings per port and frequency; and whether a source is on every path.
struct CalibrationEntries {
  std::string sourceLevel, frequencies, ports, count;
  bool allConnected = false;
};
EntryError ReadCalibration(const BenchModel& model, const CalibrationEntries& texts, pmclient::CalibrationPlan* plan);
// The entries' controls, in the order ReadCalibration takes them.
extern const int kCalibrationEntryControls[4];
// The entries' starting texts: a source of 0 dBm, the scan's default frequency, every port of the
// unit, the scan's default count.
CalibrationEntries DefaultCalibrationEntries(const BenchModel& model);
// Read from a window (allConnected: its checkbox).
EntryError ReadCalibrationEntries(const BenchModel& model, const ControlText& text, bool allConnected,
                                  pmclient::CalibrationPlan* plan);

struct CalibrationView {
  std::string prompt;    // "Connect the source to port 3, then press Continue", or ""
  std::string progress;  // how far the run is, how it ended
  bool start = false, proceed = false, cancel = false, save = false;  // the buttons enabled
};
CalibrationView ShowCalibration(const BenchModel& bench, const CalibrationModel& calibration);
// The panel's buttons as a table: each one and whether it is enabled.
struct PanelButton {
  int control;
  bool enabled;
};
std::array<PanelButton, 5> CalibrationButtons(const CalibrationView& view);
// The panel's note once the table was saved to path: "已保存 — path loss table saved: " and the path.
std::string TableSavedNote(const std::string& path);

// The entries' starting values.
constexpr int kDefaultSettleMs = 100;
constexpr int kDefaultCount = 5;
constexpr int kDefaultReferencePort = 1;
// The scan's and the traces' frequency and the traces' port, where no entry of the main dialog
// gives them (the Win32 window starts them at the dialog's frequency and port).
constexpr int kDefaultFrequencyMHz = 2442;
constexpr int kDefaultTracePort = 1;
constexpr int kMaxSettleMs = 60000;
constexpr int kCalibrationSettleMs = 100;  // after the source is moved or the frequency changed
constexpr int kMaxCount = 10000;

// A level with two decimals; relative ones with their sign ("-20.00", "+0.50").
std::string Level(double value, bool relative);

}  // namespace kestrel
