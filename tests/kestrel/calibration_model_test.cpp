// The calibration panel's state machine over the scripted library: prompts for each port unless
// every path has its source, reads uncorrected at the bench's safe points, stops on a failed
// reading or a cancel with nothing written, and always sets the table in use back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_library.h"
#include "bench_view.h"
#include "calibration_model.h"

namespace {

using kestrel::BenchModel;
using kestrel::CalibrationModel;
using kestrel::CalibrationState;
using kestrel::Job;
using kestrel_test::Bench;

namespace fs = std::filesystem;

// Scripts ports 1 and 2 to read -13 and -15.5 dBm with a scripted loss of 1.0 each, and makes
// old.csv the table in use. Each test gets an empty temporary folder for saved tables.
class Calibration : public Bench {
 protected:
  void SetUp() override {
    Bench::SetUp();
    library.BindPathLoss();
    library.BindList();
    library.levels = {{1, -13.0}, {2, -15.5}};
    library.losses = {{1, 1.0}, {2, 1.0}};
    model.RefreshUnitCount();  // the unit's serial number, which a table names
    model.SetPathLossTable("old.csv");
    // The call log is cleared after old.csv is set, so a run's first logged call is its own table
    // clear.
    library.calls.clear();
    char pattern[] = "/tmp/kestrel-calibration.XXXXXX";
    // mkdtemp fills in the XXXXXX in place; folder keeps a copy of the path after the pattern goes
    // out of scope.
    folder = mkdtemp(pattern);
  }
  void TearDown() override {
    fs::remove_all(folder);
    Bench::TearDown();
  }

  // This plan gives 2 ports × 2 frequencies × 2 readings = 8 readings when the run completes.
  pmclient::CalibrationPlan Plan(bool allConnected) const {
    pmclient::CalibrationPlan plan;
    plan.sourceLevelDbm = -10;
    plan.freqsMHz = {2402, 2480};
    plan.ports = {1, 2};
    plan.count = 2;
    plan.allConnected = allConnected;
    return plan;
  }
  // rfind with start 0 tests for a "get " prefix, so only readings are counted.
  size_t Readings() const {
    return std::count_if(library.calls.begin(), library.calls.end(),
                         [](const std::string& call) { return call.rfind("get ", 0) == 0; });
  }
  // The calls to the library's table, in order.
  std::vector<std::string> TableCalls() const {
    std::vector<std::string> tables;
    for (const std::string& call : library.calls) {
      if (call.find("table ") != std::string::npos) tables.push_back(call);
    }
    return tables;
  }
  std::string Prompt() const { return kestrel::ShowCalibration(model, calibration).prompt; }

  // Built on the Bench's model, which as a base-class member is constructed before this one.
  CalibrationModel calibration{model};
  fs::path folder;
};

// Every reading comes after the table is cleared and before it is set back: the losses are the
// paths' own, never corrected by the table they replace.
TEST_F(Calibration, WithEverySourceConnectedItReadsEachPortAndFrequencyUncorrectedWithoutAPrompt) {
  std::vector<CalibrationState> seen;
  // Records the state at every sleep, which is the bench's safe point between readings; no kPrompt
  // state may show up there.
  library.duringSleep = [&] { seen.push_back(calibration.state()); };
  ASSERT_TRUE(calibration.Start(Plan(true)));
  model.RunJobs();
  EXPECT_EQ(calibration.state(), CalibrationState::kDone);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), CalibrationState::kPrompt), 0);
  EXPECT_EQ(Readings(), 8u);
  EXPECT_EQ(library.calls.front(), "table ");
  EXPECT_EQ(library.calls.back(), "table old.csv");
  const std::vector<pmclient::CalibrationPoint>& points = calibration.points();
  ASSERT_EQ(points.size(), 4u);
  for (const pmclient::CalibrationPoint& point : points) {
    // Loss is the source level minus the reading: port 1 gives -10 − (-13) = 3.0, and port 2 gives
    // -10 − (-15.5) = 5.5. The scripted 1.0 loss never shows because the table is cleared.
    EXPECT_NEAR(point.lossDb, point.port == 1 ? 3.0 : 5.5, 1e-9) << point.port << " " << point.freqMHz;
  }
  EXPECT_EQ(model.pathLossTable().file, "old.csv");
  EXPECT_EQ(model.job(), Job::kNone);
}

