// Statistics of levels (mean on power, σ in dB, extremes, failures by text), limits, relative
// values, traces and the status in words.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "limit_check.h"
#include "stats.h"
#include "status.h"
#include "trace.h"

namespace {

using measure::Accumulator;
using measure::Verdict;

// Tolerance for results that should agree up to rounding, such as merged against single-run
// statistics.
constexpr double kTolerance = 1e-9;

// Levels in dBm with the mean, sigma and extremes they should give.
struct StatsCase {
  const char* name;
  std::vector<double> levels;
  double meanDbm;
  double sigmaDb;
  double min;
  double max;
};

std::ostream& operator<<(std::ostream& out, const StatsCase& c) { return out << c.name; }

class StatisticsOf : public ::testing::TestWithParam<StatsCase> {};

// The count must equal the number of levels. Mean and sigma must match within 1e-6, and the
// extremes exactly, since they are levels as given.
TEST_P(StatisticsOf, LevelsGiveThePowerMeanTheSpreadInDbAndTheExtremes) {
  Accumulator stats;
  for (double level : GetParam().levels) stats.AddLevel(level);
  const measure::Stats result = stats.Result();
  EXPECT_EQ(result.count, GetParam().levels.size());
  EXPECT_NEAR(result.meanDbm, GetParam().meanDbm, 1e-6);
  EXPECT_NEAR(result.sigmaDb, GetParam().sigmaDb, 1e-6);
  EXPECT_EQ(result.min, GetParam().min);
  EXPECT_EQ(result.max, GetParam().max);
}

// TenDbApart's sigma of 7.071 is the sample standard deviation of -10 and -20 taken in dB (10/√2),
// not on power. SmallSpread's 0.01155 is likewise √(4·0.0001/3), dividing by n-1. One and Equal
// give a sigma of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatisticsOf,
    ::testing::Values(
        StatsCase{"One", {-20}, -20, 0, -20, -20}, StatsCase{"Equal", {-30, -30, -30}, -30, 0, -30, -30},
        // 0.1 mW and 0.01 mW: 0.055 mW is -12.596 dBm, not the -15 dBm a mean of dB gives.
        StatsCase{"TenDbApart", {-10, -20}, -12.5963731051575, 7.0710678118655, -20, -10},
        // 1 mW and 0 mW (-inf is out of reach): 3 dB below the higher one.
        StatsCase{"FarApart", {0, -100}, -3.0102999566, 70.7106781187, -100, 0},
        // The spread about a mean near -20 dBm keeps its precision; the power mean lies above the dB mean.
        StatsCase{"SmallSpread", {-20.01, -19.99, -20.01, -19.99}, -19.9999884871, 0.0115470054, -20.01, -19.99}),
    [](const auto& info) { return std::string(info.param.name); });

// The count includes failures (1 level + 4 failures = 5), and successes is the difference. The
// mean comes from the one level alone. failuresByText groups equal texts in order of first
// appearance, and an empty text is a group of its own.
TEST(Statistics, FailuresCountByTheLibrarysTextAndStayOutOfTheLevels) {
  Accumulator stats;
  stats.AddLevel(-20);
  stats.AddFailure("Over range");
  stats.AddFailure("No Power.");
  stats.AddFailure("Over range");
  stats.AddFailure("");
  const measure::Stats result = stats.Result();
  EXPECT_EQ(result.count, 5u);
  EXPECT_EQ(result.failures, 4u);
  EXPECT_EQ(result.successes(), 1u);
  EXPECT_EQ(result.meanDbm, -20);
  ASSERT_EQ(result.failuresByText.size(), 3u);
  EXPECT_EQ(result.failuresByText[0].text, "Over range");
  EXPECT_EQ(result.failuresByText[0].count, 2u);
  EXPECT_EQ(result.failuresByText[1].text, "No Power.");
  EXPECT_EQ(result.failuresByText[2].text, "");
}

