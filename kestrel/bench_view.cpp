/*
 * Turns the bench model's state into what the window shows, and reads the window's entries back
 * into plans and settings. The front end takes a BenchView snapshot from the model, passes it to
 * ShowReadings, and calls ShowTrend, ShowTrace, ShowScan and ShowButtons on the model itself;
 * these functions only read. The entry readers (ReadScan, ReadTrace, ReadCalibration and their
 * control-reading wrappers) check fields in a fixed order and return an EntryError holding the
 * index of the first bad field and its message; they write the plan only when every field passes.
 * Only ChooseWindow, ApplyLimits and RunButton change the model.
 */
#include "bench_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "csv.h"
#include "envelope.h"
#include "library_texts.h"
#include "numbers.h"

namespace kestrel {

namespace {

// Levels are shown with two decimals; Level's check for "-0.00" matches only this width.
constexpr int kLevelDecimals = 2;
constexpr double kMinimumSpanDb = 1.0;  // a steady level still gets an axis of 1 dB
constexpr double kHeadroomShare = 0.1;  // of the span, free above and below the data
// Half the span of an empty axis while a reference is set, so the axis runs from -1 to +1 dB.
constexpr double kEmptyRelativeDb = 1.0;
// Shown wherever there is no value yet; VerdictWord also returns it for kNone.
const char kNoValue[] = "--";

const Rgb kLightOff = {200, 200, 200};
const Rgb kLightPass = {60, 170, 60};
const Rgb kLightOutside = {210, 40, 40};
const Rgb kLightFailed = {230, 120, 0};

// The unit follows the view: dB while a reference is set, dBm otherwise.
std::string Unit(bool relative) { return relative ? " dB" : " dBm"; }

// A level in dBm as the view shows it: relative to the reference while one is set.
std::string Shown(const BenchView& view, double dbm) {
  return Level(view.Shown(dbm), view.relative()) + Unit(view.relative());
}

// kNone and any other value fall out of the switch and show as kNoValue.
std::string VerdictWord(measure::Verdict verdict) {
  switch (verdict) {
    case measure::Verdict::kPass:
      return "通过";
    case measure::Verdict::kAbove:
      return "超上限";
    case measure::Verdict::kBelow:
      return "低于下限";
    case measure::Verdict::kNone:
      break;
  }
  return kNoValue;
}

// kAbove and kBelow share one light; only the text tells them apart.
Light LightOf(measure::Verdict verdict) {
  if (verdict == measure::Verdict::kNone) return Light::kOff;
  return verdict == measure::Verdict::kPass ? Light::kPass : Light::kOutside;
}

// A failed latest pass shows the failed light whatever its verdict. Before any reading the verdict
// is kNone, so the light stays off.
LightView LastLight(const BenchView& view) {
  if (view.hasReading && !view.lastMeasured) return {"末次: 失败", Light::kFailed};
  return {"末次: " + VerdictWord(view.lastVerdict), LightOf(view.lastVerdict)};
}

// Failed readings counted by what they mean to the user: two library texts of one meaning are
// one row.
void AddFailureRows(const measure::Stats& stats, std::vector<StatRow>* rows) {
  // Two parallel vectors hold the rows and their counts. Rows keep the order in which each meaning
  // first appears. For example, two library texts with the same words and counts 2 and 3 become
  // one row showing 5. The two leading spaces indent these rows under the failure total.
  std::vector<StatRow> failures;
  std::vector<size_t> counts;
  for (const measure::FailureCount& failure : stats.failuresByText) {
    const std::string words = "  " + FailureWords(failure.text);
    const auto same = std::find_if(failures.begin(), failures.end(), [&](const StatRow& r) { return r.name == words; });
    if (same == failures.end()) {
      failures.push_back({words, ""});
      counts.push_back(failure.count);
    } else {
      counts[static_cast<size_t>(same - failures.begin())] += failure.count;
    }
  }
  for (size_t i = 0; i < failures.size(); ++i) rows->push_back({failures[i].name, std::to_string(counts[i])});
}

// The level rows show kNoValue while the window has no level. Min, max, mean and peak are shown
// relative while a reference is set. Sigma is a spread, so it is always shown in plain dB without
// a sign.
std::vector<StatRow> StatRows(const BenchView& view) {
  const measure::Stats& stats = view.window;
  const auto level = [&](double dbm) { return stats.HasLevel() ? Shown(view, dbm) : kNoValue; };
  std::vector<StatRow> rows = {
      {"最小", level(stats.min)},
      {"最大", level(stats.max)},
      {"平均", level(stats.meanDbm)},
      // A standard deviation needs two readings.
      {"标准差", stats.successes() > 1 ? Level(stats.sigmaDb, false) + " dB" : kNoValue},
      {"峰值保持", view.hasPeak ? Shown(view, view.peakDbm) : kNoValue},
      {"读数", std::to_string(stats.count)},
      {"失败", std::to_string(stats.failures)},
  };
  AddFailureRows(stats, &rows);
  // The counts of readings past a limit are shown only while some limit is set.
  if (view.limits.Any()) {
    rows.push_back({"超上限", std::to_string(stats.above)});
    rows.push_back({"低于下限", std::to_string(stats.below)});
  }
  return rows;
}

// kAll, and any value the switch does not list, label the left edge "开始", the start of the
// capture.
std::string WindowLabel(TrendWindow window) {
  switch (window) {
    case TrendWindow::kOneMinute:
      return "-1 分钟";
    case TrendWindow::kTenMinutes:
      return "-10 分钟";
    case TrendWindow::kOneHour:
      return "-1 小时";
    case TrendWindow::kAll:
      break;
  }
  return "开始";
}

// A port's readings against the limits: outside when any of them was.
measure::Verdict JudgePort(const measure::Stats& stats, const measure::Limits& limits) {
  if (!limits.Any()) return measure::Verdict::kNone;
  if (limits.Judge(stats.max) == measure::Verdict::kAbove) return measure::Verdict::kAbove;
  if (limits.Judge(stats.min) == measure::Verdict::kBelow) return measure::Verdict::kBelow;
  return measure::Verdict::kPass;
}

// A cell's state is chosen in this order: measured levels first, then a switch failure, then the
// first failure text. A port being read at the moment becomes kActive last, overriding all of
// these. The loss line is filled from the model whenever it knows a loss for the port, with or
// without a level.
ScanCell CellOf(const measure::ScanRow& row, const BenchModel& model, bool active) {
  ScanCell cell;
  cell.port = row.port;
  cell.title = "端口 " + std::to_string(row.port);
  // Scan plans list ports from 1, so a reference port of 0 marks no cell.
  if (row.port == model.scanPlan().referencePort) cell.title += " (参考)";
  const measure::Stats& s = row.stats;
  // The count reads successes over attempts, and only for ports the scan has reached.
  if (row.reached) cell.count = std::to_string(s.successes()) + "/" + std::to_string(s.count);
  if (row.hasRelative) cell.relative = Level(row.relativeDb, true);
  if (s.HasLevel()) {
    cell.mean = Level(s.meanDbm, false);
    cell.min = Level(s.min, false);
    cell.max = Level(s.max, false);
    if (s.successes() > 1) cell.sigma = Level(s.sigmaDb, false);
    const measure::Verdict verdict = JudgePort(s, model.limits());
    cell.verdict = verdict == measure::Verdict::kNone ? "" : VerdictWord(verdict);
    cell.state = verdict == measure::Verdict::kNone   ? CellState::kMeasured
                 : verdict == measure::Verdict::kPass ? CellState::kPass
                                                      : CellState::kOutside;
  } else if (row.switchFailed) {
    cell.mean = "切换失败: " + FailureWords(row.switchFailure);
    cell.state = CellState::kFailed;
  } else if (!s.failuresByText.empty()) {
    cell.mean = "失败: " + FailureWords(s.failuresByText.front().text);
    cell.state = CellState::kFailed;
  }
  double loss = 0;
  if (model.ScanLoss(row.port, &loss)) cell.loss = Level(loss, true) + " dB";
  if (active) cell.state = CellState::kActive;
  return cell;
}

}  // namespace

// Colours shared by the trend and trace plots and by the legends that name them.
const Rgb kLevelColour = {30, 90, 200};
const Rgb kOutsideColour = {220, 40, 40};
const Rgb kPeakColour = {240, 140, 0};
const Rgb kLimitColour = {200, 0, 0};
const Rgb kAverageColour = {0, 150, 70};
const LegendKey kTrendLegend[3] = {{"读数", kLevelColour}, {"峰值保持", kPeakColour}, {"限值", kLimitColour}};
const LegendKey kTraceLegend[3] = {{"最新", kLevelColour}, {"最大保持", kPeakColour}, {"平均", kAverageColour}};

// Listed in the order of TrendWindow's enumerators; ChooseWindow casts a list index straight to
// the enum.
const char* const kWindowNames[4] = {"1 分钟", "10 分钟", "1 小时", "全部"};

// An index outside the list, such as -1 for no selection, leaves the window as it was.
void ChooseWindow(BenchModel& model, long index) {
  if (index >= 0 && static_cast<size_t>(index) < std::size(kWindowNames)) {
    model.SetWindow(static_cast<TrendWindow>(index));
  }
}

const char kScanLegend[] = "颜色: 绿 通过, 红 超限, 橙 失败, 蓝 已测 (无限值), 黄 测量中, 灰 未测";
const char kLimitsNote[] = "dBm, 绝对值 (空: 不限)";

// For example, -3.456 becomes "-3.46", and 1.5 shown relative becomes "+1.50". A relative zero
// becomes "+0.00" because a zero has no minus sign to block the plus.
std::string Level(double value, bool relative) {
  std::string text = measure::Decimal(value, kLevelDecimals);
  // A mean on power of equal levels may come out a hair below them: -0.00 is shown as 0.00.
  if (text == "-0.00") text = "0.00";
  return relative && text[0] != '-' ? "+" + text : text;
}

Rgb LightColour(Light light) {
  switch (light) {
    case Light::kPass:
      return kLightPass;
    case Light::kOutside:
      return kLightOutside;
    case Light::kFailed:
      return kLightFailed;
    case Light::kOff:
      break;
  }
  return kLightOff;
}

// Every light but the off one takes white text.
bool LightTextWhite(Light light) { return light != Light::kOff; }

namespace {

// The table the library has set, for the line above the value.
std::string TableText(const BenchView& view) {
  std::string text = "路损表: ";
  switch (view.table.state) {
    case pmclient::TableState::kInUse:
      return text + view.table.file;
    case pmclient::TableState::kRefused:
      return text + "refused: " + (view.tableRefusal.empty() ? view.table.file : view.tableRefusal);
    case pmclient::TableState::kNone:
      break;
  }
  return text + "none";
}

}  // namespace

// A failure is worded in one of three ways: a fixed phrase when the library gave no text, the
// explained text for an unusable path loss table, and otherwise the Chinese wording the status
// description gives for that text.
std::string FailureWords(const std::string& libraryText) {
  const pmclient::Condition condition = pmclient::Classify(libraryText);
  if (condition == pmclient::Condition::kNoText) return "读数失败 (无文本)";
  // A path loss table's failure names the file and the units: its text says what to fix.
  if (condition == pmclient::Condition::kPathLossUnusable) return "读数失败: " + pmclient::Explained(libraryText);
  return measure::DescribeStatus({true, true, libraryText, -1}).chinese;
}

// The value box shows the level of a measured pass, "--" with the failure's words after a failed
// pass, and a bare "--" before any pass. The path loss line appears only beside a measured level.
ReadingView ShowReadings(const BenchView& view) {
  ReadingView shown;
  shown.value = kNoValue;
  if (view.lastMeasured) {
    shown.value = Shown(view, view.lastDbm);
  } else if (view.hasReading) {
    shown.value = std::string(kNoValue) + " " + FailureWords(view.lastFailure);
  }
  shown.reference =
      view.relative() ? "相对读数, 参考 " + Level(view.reference.dbm, false) + " dBm" : std::string("绝对值 (dBm)");
  if (view.lastMeasured && view.hasLoss) shown.pathLoss = Level(view.lossDb, true) + " dB path loss";
  shown.table = TableText(view);
  shown.last = LastLight(view);
  shown.window = {"窗口: " + VerdictWord(view.windowVerdict), LightOf(view.windowVerdict)};
  shown.stats = StatRows(view);
  return shown;
}

// The status is shown in both its Chinese and English wordings.
std::string StatusLine(const BenchModel& model) {
  const measure::Status status = model.CurrentStatus();
  return "状态: " + status.chinese + " (" + status.english + ")";
}

// The port index counts from 0, so it is shown one-based: index 2 of a 16-port plan reads "3/16".
// Idle gives an empty note.
std::string JobNote(const BenchModel& model) {
  if (model.job() == Job::kScan) {
    return "扫描中 端口 " + std::to_string(model.scanPortIndex() + 1) + "/" +
           std::to_string(model.scanPlan().ports.size()) + " — scanning";
  }
  if (model.job() == Job::kCalibration) return "校准中 — calibrating";
  return model.job() == Job::kTrace ? "采集迹线中 — taking traces" : "";
}

// ---- Plots ----------------------------------------------------------------------------------

std::array<std::string, kStatusParts> StatusParts(const BenchModel& model, const std::string& note) {
  return {StatusLine(model), note.empty() ? JobNote(model) : note, model.IdentityText()};
}

// For example, low -20.3 and high -20.1 span only 0.2 dB. That is widened about the middle, -20.2,
// to -20.7 and -19.7, and then 10% headroom of the 1 dB span gives an axis from -20.8 to -19.6.
// With no data the axis is centred on 0.
AxisRange FitAxis(double low, double high, bool any, bool relative) {
  // Nothing to show yet: the range the unit measures in (a few dB about the reference).
  if (!any) {
    const double half = relative ? kEmptyRelativeDb : pmclient::kReadingLimitDbm;
    return {-half, half};
  }
  if (high - low < kMinimumSpanDb) {
    const double middle = (high + low) / 2;
    low = middle - kMinimumSpanDb / 2;
    high = middle + kMinimumSpanDb / 2;
  }
  const double headroom = (high - low) * kHeadroomShare;
  return {low - headroom, high + headroom};
}

// The time range is worked out like this. With a 60 s window, a capture from 0 to 25 s is whole
// and spans 0 to 25. Once the latest reading is at 100 s, the plot spans 40 to 100. A window of 0
// means all of the capture, so it always counts as whole.
TrendView ShowTrend(const BenchModel& model, size_t columns) {
  TrendView trend;
  const bool relative = model.reference().set;
  trend.unit = relative ? "dB" : "dBm";
  const measure::Series& series = model.series();
  const double window = WindowSeconds(model.window());
  const double last = series.empty() ? 0 : series.latest().t;
  const double first = series.empty() ? 0 : series.firstTime();
  // A capture shorter than the window fills the plot, rather than a sliver at its right edge.
  trend.wholeCapture = window <= 0 || last - first < window;
  const double span = trend.wholeCapture ? last - first : window;
  trend.tLow = last - span;
  trend.tHigh = last;
  trend.startLabel = trend.wholeCapture ? "开始" : WindowLabel(model.window());
  const measure::Limits& limits = model.limits();
  double low = 0, high = 0;
  bool any = false;
  const auto include = [&](double v) {
    low = any ? std::min(low, v) : v;
    high = any ? std::max(high, v) : v;
    any = true;
  };
  for (const measure::EnvelopePoint& point :
       series.Envelope(trend.wholeCapture ? 0 : span, std::max<size_t>(1, columns))) {
    TrendColumn column;
    column.t = (point.t0 + point.t1) / 2;
    column.failures = point.failures;
    column.hasLevel = point.hasLevel;
    if (point.hasLevel) {
      column.low = model.Shown(point.min);
      column.high = model.Shown(point.max);
      // Limits are in dBm, so columns are judged on the raw dBm envelope, not on the shown values.
      column.above = limits.hasUpper && point.max > limits.upper;
      column.below = limits.hasLower && point.min < limits.lower;
      include(column.low);
      include(column.high);
    }
    trend.columns.push_back(column);
  }
  // This records whether any reading set the range, before the peak and limits can widen it.
  const bool levels = any;
  trend.hasPeak = series.hasPeak();
  trend.peak = model.Shown(series.peak());
  trend.hasUpper = limits.hasUpper;
  trend.upper = model.Shown(limits.upper);
  trend.hasLower = limits.hasLower;
  trend.lower = model.Shown(limits.lower);
  // The peak and the limits count only beside readings: alone, they would fix a 1 dB axis
  // about a limit.
  if (levels && trend.hasPeak) include(trend.peak);
  if (levels && trend.hasUpper) include(trend.upper);
  if (levels && trend.hasLower) include(trend.lower);
  trend.axis = FitAxis(low, high, any, relative);
  return trend;
}

// Rounded to whole seconds. For example, 3725 s becomes "1:02:05" and 125 s becomes "2:05".
std::string ElapsedText(double seconds) {
  constexpr long long kMinute = 60, kHour = 3600;
  const long long whole = std::llround(seconds);
  char text[32];
  if (whole >= kHour) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / kHour, whole / kMinute % kMinute, whole % kMinute);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / kMinute, whole % kMinute);
  }
  return text;
}

