// The series: statistics over a window from the raw readings and from the envelope, the
// envelope's extremes, bounded memory, peak hold and verdicts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "series.h"

namespace {

using measure::Series;
using measure::Stats;
using measure::Verdict;

// A series whose raw span and bucket bound are small, so that a test reaches the envelope and
// its merging with few readings.
Series::Config SmallConfig() {
  Series::Config config;
  config.rawSpanS = 10;
  config.rawCapacity = 1000;
  config.bucketS = 1;
  config.maxBuckets = 64;
  return config;
}

// A level that changes with time, so that each window has its own statistics.
double LevelAt(int i) { return -20.0 + 0.5 * std::sin(i * 0.37) + (i % 7) * 0.1; }

struct WindowCase {
  const char* name;
  double spanS;
};

std::ostream& operator<<(std::ostream& out, const WindowCase& c) { return out << c.name; }

class WindowOfSeries : public ::testing::TestWithParam<WindowCase> {};

// Ten readings a second for 30 seconds, one failure every 50; raw readings cover the last 10 s.
// Windows within the raw span are exact to the reading; longer ones are whole buckets, and each
// whole-second window matches the readings from that second on.
TEST_P(WindowOfSeries, GivesTheStatisticsOfTheReadingsInTheWindow) {
  Series series(SmallConfig());
  measure::Accumulator expected;
  const int readings = 300;
  const double last = (readings - 1) * 0.1;
  const double span = GetParam().spanS;
  for (int i = 0; i < readings; ++i) {
    const double t = i * 0.1;
    const bool inWindow = span <= 0 || t >= last - span - 1e-9;
    if (i % 50 == 49) {
      series.AddFailure(t, "No Power.");
      if (inWindow) expected.AddFailure("No Power.");
    } else {
      series.AddLevel(t, LevelAt(i));
      if (inWindow) expected.AddLevel(static_cast<float>(LevelAt(i)));
    }
  }
  const Stats want = expected.Result(), got = series.Window(span);
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(got.failures, want.failures);
  EXPECT_FLOAT_EQ(got.min, want.min);
  EXPECT_FLOAT_EQ(got.max, want.max);
  EXPECT_NEAR(got.meanDbm, want.meanDbm, 1e-6);
  EXPECT_NEAR(got.sigmaDb, want.sigmaDb, 1e-6);
}

// 29.9 s is the last reading: windows of 4.9 s and 9.9 s are raw; 19.9 s (from 10.0 s) and all
// come from the buckets.
INSTANTIATE_TEST_SUITE_P(Spans, WindowOfSeries,
                         ::testing::Values(WindowCase{"Raw5s", 4.9}, WindowCase{"Raw10s", 9.9},
                                           WindowCase{"Buckets20s", 19.9}, WindowCase{"All", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SpikeCase {
  const char* name;
  int readings;  // at 100 a second
  double spanS;  // the trend's window
};

std::ostream& operator<<(std::ostream& out, const SpikeCase& c) { return out << c.name; }

class Decimation : public ::testing::TestWithParam<SpikeCase> {};

// One reading far above and one far below the rest, among many: each survives in its column of
// a trend much narrower than the readings, from raw readings and from merged buckets alike.
TEST_P(Decimation, KeepsTheExtremesInTheirColumns) {
  Series series(SmallConfig());
  const int readings = GetParam().readings;
  const int high = readings - readings / 3, low = readings - readings / 5;
  for (int i = 0; i < readings; ++i) {
    const double level = i == high ? 5.0 : i == low ? -45.0 : -20.0 + (i % 3) * 0.01;
    series.AddLevel(i * 0.01, level);
  }
  const size_t columns = 50;
  const std::vector<measure::EnvelopePoint> trend = series.Envelope(GetParam().spanS, columns);
  ASSERT_EQ(trend.size(), columns);
  double top = -100, bottom = 100;
  size_t topColumn = 0, bottomColumn = 0;
  for (size_t c = 0; c < trend.size(); ++c) {
    if (!trend[c].hasLevel) continue;
    if (trend[c].max > top) top = trend[c].max, topColumn = c;
    if (trend[c].min < bottom) bottom = trend[c].min, bottomColumn = c;
  }
  EXPECT_EQ(top, 5.0);
  EXPECT_EQ(bottom, -45.0);
  // The spike lies in its column, give or take the bucket it was folded into.
  const measure::EnvelopePoint& column = trend[topColumn];
  EXPECT_NEAR((column.t0 + column.t1) / 2, high * 0.01, column.t1 - column.t0 + series.bucketWidth());
  EXPECT_LT(topColumn, bottomColumn) << "the high spike came first";
}

INSTANTIATE_TEST_SUITE_P(Sources, Decimation,
                         ::testing::Values(SpikeCase{"FromRawReadings", 900, 0},
                                           SpikeCase{"FromMergedBuckets", 30000, 0},
                                           SpikeCase{"FromBucketsOfAWindow", 30000, 200}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SeriesMemory, StaysBoundedAsBucketsMergeAndRawReadingsAge) {
  Series series(SmallConfig());
  for (int i = 0; i < 200000; ++i) series.AddLevel(i * 0.01, -20);
  EXPECT_LE(series.rawCount(), 1001u);
  EXPECT_LE(series.bucketCount(), 64u);
  EXPECT_GE(series.bucketWidth(), 32.0) << "2000 s of readings fit 64 buckets only at 32 s or more";
  const Stats all = series.Window(0);
  EXPECT_EQ(all.count, 200000u) << "merging loses no reading";
}

TEST(SeriesMemory, RawCapacityLimitsTheRawReadingsEvenWithinTheSpan) {
  Series::Config config = SmallConfig();
  config.rawCapacity = 100;
  Series series(config);
  for (int i = 0; i < 1000; ++i) series.AddLevel(i * 0.001, -20);
  EXPECT_EQ(series.rawCount(), 100u);
  EXPECT_EQ(series.Window(0).count, 1000u);
  EXPECT_EQ(series.Window(0.5).count, 1000u) << "from whole buckets: the one bucket of 0 to 1 s holds them all";
}

TEST(PeakHold, KeepsTheHighestLevelUntilReset) {
  Series series;
  EXPECT_FALSE(series.hasPeak());
  series.AddLevel(0, -20);
  series.AddLevel(1, -12.5);
  series.AddFailure(2, "Over range");
  series.AddLevel(3, -18);
  EXPECT_EQ(series.peak(), -12.5);
  series.ResetPeak();
  EXPECT_FALSE(series.hasPeak());
  series.AddLevel(4, -19);
  EXPECT_EQ(series.peak(), -19);
}

TEST(Verdicts, CountInTheWindowAsTheyWereJudgedWhenTheyCame) {
  Series series(SmallConfig());
  const Verdict verdicts[] = {Verdict::kPass, Verdict::kAbove, Verdict::kBelow, Verdict::kAbove, Verdict::kNone};
  // 20 s of readings: the last 5 s from raw readings, all of it from the buckets.
  size_t aboveInLast5s = 0, belowInLast5s = 0, passedInLast5s = 0;
  for (int i = 0; i < 40; ++i) {
    series.AddLevel(i * 0.5, -20, verdicts[i % 5]);
    if (i * 0.5 >= 14.5) {
      aboveInLast5s += verdicts[i % 5] == Verdict::kAbove;
      belowInLast5s += verdicts[i % 5] == Verdict::kBelow;
      passedInLast5s += verdicts[i % 5] == Verdict::kPass;
    }
  }
  EXPECT_EQ(series.Window(5).above, aboveInLast5s);
  EXPECT_EQ(series.Window(5).below, belowInLast5s);
  EXPECT_EQ(series.Window(5).passed, passedInLast5s);
  EXPECT_EQ(series.Window(0).above, 16u);
  EXPECT_EQ(series.Window(0).below, 8u);
  EXPECT_EQ(series.Window(0).passed, 8u) << "a reading that came without limits is not counted as passed";
}

TEST(FailureTexts, AreKeptPerReading) {
  Series series;
  series.AddFailure(0, "Over range");
  series.AddLevel(1, -20);
  series.AddFailure(2, "Unit lost");
  EXPECT_EQ(series.FailureText(series.latest()), "Unit lost");
  EXPECT_EQ(series.Window(0).failuresByText.size(), 2u);
}

}  // namespace