// The first three levels go to one part and the rest to the other, with the failure in the first
// part only. Merging must give what one accumulator fed everything gives. The -30 in the second
// part checks that the minimum comes across the merge.
TEST(Statistics, MergedPartsGiveWhatOneRunGives) {
  const std::vector<double> levels = {-21.5, -20.25, -19, -30, -18.75, -22, -20.5};
  Accumulator whole, first, second;
  for (size_t i = 0; i < levels.size(); ++i) {
    whole.AddLevel(levels[i]);
    (i < 3 ? first : second).AddLevel(levels[i]);
  }
  first.AddFailure("Unit lost");
  whole.AddFailure("Unit lost");
  first.Merge(second);
  const measure::Stats a = whole.Result(), b = first.Result();
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.failures, b.failures);
  EXPECT_NEAR(a.meanDbm, b.meanDbm, kTolerance);
  EXPECT_NEAR(a.sigmaDb, b.sigmaDb, kTolerance);
  EXPECT_EQ(a.min, b.min);
  EXPECT_EQ(a.max, b.max);
}

// With only a failure, the result counts one reading but HasLevel is false, so a caller must check
// it before using the mean.
TEST(Statistics, WithoutLevelsThereIsNoMean) {
  Accumulator stats;
  stats.AddFailure("No Power.");
  EXPECT_FALSE(stats.Result().HasLevel());
  EXPECT_EQ(stats.Result().count, 1u);
}

// ---- Limits and the relative reading --------------------------------------------------------

struct LimitCase {
  // An unset bound is ignored whatever value it holds. The case with no lower bound and value -90
  // passes even though -90 lies below the stored 0.
  bool hasUpper;
  double upper;
  bool hasLower;
  double lower;
  double value;
  Verdict verdict;
};

class LimitsJudge : public ::testing::TestWithParam<LimitCase> {};

// Limits is built in field order, upper and then lower. The value is streamed so a failing case
// shows which one.
TEST_P(LimitsJudge, AValueAgainstUpperAndLower) {
  const LimitCase& c = GetParam();
  measure::Limits limits{c.hasUpper, c.upper, c.hasLower, c.lower};
  EXPECT_EQ(limits.Judge(c.value), c.verdict) << c.value;
}

// No bounds gives kNone, not kPass. The bounds themselves pass, so -10 and -30 are inclusive.
// Going 0.01 dB past either bound gives kAbove or kBelow.
INSTANTIATE_TEST_SUITE_P(Cases, LimitsJudge,
                         ::testing::Values(LimitCase{false, 0, false, 0, -20, Verdict::kNone},
                                           LimitCase{true, -10, true, -30, -20, Verdict::kPass},
                                           LimitCase{true, -10, true, -30, -10, Verdict::kPass},
                                           LimitCase{true, -10, true, -30, -30, Verdict::kPass},
                                           LimitCase{true, -10, true, -30, -9.99, Verdict::kAbove},
                                           LimitCase{true, -10, true, -30, -30.01, Verdict::kBelow},
                                           LimitCase{true, -10, false, 0, -90, Verdict::kPass},
                                           LimitCase{false, 0, true, -30, 40, Verdict::kPass},
                                           // relative: dB around 0
                                           LimitCase{true, 0.5, true, -0.5, 0.75, Verdict::kAbove}));

// An unset reference leaves a value as it is. Once set to -20, Apply subtracts it: -20.5 gives
// -0.5 and -17 gives 3.
TEST(Reference, RelativeValuesAreDbFromTheReferenceWhileSet) {
  measure::Reference reference;
  EXPECT_EQ(reference.Apply(-20.5), -20.5);
  reference = {true, -20};
  EXPECT_EQ(reference.Apply(-20.5), -0.5);
  EXPECT_EQ(reference.Apply(-17), 3);
}

// ---- Traces ---------------------------------------------------------------------------------