// A column past both limits gives two marks: one at its high end and one at its low end.
std::vector<TrendMark> OutsideMarks(const TrendView& trend) {
  std::vector<TrendMark> marks;
  for (const TrendColumn& column : trend.columns) {
    if (!column.hasLevel) continue;
    if (column.above) marks.push_back({column.t, column.high});
    if (column.below) marks.push_back({column.t, column.low});
  }
  return marks;
}

// Each column gets a vertical run, extended to the previous column's middle so the line stays
// joined. The run is split into a part within the limits in the level colour and parts past a
// limit in the outside colour. A column with failures also gets a marker stroke, its second field
// set to true. For example, with an upper limit of -10, no lower limit, and a column from -12 to
// -8, the level part runs from -12 to -10 and the outside part from -10 to -8.
std::vector<TrendStroke> TrendStrokes(const TrendView& trend) {
  std::vector<TrendStroke> strokes;
  bool joined = false;  // the previous column had a level: this one's run starts at its middle
  double previous = 0;
  for (size_t c = 0; c < trend.columns.size(); ++c) {
    const TrendColumn& column = trend.columns[c];
    if (column.failures > 0) strokes.push_back({c, true, 0, 0, kOutsideColour});
    if (!column.hasLevel) {
      // A column without a level breaks the line, so the next column starts a fresh run.
      joined = false;
      continue;
    }
    double low = column.low, high = column.high;
    const double middle = (low + high) / 2;
    if (joined) {
      low = std::min(low, previous);
      high = std::max(high, previous);
    }
    joined = true;
    previous = middle;
    // A missing limit becomes the run's own end, so no outside part is made on that side.
    const double upper = trend.hasUpper ? trend.upper : high, lower = trend.hasLower ? trend.lower : low;
    const auto run = [&](double from, double to, const Rgb& colour) {
      // An empty range is skipped. For example, a column wholly above the upper limit gets no
      // level part.
      if (to >= from) strokes.push_back({c, false, from, to, colour});
    };
    run(std::max(low, lower), std::min(high, upper), kLevelColour);
    if (high > upper) run(std::max(low, upper), high, kOutsideColour);
    if (low < lower) run(low, std::min(high, lower), kOutsideColour);
  }
  return strokes;
}