TEST_F(Calibration, OtherwiseItPromptsForEachPortAndReadsOnlyAfterContinue) {
  ASSERT_TRUE(calibration.Start(Plan(false)));
  EXPECT_EQ(Prompt(), "Connect the source to port 1, then press Continue");
  kestrel::CalibrationView view = kestrel::ShowCalibration(model, calibration);
  // While waiting at a prompt, only Continue and Cancel are offered.
  EXPECT_TRUE(view.proceed && view.cancel && !view.start && !view.save);
  model.RunJobs();
  EXPECT_EQ(Readings(), 0u) << "nothing read before the operator continues";
  calibration.Continue();
  model.RunJobs();
  // Port 1 alone gives 2 frequencies × 2 readings = 4.
  EXPECT_EQ(Readings(), 4u);
  EXPECT_EQ(Prompt(), "Connect the source to port 2, then press Continue");
  calibration.Continue();
  model.RunJobs();
  EXPECT_EQ(calibration.state(), CalibrationState::kDone);
  view = kestrel::ShowCalibration(model, calibration);
  EXPECT_TRUE(view.save && view.start && !view.proceed && !view.cancel);
  EXPECT_EQ(view.prompt, "");
  // The table is cleared once and set back once for the whole run, not once per port.
  EXPECT_EQ(TableCalls(), (std::vector<std::string>{"table ", "table old.csv"}));
}

struct CancelCase {
  const char* name;
  bool allConnected;
  size_t atCall;  // the reading a cancel is clicked inside; 0: at the first prompt
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.name; }

class Cancelled : public Calibration, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(Cancelled, MidwayWritesNothingAndSetsTheTableBack) {
  // Cancel is run from inside the library call with this number, as if the operator clicked it
  // mid-reading.
  if (GetParam().atCall > 0) library.atCall[GetParam().atCall] = [&] { calibration.Cancel(); };
  ASSERT_TRUE(calibration.Start(Plan(GetParam().allConnected)));
  if (GetParam().atCall == 0) calibration.Cancel();
  model.RunJobs();
  EXPECT_EQ(calibration.state(), CalibrationState::kCancelled);
  EXPECT_EQ(model.job(), Job::kNone);
  // A cancel at the prompt reads nothing; a cancel inside the third reading leaves at most three.
  EXPECT_LE(Readings(), 3u);
  EXPECT_EQ(TableCalls().back(), "table old.csv") << "set back, never inside the reading it was cancelled in";
  std::string error;
  EXPECT_FALSE(calibration.Save((folder / "cal.csv").string(), "2026-12-17T00:00:00Z", &error));
  EXPECT_TRUE(fs::is_empty(folder)) << "a cancelled run writes no file";
  EXPECT_EQ(kestrel::ShowCalibration(model, calibration).progress, "已取消 — calibration cancelled, nothing written");
}

// The cancel inside the third reading.
const CancelCase kCancelCases[] = {{"AtThePrompt", false, 0}, {"InsideAReading", true, 3}};