TEST(Traces, MaxHoldKeepsEachPositionsHighestAndTheAverageIsOnPower) {
  // Max hold takes each position's highest from any trace: -20 at position 0 from a, and -10 at
  // position 5 from b. latest is the last added. The average at position 0 is on power: 0.01 mW
  // and 0.001 mW average 0.0055 mW, about -22.6 dBm, not the -25 of the dB mean. After Reset, one
  // trace makes max hold and average equal that trace.
  measure::TraceAccumulator traces;
  measure::TraceSamples a, b;
  a.fill(-20);
  b.fill(-30);
  a[5] = -40;
  b[5] = -10;
  traces.Add(a);
  traces.Add(b);
  EXPECT_EQ(traces.traces(), 2u);
  EXPECT_EQ(traces.latest()[0], -30);
  EXPECT_EQ(traces.maxHold()[0], -20);
  EXPECT_EQ(traces.maxHold()[5], -10);
  EXPECT_NEAR(traces.Average()[0], 10 * std::log10((0.01 + 0.001) / 2), kTolerance);
  traces.Reset();
  traces.Add(b);
  EXPECT_EQ(traces.maxHold()[0], -30) << "a reset forgets the earlier traces";
  EXPECT_NEAR(traces.Average()[0], -30, kTolerance);
}

// ---- Status in words ------------------------------------------------------------------------

struct StatusCase {
  // Input, the condition expected and the English words expected.
  const char* name;
  measure::StatusInput input;
  measure::Condition condition;
  const char* english;
};

std::ostream& operator<<(std::ostream& out, const StatusCase& c) { return out << c.name; }

class StatusOf : public ::testing::TestWithParam<StatusCase> {};

// Besides condition and English, every status must carry a non-empty Chinese text.
TEST_P(StatusOf, TheLibrarysTextAndStateInWords) {
  const measure::Status status = measure::DescribeStatus(GetParam().input);
  EXPECT_EQ(status.condition, GetParam().condition);
  EXPECT_EQ(status.english, GetParam().english);
  EXPECT_FALSE(status.chinese.empty());
}

// With the second flag false, the status is OK whatever text the library left. With it set, an
// init failure text with a count of 0 or 2 gives no unit or several units. The no-hardware text
// gives no unit even with a count of -1. A known text gets its own words, and an unknown one
// follows "reading failed:" without its trailing newline. An empty text gives "reading failed"
// alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusOf,
    ::testing::Values(
        StatusCase{"Fine", {true, false, "", 1}, measure::Condition::kOk, "OK"},
        // The library never clears its text: a reading that works again means all is well.
        StatusCase{"OldTextAfterAGoodReading", {true, false, "Over range", 1}, measure::Condition::kOk, "OK"},
        StatusCase{"NotLoaded", {false, true, "", -1}, measure::Condition::kNotLoaded, "library not loaded"},
        StatusCase{"NoUnit", {true, true, "ExecInit_VQ712 fail", 0}, measure::Condition::kNoUnit, "no unit attached"},
        StatusCase{"TwoUnits",
                   {true, true, "ExecInit_VQ712 fail", 2},
                   measure::Condition::kSeveralUnits,
                   "more than one unit attached"},
        StatusCase{"NoHardwareText",
                   {true, true, "No Hardware is found", -1},
                   measure::Condition::kNoUnit,
                   "no unit attached"},
        StatusCase{"Lost", {true, true, "Unit lost", 1}, measure::Condition::kUnitLost, "unit lost"},
        StatusCase{"Frequency",
                   {true, true, "Invalid Freq.", 1},
                   measure::Condition::kFrequencyRefused,
                   "frequency not taken by the unit"},
        StatusCase{"OverRange", {true, true, "Over range", 1}, measure::Condition::kOverRange, "over range"},
        StatusCase{"NoPower", {true, true, "No Power.", 1}, measure::Condition::kNoReading, "no reading from the unit"},
        StatusCase{"AKnownTextInItsWords",
                   {true, true, "open Device fail.\n", 1},
                   measure::Condition::kOther,
                   "reading failed: the unit did not open"},
        StatusCase{"AnUnknownTextAsItCame",
                   {true, true, "Something new\n", 1},
                   measure::Condition::kOther,
                   "reading failed: Something new"},
        StatusCase{"NoText", {true, true, "", 1}, measure::Condition::kOther, "reading failed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