// No curves before the first trace. Otherwise max hold, average and latest are listed with the
// latest last.
std::vector<TraceCurve> TraceCurves(const BenchModel& model) {
  const measure::TraceAccumulator& traces = model.traces();
  if (traces.traces() == 0) return {};
  return {{traces.maxHold(), kPeakColour}, {traces.Average(), kAverageColour}, {traces.latest(), kLevelColour}};
}

// The axis covers all three curves, seeded from the latest trace's first sample. The peak in the
// summary is taken from the latest trace only.
TraceView ShowTrace(const BenchModel& model) {
  TraceView trace;
  const measure::TraceAccumulator& traces = model.traces();
  trace.any = traces.traces() > 0;
  double low = 0, high = 0;
  std::string peak;
  if (trace.any) {
    const measure::TraceSamples average = traces.Average();
    low = high = traces.latest()[0];
    for (const measure::TraceSamples* samples : {&traces.latest(), &traces.maxHold(), &average}) {
      low = std::min(low, *std::min_element(samples->begin(), samples->end()));
      high = std::max(high, *std::max_element(samples->begin(), samples->end()));
    }
    peak = "，峰值 " + Level(*std::max_element(traces.latest().begin(), traces.latest().end()), false) + " dBm";
  }
  trace.axis = FitAxis(low, high, trace.any, false);
  trace.summary = "端口 " + std::to_string(model.tracePort()) + "，" + std::to_string(model.traceFreqMHz()) +
                  " MHz，迹线 " + std::to_string(traces.traces()) + " 条" + peak;
  const std::string failure = model.TraceFailureText();
  if (!failure.empty()) trace.summary += "；" + failure;
  return trace;
}

