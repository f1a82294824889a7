// What the bench window shows for a state of the model, the same for both front ends: the value,
// the lights and the statistics; the axes; the scan's cells judged against the limits; the
// buttons; the entries read and checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench_controls.h"
#include "bench_library.h"
#include "bench_view.h"

namespace {

using kestrel::BenchModel;
using kestrel::Light;
using kestrel_test::Bench;
using kestrel_test::Pass;

using Step = std::function<void(BenchModel&)>;

// Makes a step that adds a working pass (port 1, 2442 MHz) 0.1 s after the latest reading, or at
// time 0 when there is none, so three Reading steps land at 0, 0.1 and 0.2 s.
Step Reading(double dbm) {
  return [dbm](BenchModel& model) {
    model.AddReading(model.hasReading() ? model.series().latest().t + 0.1 : 0, Pass(dbm), "");
  };
}
// A failed pass carrying the given text, timed like Reading; because it checks hasReading, it can
// also be the first step, as in AFailureWithoutText.
Step Failure(const char* text) {
  return [text](BenchModel& model) {
    model.AddReading(model.hasReading() ? model.series().latest().t + 0.1 : 0, Pass(0, false), text);
  };
}
// An empty optional turns that limit off: its flag is false and 0 fills the unused value.
Step Limits(std::optional<double> upper, std::optional<double> lower) {
  return [upper, lower](BenchModel& model) {
    model.SetLimits({upper.has_value(), upper.value_or(0), lower.has_value(), lower.value_or(0)});
  };
}
// An ASSERT inside a lambda returns only from the lambda: a refused reference fails the case, but
// the later steps still run.
const Step kReference = [](BenchModel& model) { ASSERT_TRUE(model.SetReference()); };

// One rendering of the readings: the steps that build the model, then what ShowReadings should
// give for it.
struct ReadingCase {
  const char* name;
  std::vector<Step> steps;
  // The main value text, with its unit, or "--" and a reason for a failed latest pass.
  const char* value;
  // The latest reading's light text and colour, then the window's text; the texts carry their
  // "末次:" and "窗口:" prefixes.
  const char* last;
  Light lastLight;
  const char* window;
  std::vector<std::pair<std::string, std::string>> rows;  // rows shown, among others
  std::vector<std::string> absent;                        // rows not shown
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.name; }

class Readings : public Bench, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(Readings, ShowTheValueTheLightsAndTheStatistics) {
  // The steps run in order, so a limit or reference judges only the readings that follow it.
  for (const Step& step : GetParam().steps) step(model);
  const kestrel::ReadingView shown = kestrel::ShowReadings(model.View());
  EXPECT_EQ(shown.value, GetParam().value);
  EXPECT_EQ(shown.last.text, GetParam().last);
  EXPECT_EQ(shown.last.light, GetParam().lastLight);
  EXPECT_EQ(shown.window.text, GetParam().window);
  // Rows are looked up by name and the first match wins, so a case needs to list only the rows it
  // cares about, in any order.
  const auto find = [&](const std::string& name) -> const kestrel::StatRow* {
    for (const kestrel::StatRow& row : shown.stats) {
      if (row.name == name) return &row;
    }
    return nullptr;
  };
  for (const auto& [name, value] : GetParam().rows) {
    const kestrel::StatRow* row = find(name);
    // ASSERT stops here when a row is missing, so row is never dereferenced as null below.
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->value, value) << name;
  }
  // The absent names check that a raw library text such as "Unit lost" is shown only in its
  // translated row.
  for (const std::string& name : GetParam().absent) EXPECT_EQ(find(name), nullptr) << name;
}

