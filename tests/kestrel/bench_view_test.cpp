// What the bench window shows for a state of the model, the same for both front ends: the value,
// the lights and the statistics; the axes; the scan's cells judged against the limits; the
// buttons; the entries read and checked.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_library.h"
#include "bench_view.h"

namespace {

using kestrel::BenchModel;
using kestrel::Light;
using kestrel_test::Bench;
using kestrel_test::Pass;

using Step = std::function<void(BenchModel&)>;

Step Reading(double dbm) {
  return [dbm](BenchModel& model) {
    model.AddReading(model.hasReading() ? model.series().latest().t + 0.1 : 0, Pass(dbm), "");
  };
}
Step Failure(const char* text) {
  return [text](BenchModel& model) {
    model.AddReading(model.hasReading() ? model.series().latest().t + 0.1 : 0, Pass(0, false), text);
  };
}
Step Limits(std::optional<double> upper, std::optional<double> lower) {
  return [upper, lower](BenchModel& model) {
    model.SetLimits({upper.has_value(), upper.value_or(0), lower.has_value(), lower.value_or(0)});
  };
}
const Step kReference = [](BenchModel& model) { ASSERT_TRUE(model.SetReference()); };

struct ReadingCase {
  const char* name;
  std::vector<Step> steps;
  const char* value;
  const char* last;
  Light lastLight;
  const char* window;
  std::vector<std::pair<std::string, std::string>> rows;  // rows shown, among others
  std::vector<std::string> absent;                        // rows not shown
};

void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.name; }

class Readings : public Bench, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(Readings, ShowTheValueTheLightsAndTheStatistics) {
  for (const Step& step : GetParam().steps) step(model);
  const kestrel::ReadingView shown = kestrel::ShowReadings(model.View());
  EXPECT_EQ(shown.value, GetParam().value);
  EXPECT_EQ(shown.last.text, GetParam().last);
  EXPECT_EQ(shown.last.light, GetParam().lastLight);
  EXPECT_EQ(shown.window.text, GetParam().window);
  const auto find = [&](const std::string& name) -> const kestrel::StatRow* {
    for (const kestrel::StatRow& row : shown.stats) {
      if (row.name == name) return &row;
    }
    return nullptr;
  };
  for (const auto& [name, value] : GetParam().rows) {
    const kestrel::StatRow* row = find(name);
    ASSERT_NE(row, nullptr) << name;
    EXPECT_EQ(row->value, value) << name;
  }
  for (const std::string& name : GetParam().absent) EXPECT_EQ(find(name), nullptr) << name;
}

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

INSTANTIATE_TEST_SUITE_P(Cases, Readings, ::testing::ValuesIn(kReadingCases),
                         [](const ::testing::TestParamInfo<ReadingCase>& info) { return info.param.name; });

// ---- Axes -----------------------------------------------------------------------------------

struct AxisCase {
  const char* name;
  double low, high;
  bool any, relative;
  double axisLow, axisHigh;
};

class Axis : public ::testing::TestWithParam<AxisCase> {};

TEST_P(Axis, OneRuleForEveryPlot) {
  const kestrel::AxisRange axis =
      kestrel::FitAxis(GetParam().low, GetParam().high, GetParam().any, GetParam().relative);
  EXPECT_DOUBLE_EQ(axis.low, GetParam().axisLow);
  EXPECT_DOUBLE_EQ(axis.high, GetParam().axisHigh);
}

INSTANTIATE_TEST_SUITE_P(Cases, Axis,
                         ::testing::Values(AxisCase{"EmptyShowsTheUnitsRange", 0, 0, false, false, -50, 50},
                                           AxisCase{"EmptyRelativeAFewDbAboutZero", 0, 0, false, true, -1, 1},
                                           AxisCase{"ASteadyLevelGetsOneDbAndATenthEachSide", -20, -20, true, false,
                                                    -20.6, -19.4},
                                           AxisCase{"ASpanGetsATenthEachSide", -30, -10, true, false, -32, -8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Bench, TheTrendShowsTheLimitsInTheUnitShownAndAnEmptyPlotTheUnitsRange) {
  model.SetLimits({true, -19, true, -21});
  const kestrel::TrendView empty = kestrel::ShowTrend(model, 100);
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
  std::optional<double> upper, lower;
  std::vector<std::string> texts;  // ports 1 to 3, "|" between lines
  std::vector<kestrel::CellState> states;
};

void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }

class ScanCells : public Bench, public ::testing::WithParamInterface<CellCase> {};

// Port 1 at -20 dBm, port 2 at -30 (10 dB below a lower limit of -20.5), port 3 silent.
TEST_P(ScanCells, AreJudgedAgainstTheLimits) {
  library.levels = {{1, -20}, {2, -30}};
  Limits(GetParam().upper, GetParam().lower)(model);
  measure::ScanPlan plan = model.DefaultScanPlan(2442, 0, 1, 1);
  plan.ports = {1, 2, 3};
  ASSERT_TRUE(model.StartScan(plan));
  model.RunJobs();
  const std::vector<kestrel::ScanCell> cells = kestrel::ShowScan(model);
  ASSERT_EQ(cells.size(), 3u);
  for (size_t i = 0; i < cells.size(); ++i) {
    std::string text = cells[i].Text();
    for (char& c : text) c = c == '\n' ? '|' : c;
    EXPECT_EQ(text, GetParam().texts[i]) << "port " << i + 1;
    EXPECT_EQ(cells[i].state, GetParam().states[i]) << "port " << i + 1;
  }
}

using kestrel::CellState;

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

TEST(ScanLegend, NamesEveryColourOfTheGrid) {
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
}

struct EntryCase {
  const char* name;
  kestrel::ScanEntries scan;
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
  if (error.ok()) {
    EXPECT_EQ(plan.ports.size(), 16u);
  }
}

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
  EXPECT_TRUE(kestrel::ReadTrace(model, "16", "9999", &port, &freqMHz).ok());
  EXPECT_EQ(port, 16);
  EXPECT_EQ(kestrel::ReadTrace(model, "0", "2442", &port, &freqMHz).entry, 0);
  EXPECT_EQ(kestrel::ReadTrace(model, "1", "100", &port, &freqMHz).message, "请输入设备可测的频率: 101-9999 MHz");
}

TEST(Limits, AreReadInDbmAndATextThatIsNoNumberLeavesThatLimitOff) {
  const kestrel::LimitsEntry both = kestrel::ReadLimits("-19.5", "");
  EXPECT_TRUE(both.limits.hasUpper);
  EXPECT_EQ(both.limits.upper, -19.5);
  EXPECT_FALSE(both.limits.hasLower);
  EXPECT_EQ(both.message, "");
  const kestrel::LimitsEntry typing = kestrel::ReadLimits("-", "-21");
  EXPECT_FALSE(typing.limits.hasUpper);
  EXPECT_TRUE(typing.limits.hasLower);
  EXPECT_NE(typing.message, "");
}

}  // namespace