// ---- The scan grid --------------------------------------------------------------------------

Rgb CellColour(CellState state) {
  switch (state) {
    case CellState::kActive:
      return {255, 245, 190};
    case CellState::kMeasured:
      return {200, 220, 250};
    case CellState::kPass:
      return {205, 240, 205};
    case CellState::kOutside:
      return {250, 190, 190};
    case CellState::kFailed:
      return {250, 215, 170};
    case CellState::kWaiting:
      break;
  }
  return {235, 235, 235};
}

// A cell with no level shows its failure text, or "--", in place of the mean. A measured cell
// shows the mean, min / max, and the relative value when there is one. The loss line always comes
// last.
std::string ScanCell::Text() const {
  // The verdict beside the port: a cell has room for four lines.
  std::string text = verdict.empty() ? title : title + ": " + verdict;
  const std::string lossLine = loss.empty() ? "" : "\n路损 " + loss;
  if (min.empty()) return text + "\n" + (mean.empty() ? kNoValue : mean) + lossLine;
  text += "\n" + mean + " dBm\n" + min + " / " + max;
  if (!relative.empty()) text += "\n" + relative + " dB";
  return text + lossLine;
}

// Before any scan, every one of the unit's ports gets a blank cell. Once a scan exists, only the
// current port's cell is active, and only while the scan job runs.
std::vector<ScanCell> ShowScan(const BenchModel& model) {
  std::vector<ScanCell> cells;
  if (!model.hasScan()) {
    for (int port = 1; port <= model.portCount(); ++port) {
      ScanCell cell;
      cell.port = port;
      cell.title = "端口 " + std::to_string(port);
      cells.push_back(cell);
    }
    return cells;
  }
  const std::vector<measure::ScanRow> rows = model.ScanRows();
  const bool running = model.job() == Job::kScan;
  for (size_t i = 0; i < rows.size(); ++i) {
    cells.push_back(CellOf(rows[i], model, running && i == model.scanPortIndex()));
  }
  return cells;
}