// Worked numbers: RelativeWithItsSign takes -20 as the reference, so -19.5 shows +0.50 dB and the
// minimum is -20 − (-20) = +0.00 dB; in EachLimitCounted, with limits -19/-21, -18 counts once
// above and -22 once below.
const ReadingCase kReadingCases[] = {
    {"NothingYet",
     {},
     "--",
     "末次: --",
     Light::kOff,
     "窗口: --",
     {{"最小", "--"}, {"标准差", "--"}, {"峰值保持", "--"}, {"读数", "0"}},
     {"超上限", "低于下限"}},
    // A standard deviation needs two readings.
    {"OneReadingHasNoDeviation",
     {Reading(-20)},
     "-20.00 dBm",
     "末次: --",
     Light::kOff,
     "窗口: --",
     {{"平均", "-20.00 dBm"}, {"标准差", "--"}, {"峰值保持", "-20.00 dBm"}},
     {}},
    {"TwoReadingsHaveOne",
     {Reading(-20), Reading(-20)},
     "-20.00 dBm",
     "末次: --",
     Light::kOff,
     "窗口: --",
     {{"标准差", "0.00 dB"}},
     {}},
    // A relative level carries its sign, zero too.
    {"RelativeWithItsSign",
     {Reading(-20), kReference, Reading(-19.5)},
     "+0.50 dB",
     "末次: --",
     Light::kOff,
     "窗口: --",
     {{"最大", "+0.50 dB"}, {"最小", "+0.00 dB"}},
     {}},
    {"RelativeZero", {Reading(-20), kReference, Reading(-20)}, "+0.00 dB", "末次: --", Light::kOff, "窗口: --", {}, {}},
    // Each limit has its own row, and says which one a reading passed.
    {"EachLimitCounted",
     {Limits(-19, -21), Reading(-20), Reading(-18), Reading(-22)},
     "-22.00 dBm",
     "末次: 低于下限",
     Light::kOutside,
     "窗口: 超上限",
     {{"超上限", "1"}, {"低于下限", "1"}},
     {}},
    // The limits keep their meaning in dBm when a reference is set: readings at the reference
    // pass limits about -20 dBm (judged as 0 against -19 they would all be above).
    {"AReferenceKeepsTheLimitsInDbm",
     {Limits(-19, -21), Reading(-20), kReference, Reading(-20), Reading(-20.5)},
     "-0.50 dB",
     "末次: 通过",
     Light::kPass,
     "窗口: 通过",
     {{"超上限", "0"}, {"低于下限", "0"}},
     {}},
    // A failed latest reading: "--" with the reason in the user's words, a light that says so.
    {"AFailedReadingInTheUsersWords",
     {Reading(-20), Failure("Unit lost")},
     "-- 设备已断开",
     "末次: 失败",
     Light::kFailed,
     "窗口: --",
     {{"失败", "1"}, {"  设备已断开", "1"}},
     {"  Unit lost"}},
    {"AFailureWithoutText",
     {Failure("")},
     "-- 读数失败 (无文本)",
     "末次: 失败",
     Light::kFailed,
     "窗口: --",
     {{"  读数失败 (无文本)", "1"}},
     {}},
    // Two of the library's texts that mean the same are one row.
    {"TextsOfOneMeaningCountedTogether",
     {Failure("ExecInit_VQ712 fail"), Failure("No Hardware is found"), Failure("Over range")},
     "-- 超出量程",
     "末次: 失败",
     Light::kFailed,
     "窗口: --",
     {{"  未连接设备", "2"}, {"  超出量程", "1"}},
     {"  ExecInit_VQ712 fail"}},
    {"AKnownTextWithoutChineseWordsInTheTablesWords",
     {Failure("No Init.")},
     "-- 读数失败: no unit open",
     "末次: 失败",
     Light::kFailed,
     "窗口: --",
     {{"  读数失败: no unit open", "1"}},
     {}},
};

// Test names come from each case's name, so the names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, Readings, ::testing::ValuesIn(kReadingCases),
                         [](const ::testing::TestParamInfo<ReadingCase>& info) { return info.param.name; });

// ---- Axes -----------------------------------------------------------------------------------

struct AxisCase {
  // A data span given to FitAxis and the axis it should get back.
  const char* name;
  double low, high;
  // any says whether there is a value to plot; relative picks a range about 0 dB for an empty
  // plot.
  bool any, relative;
  double axisLow, axisHigh;
};

// FitAxis is a free function, so these cases need no model or library.
class Axis : public ::testing::TestWithParam<AxisCase> {};

TEST_P(Axis, OneRuleForEveryPlot) {
  const kestrel::AxisRange axis =
      kestrel::FitAxis(GetParam().low, GetParam().high, GetParam().any, GetParam().relative);
  EXPECT_DOUBLE_EQ(axis.low, GetParam().axisLow);
  EXPECT_DOUBLE_EQ(axis.high, GetParam().axisHigh);
}