INSTANTIATE_TEST_SUITE_P(Cases, Cancelled, ::testing::ValuesIn(kCancelCases),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

TEST_F(Calibration, AFailedReadingStopsTheRunWithItsText) {
  // With port 2's level gone, its first reading fails with "No Power.", after port 1's four
  // readings have succeeded.
  library.levels.erase(2);
  ASSERT_TRUE(calibration.Start(Plan(true)));
  model.RunJobs();
  EXPECT_EQ(calibration.state(), CalibrationState::kFailed);
  EXPECT_EQ(calibration.failure(), "No Power.");
  EXPECT_EQ(Readings(), 5u) << "port 1's four readings, then the one that failed";
  EXPECT_NE(kestrel::ShowCalibration(model, calibration).progress.find("No Power."), std::string::npos);
  EXPECT_EQ(TableCalls().back(), "table old.csv");
}

std::string FileText(const fs::path& file) {
  // Reads the whole file into one string through its stream buffer.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Saved, the table names the unit; used, it is the library's table from then on (and stays so:
// it is what the next run sets back).
TEST_F(Calibration, SaveWritesTheUnitsTableAndUseSetsIt) {
  ASSERT_TRUE(calibration.Start(Plan(true)));
  model.RunJobs();
  const fs::path file = folder / "cal.csv";
  std::string error;
  // Use both writes the table and makes it the library's table in use.
  ASSERT_TRUE(calibration.Use(file.string(), "2026-12-17T00:00:00Z", &error)) << error;
  EXPECT_EQ(FileText(file), calibration.TableText("2026-12-17T00:00:00Z"));
  EXPECT_NE(FileText(file).find("# serial: SIM000000001"), std::string::npos) << FileText(file);
  EXPECT_EQ(TableCalls().back(), "table " + file.string());
  EXPECT_EQ(model.pathLossTable().file, file.string());
  // A second run now sets back the new file, not old.csv.
  ASSERT_TRUE(calibration.Start(Plan(true)));
  model.RunJobs();
  EXPECT_EQ(TableCalls().back(), "table " + file.string());
}

TEST_F(Calibration, NoTableIsSavedForAUnitWhoseSerialIsUnknown) {
  // With no serials scripted and a fresh model that never refreshed its unit, the serial is
  // unknown, so Save refuses and writes nothing.
  library.serials.clear();
  BenchModel unknown;
  CalibrationModel run(unknown);
  ASSERT_TRUE(run.Start(Plan(true)));
  unknown.RunJobs();
  std::string error;
  EXPECT_FALSE(run.Save((folder / "cal.csv").string(), "2026-12-17T00:00:00Z", &error));
  EXPECT_EQ(error, "the unit's serial number is not known");
  EXPECT_TRUE(fs::is_empty(folder));
}

struct CalibrationEntryCase {
  const char* name;
  kestrel::CalibrationEntries texts;
  // Index of the entry expected to be reported: 0 is the source level, 1 the frequencies, 2 the
  // ports, 3 the count, and -1 means every entry read.
  int entry;
};

void PrintTo(const CalibrationEntryCase& c, std::ostream* out) { *out << c.name; }

class CalibrationEntries : public Bench, public ::testing::WithParamInterface<CalibrationEntryCase> {};

TEST_P(CalibrationEntries, AreReadAndChecked) {
  pmclient::CalibrationPlan plan;
  const kestrel::EntryError error = kestrel::ReadCalibration(model, GetParam().texts, &plan);
  EXPECT_EQ(error.entry, GetParam().entry) << error.message;
  if (error.ok()) {
    EXPECT_EQ(plan.sourceLevelDbm, -10);
    EXPECT_EQ(plan.freqsMHz, (std::vector<int>{2402, 2480}));
    // A range such as 5-8 expands inclusively to 5, 6, 7 and 8.
    EXPECT_EQ(plan.ports, (std::vector<int>{1, 2, 5, 6, 7, 8}));
    EXPECT_EQ(plan.count, 3);
    EXPECT_TRUE(plan.allConnected);
  } else {
    EXPECT_FALSE(error.message.empty());
  }
}

// Each bad case spoils one field and expects only that field to be reported: 1000 MHz is not a
// frequency the unit reads, a repeat is refused for frequencies and ports alike, port 17 is beyond
// the unit, and a count of 0 is refused.
const CalibrationEntryCase kCalibrationEntryCases[] = {
    {"AllRead", {"-10", "2402,2480", "1,2,5-8", "3", true}, -1},
    {"ASourceLevelThatIsNoNumber", {"minus ten", "2402,2480", "1,2,5-8", "3", true}, 0},
    {"AFrequencyTheUnitDoesNotRead", {"-10", "2402,1000", "1,2,5-8", "3", true}, 1},
    {"AFrequencyTwice", {"-10", "2402,2402", "1,2,5-8", "3", true}, 1},
    {"NoFrequency", {"-10", "", "1,2,5-8", "3", true}, 1},
    {"APortBeyondTheUnits", {"-10", "2402,2480", "1,17", "3", true}, 2},
    {"APortTwice", {"-10", "2402,2480", "1-3,2", "3", true}, 2},
    {"NoReadings", {"-10", "2402,2480", "1,2,5-8", "0", true}, 3},
};

TEST_F(Bench, TheCalibrationsStartingEntriesReadAsEveryPortOfTheUnit) {
  pmclient::CalibrationPlan plan;
  // The default entries must read without error and list exactly as many ports as the unit has.
  EXPECT_TRUE(kestrel::ReadCalibration(model, kestrel::DefaultCalibrationEntries(model), &plan).ok());
  EXPECT_EQ(plan.ports.size(), static_cast<size_t>(model.portCount()));
}

INSTANTIATE_TEST_SUITE_P(Cases, CalibrationEntries, ::testing::ValuesIn(kCalibrationEntryCases),
                         [](const ::testing::TestParamInfo<CalibrationEntryCase>& info) { return info.param.name; });

}  // namespace