// Unlike ShowScan, gives no rows at all before a scan.
std::vector<ScanCell> ShowScanRows(const BenchModel& model) {
  return model.hasScan() ? ShowScan(model) : std::vector<ScanCell>();
}

// The field order is the order of the list's columns, which is nine texts per row.
std::array<std::string, kScanColumnCount> ScanRowTexts(const ScanCell& cell) {
  return {std::to_string(cell.port),
          cell.mean,
          cell.min,
          cell.max,
          cell.sigma,
          cell.count,
          cell.relative,
          cell.verdict,
          cell.loss};
}

// ---- Buttons and entries --------------------------------------------------------------------

ButtonStates ShowButtons(const BenchModel& model) {
  const bool idle = model.job() == Job::kNone;
  ButtonStates buttons;
  buttons.scanStart = idle && model.bound();
  buttons.scanStop = model.job() == Job::kScan;
  buttons.traceStart = idle && model.canTrace();
  buttons.traceStop = model.job() == Job::kTrace;
  buttons.saveScan = model.hasScan();
  return buttons;
}

// Each job button is paired with the control in its third field: scan start with scan stop, trace
// take with trace stop, and the reverse.
std::array<JobButton, 4> JobButtons(const BenchModel& model) {
  const ButtonStates shown = ShowButtons(model);
  return {{{IDC_BENCH_SCAN_START, shown.scanStart, IDC_BENCH_SCAN_STOP},
           {IDC_BENCH_SCAN_STOP, shown.scanStop, IDC_BENCH_SCAN_START},
           {IDC_BENCH_TRACE_TAKE, shown.traceStart, IDC_BENCH_TRACE_STOP},
           {IDC_BENCH_TRACE_STOP, shown.traceStop, IDC_BENCH_TRACE_TAKE}}};
}