// Steady level: the 0 dB span is widened to 1 dB (-20.5 to -19.5), then a tenth of that goes on
// each side, giving -20.6 to -19.4; span -30 to -10 is 20 dB, and 2 dB on each side gives -32 to
// -8.
INSTANTIATE_TEST_SUITE_P(Cases, Axis,
                         ::testing::Values(AxisCase{"EmptyShowsTheUnitsRange", 0, 0, false, false, -50, 50},
                                           AxisCase{"EmptyRelativeAFewDbAboutZero", 0, 0, false, true, -1, 1},
                                           AxisCase{"ASteadyLevelGetsOneDbAndATenthEachSide", -20, -20, true, false,
                                                    -20.6, -19.4},
                                           AxisCase{"ASpanGetsATenthEachSide", -30, -10, true, false, -32, -8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Limits at -19/-21 dBm with a reference of -20 dBm are drawn at +1 and -1 dB, and the axis is
// fitted around them.
TEST_F(Bench, TheTrendShowsTheLimitsInTheUnitShownAndAnEmptyPlotTheUnitsRange) {
  model.SetLimits({true, -19, true, -21});
  const kestrel::TrendView empty = kestrel::ShowTrend(model, 100);
  // With no readings, the axis keeps the unit's -50 to 50 range even though limits are set.
  EXPECT_EQ(empty.axis.low, -50) << "limits alone do not make a 1 dB axis";
  for (double level : {-20.0, -20.0}) Reading(level)(model);
  ASSERT_TRUE(model.SetReference());
  const kestrel::TrendView trend = kestrel::ShowTrend(model, 100);
  EXPECT_EQ(trend.unit, "dB");
  EXPECT_DOUBLE_EQ(trend.upper, 1);
  EXPECT_DOUBLE_EQ(trend.lower, -1);
  EXPECT_LT(trend.axis.low, -1);
  EXPECT_GT(trend.axis.high, 1);
}

// The default trace summary names port 1 and 2442 MHz with no traces taken.
TEST_F(Bench, AnEmptyTracePlotHasTheUnitsRangeAndItsSummarySaysNoTraces) {
  const kestrel::TraceView trace = kestrel::ShowTrace(model);
  EXPECT_FALSE(trace.any);
  EXPECT_EQ(trace.axis.low, -50);
  EXPECT_EQ(trace.axis.high, 50);
  EXPECT_EQ(trace.summary, "端口 1，2442 MHz，迹线 0 条");
}

// ---- The scan grid ----------------------------------------------------------------------------

struct CellCase {
  const char* name;
  // An empty optional leaves that limit off.
  std::optional<double> upper, lower;
  std::vector<std::string> texts;  // ports 1 to 3, "|" between lines
  std::vector<kestrel::CellState> states;
};

void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }

// Each case scans three ports in one pass and compares the grid's cells.
class ScanCells : public Bench, public ::testing::WithParamInterface<CellCase> {};

// Port 1 at -20 dBm, port 2 at -30 (10 dB below a lower limit of -20.5), port 3 silent.
TEST_P(ScanCells, AreJudgedAgainstTheLimits) {
  // Port 3 has no level, so the library fails it with "No Power.", which the cell shows as 失败:
  // 设备无读数.
  library.levels = {{1, -20}, {2, -30}};
  Limits(GetParam().upper, GetParam().lower)(model);
  // Port 1 is the reference here, as its cell's "(参考)" and +0.00 dB show; the relative values are
  // taken against its -20 dBm.
  measure::ScanPlan plan = model.DefaultScanPlan(2442, 0, 1, 1);
  plan.ports = {1, 2, 3};
  ASSERT_TRUE(model.StartScan(plan));
  model.RunJobs();
  const std::vector<kestrel::ScanCell> cells = kestrel::ShowScan(model);
  ASSERT_EQ(cells.size(), 3u);
  for (size_t i = 0; i < cells.size(); ++i) {
    std::string text = cells[i].Text();
    // Newlines become '|' so a cell's lines compare as one string.
    for (char& c : text) c = c == '\n' ? '|' : c;
    EXPECT_EQ(text, GetParam().texts[i]) << "port " << i + 1;
    EXPECT_EQ(cells[i].state, GetParam().states[i]) << "port " << i + 1;
  }
}

using kestrel::CellState;

// Port 2's relative value is -30 − (-20) = -10.00 dB; with an upper limit of -25 alone, port 1
// (-20) is above and port 2 (-30) passes.
const CellCase kCellCases[] = {
    {"WithoutLimitsMeasured",
     std::nullopt,
     std::nullopt,
     {"端口 1 (参考)|-20.00 dBm|-20.00 / -20.00|+0.00 dB", "端口 2|-30.00 dBm|-30.00 / -30.00|-10.00 dB",
      "端口 3|失败: 设备无读数"},
     {CellState::kMeasured, CellState::kMeasured, CellState::kFailed}},
    {"APortBelowTheLowerLimitIsNoPass",
     -19.5,
     -20.5,
     {"端口 1 (参考): 通过|-20.00 dBm|-20.00 / -20.00|+0.00 dB",
      "端口 2: 低于下限|-30.00 dBm|-30.00 / -30.00|-10.00 dB", "端口 3|失败: 设备无读数"},
     {CellState::kPass, CellState::kOutside, CellState::kFailed}},
    {"APortAboveTheUpperLimit",
     -25.0,
     std::nullopt,
     {"端口 1 (参考): 超上限|-20.00 dBm|-20.00 / -20.00|+0.00 dB", "端口 2: 通过|-30.00 dBm|-30.00 / -30.00|-10.00 dB",
      "端口 3|失败: 设备无读数"},
     {CellState::kOutside, CellState::kPass, CellState::kFailed}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanCells, ::testing::ValuesIn(kCellCases),
                         [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.name; });

// A list of the scan has no rows before a scan (where the grid shows the ports waiting), and
// nothing to save; afterwards a row a port, its columns in the list's order.
TEST_F(Bench, TheScansListRowsAreItsResults) {
  // Dereferenced without a check: the scan's save button must have a save kind.
  const kestrel::SaveKind& scanSave = *kestrel::SaveKindOf(IDC_BENCH_SAVE_SCAN);
  EXPECT_TRUE(kestrel::ShowScanRows(model).empty());
  // Before a scan the list is empty, while the grid already has cells for the waiting ports.
  EXPECT_FALSE(kestrel::ShowScan(model).empty());
  EXPECT_EQ(kestrel::SaveRefusedNote(model, scanSave), "尚无扫描 — no scan taken");
  library.levels = {{1, -20}, {2, -30}};
  measure::ScanPlan plan = model.DefaultScanPlan(2442, 0, 1, 1);
  plan.ports = {1, 2};
  ASSERT_TRUE(model.StartScan(plan));
  model.RunJobs();
  const std::vector<kestrel::ScanCell> rows = kestrel::ShowScanRows(model);
  ASSERT_EQ(rows.size(), 2u);
  using Texts = std::array<std::string, kestrel::kScanColumnCount>;
  // Row 2 is port 2; its columns follow the list's order, and this row's last column is empty.
  EXPECT_EQ(kestrel::ScanRowTexts(rows[1]), (Texts{"2", rows[1].mean, rows[1].min, rows[1].max, rows[1].sigma,
                                                   rows[1].count, rows[1].relative, rows[1].verdict, ""}));
  // The relative column holds the bare number, -30 − (-20) = -10.00, without the unit.
  EXPECT_EQ(kestrel::ScanRowTexts(rows[1])[kestrel::kRelativeColumn], "-10.00");
  EXPECT_EQ(kestrel::SaveRefusedNote(model, scanSave), "");
}

TEST(ScanLegend, NamesEveryColourOfTheGrid) {
  // Each of the grid's six states must be named in the legend text.
  for (const char* word : {"通过", "超限", "失败", "已测", "测量中", "未测"}) {
    EXPECT_NE(std::string(kestrel::kScanLegend).find(word), std::string::npos) << word;
  }
}

// ---- Buttons and entries ------------------------------------------------------------------------

TEST_F(Bench, ButtonsFollowTheJob) {
  const kestrel::ButtonStates idle = kestrel::ShowButtons(model);
  EXPECT_TRUE(idle.scanStart && idle.traceStart);
  EXPECT_FALSE(idle.scanStop || idle.traceStop || idle.saveScan);
  ASSERT_TRUE(model.StartTrace(1, 2442));
  const kestrel::ButtonStates tracing = kestrel::ShowButtons(model);
  EXPECT_FALSE(tracing.scanStart || tracing.traceStart || tracing.scanStop);
  EXPECT_TRUE(tracing.traceStop);
  // As a table: only the trace's stop is on, and each button hands the focus to its job's other.
  for (const kestrel::JobButton& button : kestrel::JobButtons(model)) {
    EXPECT_EQ(button.enabled, button.control == IDC_BENCH_TRACE_STOP) << button.control;
    // The lower ID of each pair must be the scan's start or the trace's take, so every button is
    // paired within its own job.
    const int pair = std::min(button.control, button.counterpart);
    EXPECT_TRUE(pair == IDC_BENCH_SCAN_START || pair == IDC_BENCH_TRACE_TAKE) << button.control;
    EXPECT_NE(button.control, button.counterpart);
  }
}

struct EntryCase {
  const char* name;
  // The four texts in entry order: frequency, settle time, reading count and reference port.
  kestrel::ScanEntries scan;
  // Index of the refused entry, matching the messages: 0 frequency, 1 settle (0 to 60000), 2 count
  // (1 to 10000), 3 reference port (0 to 16).
  int entry;  // the one refused; -1: all read
  const char* message;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

class ScanEntries : public Bench, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(ScanEntries, AreReadAndRangeChecked) {
  measure::ScanPlan plan;
  const kestrel::EntryError error = kestrel::ReadScan(model, GetParam().scan, &plan);
  EXPECT_EQ(error.entry, GetParam().entry);
  EXPECT_EQ(error.message, GetParam().message);
  // An accepted scan covers every one of the unit's 16 ports.
  if (error.ok()) {
    EXPECT_EQ(plan.ports.size(), 16u);
  }
}

// 1000 MHz falls outside every band the unit reads; a count of 0 is below 1; port 17 is past the
// unit's 16.
const EntryCase kEntryCases[] = {
    {"AllRead", {"2442", "100", "5", "1"}, -1, ""},
    {"AFrequencyTheUnitDoesNotRead",
     {"1000", "100", "5", "1"},
     0,
     "请输入设备可测的频率: 301-499, 801-899, 2001-2999 or 5001-5999 MHz"},
    {"NotANumber", {"2442", "x", "5", "1"}, 1, "请输入一个 0 至 60000 之间的整数。"},
    {"NoReadings", {"2442", "100", "0", "1"}, 2, "请输入一个 1 至 10000 之间的整数。"},
    {"AReferencePortBeyondTheUnits", {"2442", "100", "5", "17"}, 3, "请输入一个 0 至 16 之间的整数。"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ScanEntries, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return info.param.name; });

TEST_F(Bench, TraceEntriesTakeAPortOfTheUnitAndATracesFrequency) {
  int port = 0, freqMHz = 0;
  // A trace takes port 16 and 9999 MHz, the top of its 101 to 9999 MHz band.
  EXPECT_TRUE(kestrel::ReadTrace(model, "16", "9999", &port, &freqMHz).ok());
  EXPECT_EQ(port, 16);
  // Port 0 is refused as the first entry.
  EXPECT_EQ(kestrel::ReadTrace(model, "0", "2442", &port, &freqMHz).entry, 0);
  EXPECT_EQ(kestrel::ReadTrace(model, "1", "100", &port, &freqMHz).message, "请输入设备可测的频率: 101-9999 MHz");
}

TEST(Limits, AreReadInDbmAndATextThatIsNoNumberLeavesThatLimitOff) {
  // An empty lower text leaves the lower limit off with no message.
  const kestrel::LimitsEntry both = kestrel::ReadLimits("-19.5", "");
  EXPECT_TRUE(both.limits.hasUpper);
  EXPECT_EQ(both.limits.upper, -19.5);
  EXPECT_FALSE(both.limits.hasLower);
  EXPECT_EQ(both.message, "");
  // A lone "-" is no number: that limit is off and the message is not empty.
  const kestrel::LimitsEntry typing = kestrel::ReadLimits("-", "-21");
  EXPECT_FALSE(typing.limits.hasUpper);
  EXPECT_TRUE(typing.limits.hasLower);
  EXPECT_NE(typing.message, "");
}

}  // namespace

// ---- The controls both windows share --------------------------------------------------------

TEST(Controls, EachHasOneTooltip) {
  std::set<int> tipped;
  for (const kestrel::ControlTip& tip : kestrel::kBenchTips) {
    // insert returns false in .second for a control already tipped, so a second tip for the same
    // control fails here.
    EXPECT_TRUE(tipped.insert(tip.control).second) << "two tips for control " << tip.control;
    EXPECT_GT(std::strlen(tip.text), 0u) << tip.control;
  }
}

// Each save button starts its own save, whose box proposes a file of its own filter's kind, and
// writes its own file: the capture's readings, the scan's rows (none before a scan), or a chart
// that only the window can paint.
TEST_F(Bench, EachSaveButtonSavesItsOwnFile) {
  // A control past the chart's button has no save kind.
  EXPECT_EQ(kestrel::SaveKindOf(IDC_BENCH_SAVE_CHART + 1), nullptr);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("bench-save-" + std::to_string(getpid()) + ".csv")).string();
  const struct {
    kestrel::SaveTarget target;
    bool written;
    const char* error;
    const char* refused;  // the note before any reading or scan
    const char* saved;    // the note once saved to "/d/f"
  } cases[] = {
      {kestrel::SaveTarget::kCapture, true, "", "", "已保存 — capture saved: /d/f"},
      {kestrel::SaveTarget::kScan, false, "no scan taken", "尚无扫描 — no scan taken", "已保存 — scan saved: /d/f"},
      {kestrel::SaveTarget::kChart, false, "the chart is a picture, not a CSV", "", "已保存 — chart saved: /d/f"},
  };
  for (const auto& c : cases) {
    // kSaveKinds is indexed by the SaveTarget's value, and SaveKindOf must map each kind's control
    // back to that same entry.
    const kestrel::SaveKind& kind = kestrel::kSaveKinds[static_cast<int>(c.target)];
    SCOPED_TRACE(kind.title);
    EXPECT_EQ(kestrel::SaveKindOf(kind.control), &kind);
    EXPECT_EQ(kind.target, c.target);
    // The filter pattern and the proposed file name use the same extension.
    EXPECT_EQ(std::string("*.") + kind.extension, kind.pattern);
    EXPECT_EQ(std::filesystem::path(kind.fileName).extension().string(), std::string(".") + kind.extension);
    // The file is removed before each save, so exists reports only this save's result.
    std::filesystem::remove(path);
    std::string error;
    // Only the capture writes here, even with no readings; the scan refuses before any scan, and
    // the chart refuses as CSV.
    EXPECT_EQ(kestrel::SaveCsv(model, c.target, path, &error), c.written);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(std::filesystem::exists(path), c.written);
    EXPECT_EQ(kestrel::SaveRefusedNote(model, kind), c.refused);
    EXPECT_EQ(kestrel::SavedNote(kind, "/d/f"), c.saved);
  }
  std::filesystem::remove(path);
  EXPECT_EQ(kestrel::SaveFailedNote("disk full"), "保存失败 — disk full");
}

// ---- What the plots draw --------------------------------------------------------------------

// The time window list's index chosen; a list's "none chosen" (-1) or an index past its entries
// leaves the window as it was.
TEST_F(Bench, TheWindowChosenIsTheListsEntry) {
  // The cases run in order on one model: -1 after 2 keeps one hour, and 4 after 3 keeps all.
  const struct {
    long index;
    kestrel::TrendWindow window;
  } cases[] = {
      {2, kestrel::TrendWindow::kOneHour}, {-1, kestrel::TrendWindow::kOneHour}, {0, kestrel::TrendWindow::kOneMinute},
      {3, kestrel::TrendWindow::kAll},     {4, kestrel::TrendWindow::kAll},      {1, kestrel::TrendWindow::kTenMinutes},
  };
  for (const auto& c : cases) {
    kestrel::ChooseWindow(model, c.index);
    EXPECT_EQ(model.window(), c.window) << c.index;
  }
}

TEST(ElapsedText, IsMinutesAndSecondsUpToAnHour) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {{0, "0:00"}, {4.6, "0:05"}, {65, "1:05"}, {3599.4, "59:59"}, {3600, "1:00:00"}, {90061, "25:01:01"}};
  for (const auto& c : cases) EXPECT_EQ(kestrel::ElapsedText(c.seconds), c.text) << c.seconds;
}

// A column's run joins the previous column's middle, splits where it crosses a limit, and starts
// afresh after a column without a level; a column with failures gets its mark first.
TEST(TrendStrokes, JoinColumnsAndSplitAtTheLimits) {
  // Builds a trend column from its level range and failure count.
  const auto column = [](bool level, double low, double high, size_t failures = 0) {
    kestrel::TrendColumn c;
    c.hasLevel = level, c.low = low, c.high = high, c.failures = failures;
    return c;
  };
  kestrel::TrendView trend;
  trend.hasUpper = trend.hasLower = true;
  trend.upper = -10, trend.lower = -30;
  // Column 1 (-12 to -8) joins column 0's middle, -20: level colour up to the upper limit -10,
  // outside colour above it; column 2 has no level, only a failure mark; column 3 (-40 to -39,
  // under -30) starts afresh, all outside.
  trend.columns = {column(true, -22, -18), column(true, -12, -8), column(false, 0, 0, 2), column(true, -40, -39)};
  const struct {
    size_t column;
    bool failureMark;
    double from, to;
    kestrel::Rgb colour;
  } expected[] = {
      {0, false, -22, -18, kestrel::kLevelColour},
      {1, false, -20, -10, kestrel::kLevelColour},  // from the previous middle up to the limit
      {1, false, -10, -8, kestrel::kOutsideColour},
      {2, true, 0, 0, kestrel::kOutsideColour},
      {3, false, -40, -39, kestrel::kOutsideColour},  // not joined across the gap
  };
  const std::vector<kestrel::TrendStroke> strokes = kestrel::TrendStrokes(trend);
  ASSERT_EQ(strokes.size(), std::size(expected));
  for (size_t i = 0; i < strokes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(strokes[i].column, expected[i].column);
    EXPECT_EQ(strokes[i].failureMark, expected[i].failureMark);
    // A failure mark has no span, so from and to are checked only for level strokes.
    if (!expected[i].failureMark) {
      EXPECT_DOUBLE_EQ(strokes[i].from, expected[i].from);
      EXPECT_DOUBLE_EQ(strokes[i].to, expected[i].to);
    }
    // Colours are compared by their red and green parts only.
    EXPECT_EQ(strokes[i].colour.r, expected[i].colour.r);
    EXPECT_EQ(strokes[i].colour.g, expected[i].colour.g);
  }
}

// A column's mark sits at the extreme past a limit; one past both gets two, a column without a
// level (only failures) none.
TEST(OutsideMarks, SitAtTheExtremePastALimit) {
  // Builds a column with its time, level range and above/below flags.
  const auto column = [](double t, bool level, double low, double high, bool above, bool below) {
    kestrel::TrendColumn c;
    c.t = t, c.hasLevel = level, c.low = low, c.high = high, c.above = above, c.below = below;
    return c;
  };
  kestrel::TrendView trend;
  trend.columns = {column(1, true, -22, -18, false, false), column(2, true, -12, -8, true, false),
                   column(3, true, -40, -39, false, true), column(4, true, -45, -5, true, true),
                   column(5, false, 0, 0, true, true)};
  // Above marks sit at the high end, below marks at the low end; column 4 gets -5 then -45, and
  // column 5, which has no level, gets none.
  const struct { double t, level; } expected[] = {{2, -8}, {3, -40}, {4, -5}, {4, -45}};
  const std::vector<kestrel::TrendMark> marks = kestrel::OutsideMarks(trend);
  ASSERT_EQ(marks.size(), std::size(expected));
  for (size_t i = 0; i < marks.size(); ++i) {
    EXPECT_DOUBLE_EQ(marks[i].t, expected[i].t) << i;
    EXPECT_DOUBLE_EQ(marks[i].level, expected[i].level) << i;
  }
}

// ---- The status bar ---------------------------------------------------------------------------

TEST_F(Bench, TheStatusBarsNoteIsTheLatestActionsElseTheJobs) {
  // With an empty note, the note part falls back to the job's note.
  EXPECT_EQ(kestrel::StatusParts(model, "")[kestrel::kStatusNote], kestrel::JobNote(model));
  const auto parts = kestrel::StatusParts(model, kestrel::kNoReferenceNote);
  EXPECT_EQ(parts[kestrel::kStatusState], kestrel::StatusLine(model));
  EXPECT_EQ(parts[kestrel::kStatusNote], kestrel::kNoReferenceNote);
  EXPECT_EQ(parts[kestrel::kStatusIdentity], model.IdentityText());
}

// ---- The buttons and entries both windows hand over ---------------------------------------------

TEST_F(Bench, ButtonsThatAreOneStepOfTheModelDoItThemselves) {
  // The note starts as "older" so the check below can show which buttons leave it unchanged.
  std::string note = "older";
  // RunButton returns false for each of these controls.
  for (int control : {IDC_BENCH_SCAN_START, IDC_BENCH_TRACE_TAKE, IDC_BENCH_SAVE_CAPTURE, IDC_BENCH_SPAN}) {
    EXPECT_FALSE(kestrel::RunButton(model, control, &note)) << control;
  }
  EXPECT_TRUE(kestrel::RunButton(model, IDC_BENCH_RESET_PEAK, &note));
  EXPECT_EQ(note, "older") << "only taking the reference speaks";
  // With no reading to take as the reference, the note becomes kNoReferenceNote.
  EXPECT_TRUE(kestrel::RunButton(model, IDC_BENCH_SET_REFERENCE, &note));
  EXPECT_EQ(note, kestrel::kNoReferenceNote);
  Reading(-20)(model);
  // Once a reading exists, taking the reference empties the note.
  EXPECT_TRUE(kestrel::RunButton(model, IDC_BENCH_SET_REFERENCE, &note));
  EXPECT_EQ(note, "");
  EXPECT_NE(kestrel::ShowReadings(model.View()).reference, "绝对值 (dBm)");
  EXPECT_TRUE(kestrel::RunButton(model, IDC_BENCH_CLEAR_REFERENCE, &note));
  EXPECT_EQ(kestrel::ShowReadings(model.View()).reference, "绝对值 (dBm)");

  ASSERT_TRUE(model.StartTrace(1, 2442));
  // The scan's stop still counts as handled, but the trace keeps running.
  EXPECT_TRUE(kestrel::RunButton(model, IDC_BENCH_SCAN_STOP, &note));
  EXPECT_EQ(model.job(), kestrel::Job::kTrace) << "the scan's stop leaves the traces alone";
  EXPECT_TRUE(kestrel::RunButton(model, IDC_BENCH_TRACE_STOP, &note));
  EXPECT_EQ(model.job(), kestrel::Job::kNone);
}

// A window hands over its controls' texts; the entry that fails is named by its control.
TEST_F(Bench, EntriesAreReadFromTheirControls) {
  // Settle "-1" lies outside its range and the trace port "x" is no number, so each reader fails
  // at that entry.
  std::map<int, std::string> texts = {
      {IDC_BENCH_SCAN_FREQUENCY, "2442"}, {IDC_BENCH_SETTLE, "-1"},    {IDC_BENCH_COUNT, "5"},
      {IDC_BENCH_REFERENCE_PORT, "1"},    {IDC_BENCH_TRACE_PORT, "x"}, {IDC_BENCH_TRACE_FREQUENCY, "2442"}};
  // at() throws for a control missing from the map, so the limits' texts are added before
  // ApplyLimits reads them.
  const kestrel::ControlText text = [&texts](int control) { return texts.at(control); };
  measure::ScanPlan plan;
  kestrel::EntryError error = kestrel::ReadScanEntries(model, text, &plan);
  ASSERT_FALSE(error.ok());
  // error.entry indexes the list of scan entry controls, which leads back to the settle control.
  EXPECT_EQ(kestrel::kScanEntryControls[error.entry], IDC_BENCH_SETTLE);
  texts[IDC_BENCH_SETTLE] = "10";
  ASSERT_TRUE(kestrel::ReadScanEntries(model, text, &plan).ok());
  EXPECT_EQ(plan.freqMHz, 2442);
  int port = 0, freqMHz = 0;
  error = kestrel::ReadTraceEntries(model, text, &port, &freqMHz);
  ASSERT_FALSE(error.ok());
  EXPECT_EQ(kestrel::kTraceEntryControls[error.entry], IDC_BENCH_TRACE_PORT);
  texts[IDC_BENCH_TRACE_PORT] = "2";
  ASSERT_TRUE(kestrel::ReadTraceEntries(model, text, &port, &freqMHz).ok());
  EXPECT_EQ(port, 2);

  // The upper limit of -19 dBm is taken; a lone "-" leaves the lower limit off and leaves a note.
  texts[IDC_BENCH_UPPER] = "-19", texts[IDC_BENCH_LOWER] = "-";
  std::string note;
  kestrel::ApplyLimits(model, text, &note);
  EXPECT_TRUE(model.limits().hasUpper && model.limits().upper == -19 && !model.limits().hasLower);
  EXPECT_NE(note, "");
}