// An empty entry means no limit. A non-empty entry that is not a number also leaves that limit
// unset and adds a message. For example, an upper entry of "abc" gives no upper limit and a
// message.
LimitsEntry ReadLimits(const std::string& upper, const std::string& lower) {
  LimitsEntry entry;
  measure::Limits& limits = entry.limits;
  limits.hasUpper = ReadReal(upper, &limits.upper);
  limits.hasLower = ReadReal(lower, &limits.lower);
  const bool unread = (!upper.empty() && !limits.hasUpper) || (!lower.empty() && !limits.hasLower);
  if (unread) entry.message = std::string(kRealMessage) + " — a limit is not a number";
  return entry;
}

namespace {

// Both bounds are inclusive.
bool ReadInRange(const std::string& text, int low, int high, int* value) {
  return ReadInteger(text, value) && *value >= low && *value <= high;
}

// A frequency the unit reads at: a text reading's windows, or a trace's.
EntryError CheckFrequency(int entry, const std::string& text, bool trace, int* freqMHz) {
  const bool read = ReadInteger(text, freqMHz);
  if (read && (trace ? pmclient::InTraceWindow(*freqMHz) : pmclient::InPowerWindow(*freqMHz))) return {};
  return {entry, "请输入设备可测的频率: " + (trace ? pmclient::TraceWindowText() : pmclient::PowerWindowsText())};
}

}  // namespace

// Checked in the order frequency, settle, count, reference port, with entry indices 0 to 3. A
// reference port of 0 passes the check.
EntryError ReadScan(const BenchModel& model, const ScanEntries& texts, measure::ScanPlan* plan) {
  int freqMHz = 0, settleMs = 0, count = 0, referencePort = 0;
  const EntryError frequency = CheckFrequency(0, texts.frequency, false, &freqMHz);
  if (!frequency.ok()) return frequency;
  if (!ReadInRange(texts.settle, 0, kMaxSettleMs, &settleMs)) return {1, IntegerRangeMessage(0, kMaxSettleMs)};
  if (!ReadInRange(texts.count, 1, kMaxCount, &count)) return {2, IntegerRangeMessage(1, kMaxCount)};
  if (!ReadInRange(texts.referencePort, 0, model.portCount(), &referencePort)) {
    return {3, IntegerRangeMessage(0, model.portCount())};
  }
  *plan = model.DefaultScanPlan(freqMHz, settleMs, count, referencePort);
  return {};
}

// The last port permitted is the lower of the unit's port count and kLastPort.
EntryError ReadTrace(const BenchModel& model, const std::string& port, const std::string& frequency, int* portOut,
                     int* freqMHz) {
  const int lastPort = std::min(model.portCount(), pmclient::kLastPort);
  if (!ReadInRange(port, pmclient::kFirstPort, lastPort, portOut)) {
    return {0, IntegerRangeMessage(pmclient::kFirstPort, lastPort)};
  }
  return CheckFrequency(1, frequency, true, freqMHz);
}

namespace {

// "2402,2480": each a frequency the unit reads at, none twice (a table holds a frequency of a
// port once).
bool ReadFrequencies(const std::string& text, std::vector<int>* freqs) {
  freqs->clear();
  size_t from = 0;
  while (from <= text.size()) {
    const size_t comma = std::min(text.find(',', from), text.size());
    int freqMHz = 0;
    if (!ReadInteger(text.substr(from, comma - from), &freqMHz) || !pmclient::InPowerWindow(freqMHz)) return false;
    if (std::find(freqs->begin(), freqs->end(), freqMHz) != freqs->end()) return false;
    freqs->push_back(freqMHz);
    from = comma + 1;
  }
  return !freqs->empty();
}

// A port above portCount, or one already listed earlier, refuses the whole entry.
bool ReadPorts(const std::string& text, int portCount, std::vector<int>* ports) {
  if (!measure::ParsePorts(text, ports)) return false;
  for (size_t i = 0; i < ports->size(); ++i) {
    const int port = (*ports)[i];
    if (port > portCount || std::find(ports->begin(), ports->begin() + i, port) != ports->begin() + i) return false;
  }
  return true;
}

}  // namespace

// The source level must be within the unit's reading range. Frequencies, ports and count follow
// with indices 1 to 3. The settle time is fixed rather than entered.
EntryError ReadCalibration(const BenchModel& model, const CalibrationEntries& texts, pmclient::CalibrationPlan* plan) {
  pmclient::CalibrationPlan read;
  if (!ReadReal(texts.sourceLevel, &read.sourceLevelDbm) ||
      std::fabs(read.sourceLevelDbm) > pmclient::kReadingLimitDbm) {
    return {0, std::string(kRealMessage) + " — source level in dBm, within the unit's range"};
  }
  if (!ReadFrequencies(texts.frequencies, &read.freqsMHz)) {
    return {1, "请输入设备可测的频率, 以逗号分隔, 不重复: " + pmclient::PowerWindowsText()};
  }
  const int lastPort = std::min(model.portCount(), pmclient::kLastPort);
  if (!ReadPorts(texts.ports, lastPort, &read.ports)) {
    return {2, "请输入端口 1-" + std::to_string(lastPort) + ", 如 1,2,5-8, 不重复"};
  }
  if (!ReadInRange(texts.count, 1, kMaxCount, &read.count)) return {3, IntegerRangeMessage(1, kMaxCount)};
  read.settleMs = kCalibrationSettleMs;
  read.allConnected = texts.allConnected;
  *plan = read;
  return {};
}

// The defaults are a 0 dBm source, the default frequency, every port of the unit and the default
// count, with the all-connected box unticked.
CalibrationEntries DefaultCalibrationEntries(const BenchModel& model) {
  return {"0", std::to_string(kDefaultFrequencyMHz), "1-" + std::to_string(model.portCount()),
          std::to_string(kDefaultCount), false};
}

// In CalibrationEntries' field order, so an error's entry index matches the control at that
// position.
const int kCalibrationEntryControls[4] = {IDC_CAL_SOURCE, IDC_CAL_FREQUENCIES, IDC_CAL_PORTS, IDC_CAL_COUNT};

EntryError ReadCalibrationEntries(const BenchModel& model, const ControlText& text, bool allConnected,
                                  pmclient::CalibrationPlan* plan) {
  const CalibrationEntries texts = {text(kCalibrationEntryControls[0]), text(kCalibrationEntryControls[1]),
                                    text(kCalibrationEntryControls[2]), text(kCalibrationEntryControls[3]),
                                    allConnected};
  return ReadCalibration(model, texts, plan);
}

namespace {

// Both the prompt and the running state show progress with the current port and frequency.
// kFailed, and any state the switch does not list, fall through to the explained failure.
std::string ProgressText(const CalibrationModel& calibration) {
  const std::string steps = std::to_string(calibration.done()) + "/" + std::to_string(calibration.total());
  switch (calibration.state()) {
    case CalibrationState::kIdle:
      return "";
    case CalibrationState::kPrompt:
    case CalibrationState::kRunning:
      return "校准中 " + steps + " — port " + std::to_string(calibration.port()) + ", " +
             std::to_string(calibration.freqMHz()) + " MHz";
    case CalibrationState::kDone:
      return "完成 — calibrated, " + std::to_string(calibration.points().size()) + " points: save the table";
    case CalibrationState::kCancelled:
      return "已取消 — calibration cancelled, nothing written";
    case CalibrationState::kFailed:
      break;
  }
  return "校准失败 — calibration failed: " + pmclient::Explained(calibration.failure());
}

}  // namespace

// Calibration can start only when none is running, the bench runs no job, and the library is
// bound.
CalibrationView ShowCalibration(const BenchModel& bench, const CalibrationModel& calibration) {
  CalibrationView view;
  if (calibration.state() == CalibrationState::kPrompt) {
    view.prompt = "Connect the source to port " + std::to_string(calibration.port()) + ", then press Continue";
  }
  view.progress = ProgressText(calibration);
  view.start = !calibration.running() && bench.job() == Job::kNone && bench.bound();
  view.proceed = calibration.state() == CalibrationState::kPrompt;
  view.cancel = calibration.running();
  view.save = calibration.state() == CalibrationState::kDone;
  return view;
}

// Save and use are enabled together, only once the calibration is done.
std::array<PanelButton, 5> CalibrationButtons(const CalibrationView& view) {
  return {{{IDC_CAL_START, view.start},
           {IDC_CAL_CONTINUE, view.proceed},
           {IDC_CAL_CANCEL, view.cancel},
           {IDC_CAL_SAVE, view.save},
           {IDC_CAL_USE, view.save}}};
}

std::string TableSavedNote(const std::string& path) { return "已保存 — path loss table saved: " + path; }

// In ScanEntries' field order, matching ReadScan's entry indices 0 to 3.
const int kScanEntryControls[4] = {IDC_BENCH_SCAN_FREQUENCY, IDC_BENCH_SETTLE, IDC_BENCH_COUNT,
                                   IDC_BENCH_REFERENCE_PORT};
const int kTraceEntryControls[2] = {IDC_BENCH_TRACE_PORT, IDC_BENCH_TRACE_FREQUENCY};

EntryError ReadScanEntries(const BenchModel& model, const ControlText& text, measure::ScanPlan* plan) {
  const ScanEntries texts = {text(kScanEntryControls[0]), text(kScanEntryControls[1]), text(kScanEntryControls[2]),
                             text(kScanEntryControls[3])};
  return ReadScan(model, texts, plan);
}

EntryError ReadTraceEntries(const BenchModel& model, const ControlText& text, int* port, int* freqMHz) {
  return ReadTrace(model, text(kTraceEntryControls[0]), text(kTraceEntryControls[1]), port, freqMHz);
}

// The limits are applied even when an entry is unreadable. That entry counts as no limit and the
// message goes to the note.
void ApplyLimits(BenchModel& model, const ControlText& text, std::string* note) {
  const LimitsEntry entry = ReadLimits(text(IDC_BENCH_UPPER), text(IDC_BENCH_LOWER));
  model.SetLimits(entry.limits);
  *note = entry.message;
}

// Returns false for controls it does not handle, so the caller can handle them. Setting a
// reference when the window has no level leaves a note.
bool RunButton(BenchModel& model, int control, std::string* note) {
  switch (control) {
    case IDC_BENCH_RESET_PEAK:
      model.ResetPeak();
      return true;
    case IDC_BENCH_SET_REFERENCE:
      *note = model.SetReference() ? "" : kNoReferenceNote;
      return true;
    case IDC_BENCH_CLEAR_REFERENCE:
      model.ClearReference();
      return true;
    case IDC_BENCH_SCAN_STOP:
    case IDC_BENCH_TRACE_STOP:
      // Each stops its own job only: a click queued before the other job began stops nothing.
      if (model.job() == (control == IDC_BENCH_SCAN_STOP ? Job::kScan : Job::kTrace)) model.StopJob();
      return true;
    case IDC_BENCH_TRACE_CLEAR:
      model.ResetTraces();
      return true;
    default:
      return false;
  }
}

}  // namespace kestrel
