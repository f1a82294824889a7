// The client's path loss layer: the calibration's steps in the order a tool meets them, a point
// summarised from its readings, the table's text and its file, and the library's path loss calls
// against a scripted library.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "loaded_library.h"
#include "path_loss.h"

namespace {

using pmclient::CalibrationPlan;
using pmclient::CalibrationRun;
using Step = CalibrationRun::Step;

// ---- The calibration's steps --------------------------------------------------------------

// A step as a tool meets it: M (move the source), S (settle), R (read), each with port@MHz.
std::string Describe(const CalibrationRun& run) {
  // Any step other than kMoveSource or kSettle is written as R; the test loop calls this only
  // before kDone.
  const char* kind = run.Next() == Step::kMoveSource ? "M" : run.Next() == Step::kSettle ? "S" : "R";
  return std::string(kind) + std::to_string(run.port()) + "@" + std::to_string(run.freqMHz());
}

// One way through the same two-port, two-frequency plan; the settle time and whether every port is
// connected decide which steps appear.
struct StepsCase {
  const char* name;
  bool allConnected;
  int settleMs;
  const char* steps;  // every step until kDone, the tool's reports in between
};

// Googletest prints the parameter with this in failure messages; the name alone is enough.
std::ostream& operator<<(std::ostream& out, const StepsCase& c) { return out << c.name; }

class CalibrationSteps : public ::testing::TestWithParam<StepsCase> {};

// Two ports, two frequencies, two readings a point; each reading is port + MHz / 1000 dBm, so a
// point's numbers show which readings went into it.
TEST_P(CalibrationSteps, FollowThePlanPortByPortThenFrequency) {
  // Ports are given as 3 then 1, so the expected order below shows the run keeps the plan's order
  // rather than sorting it.
  CalibrationPlan plan;
  plan.sourceLevelDbm = 0.0;
  plan.freqsMHz = {2402, 2480};
  plan.ports = {3, 1};
  plan.count = 2;
  plan.settleMs = GetParam().settleMs;
  plan.allConnected = GetParam().allConnected;
  CalibrationRun run(plan);

  std::string steps;
  int done = 0;
  // Drives the run as a tool would, answering each step with its matching report; done counts the
  // reports, must equal run.done() before each step, and must stay below total(), so a run that
  // never reaches kDone stops the test instead of looping.
  while (run.Next() != Step::kDone) {
    ASSERT_EQ(run.done(), done);
    ASSERT_LT(done, run.total()) << steps;
    steps += (steps.empty() ? "" : " ") + Describe(run);
    switch (run.Next()) {
      case Step::kMoveSource:
        run.SourceMoved();
        break;
      case Step::kSettle:
        run.Settled();
        break;
      default:
        // Each reading encodes where it was taken: port 3 at 2402 MHz reads 3 + 2.402 = 5.402 dBm.
        run.Record(run.port() + run.freqMHz() / 1000.0);
    }
    ++done;
  }
  EXPECT_EQ(steps, GetParam().steps);
  EXPECT_EQ(run.done(), run.total());
  EXPECT_EQ(run.total(), done);
  // Once done, the run reports port 0.
  EXPECT_EQ(run.port(), 0);

  // Points come port by port in the plan's order, each port's frequencies in the plan's order.
  const std::vector<std::pair<int, int>> order = {{3, 2402}, {3, 2480}, {1, 2402}, {1, 2480}};
  ASSERT_EQ(run.points().size(), order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    const pmclient::CalibrationPoint& point = run.points()[k];
    EXPECT_EQ(point.port, order[k].first);
    EXPECT_EQ(point.freqMHz, order[k].second);
    EXPECT_EQ(point.count, 2);
    // Both readings of a point are equal, so the mean is that value, 5.402 for port 3 at 2402.
    EXPECT_NEAR(point.meanDbm, order[k].first + order[k].second / 1000.0, 1e-9);
    // With the source at 0 dBm, the loss is 0 minus the mean, so 3@2402 has a loss of -5.402 dB.
    EXPECT_NEAR(point.lossDb, -point.meanDbm, 1e-9);
  }
}

// Moving the source appears once per port, only when the ports are not all connected; settling
// appears before the first reading at each frequency, only when settleMs is above 0; the four runs
// therefore take 10, 14, 8 and 12 steps.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationSteps,
    ::testing::Values(
        StepsCase{"OperatorMovesTheSource", false, 0,
                  "M3@2402 R3@2402 R3@2402 R3@2480 R3@2480 M1@2402 R1@2402 R1@2402 R1@2480 R1@2480"},
        StepsCase{"OperatorMovesTheSourceAndItSettles", false, 50,
                  "M3@2402 S3@2402 R3@2402 R3@2402 S3@2480 R3@2480 R3@2480 "
                  "M1@2402 S1@2402 R1@2402 R1@2402 S1@2480 R1@2480 R1@2480"},
        StepsCase{"AllConnected", true, 0, "R3@2402 R3@2402 R3@2480 R3@2480 R1@2402 R1@2402 R1@2480 R1@2480"},
        StepsCase{"AllConnectedSettlingAtEachPoint", true, 50,
                  "S3@2402 R3@2402 R3@2402 S3@2480 R3@2480 R3@2480 S1@2402 R1@2402 R1@2402 S1@2480 R1@2480 R1@2480"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CalibrationReports, OutOfTurnChangeNothing) {
  CalibrationPlan plan;
  plan.freqsMHz = {2442};
  plan.ports = {1};
  plan.count = 1;
  plan.settleMs = 10;
  CalibrationRun run(plan);
  run.Record(-10.0);  // before the source was moved
  run.Settled();
  EXPECT_EQ(run.Next(), Step::kMoveSource);
  run.SourceMoved();
  run.Record(-10.0);  // before it settled
  EXPECT_EQ(run.Next(), Step::kSettle);
  EXPECT_TRUE(run.points().empty());
  run.Settled();
  run.SourceMoved();
  EXPECT_EQ(run.Next(), Step::kRead);
  run.Record(-12.5);
  EXPECT_EQ(run.Next(), Step::kDone);
  run.Record(-99.0);  // after the end
  ASSERT_EQ(run.points().size(), 1u);
  EXPECT_DOUBLE_EQ(run.points()[0].meanDbm, -12.5);
}

// With no frequency there is no point to take, so the run has no steps and is done at once.
TEST(CalibrationReports, NothingToDoIsDoneAtOnce) {
  CalibrationPlan plan;
  plan.ports = {1, 2};  // and no frequency
  CalibrationRun run(plan);
  EXPECT_EQ(run.Next(), Step::kDone);
  EXPECT_EQ(run.total(), 0);
  EXPECT_EQ(run.done(), 0);
}

// ---- A point from its readings -------------------------------------------------------------

struct PointCase {
  // Readings for one point and the summary SummarisePoint must give them.
  const char* name;
  std::vector<double> dbm;
  double meanDbm;  // of the readings in mW
  double sigmaDb;  // sample deviation of the readings in dB
};

std::ostream& operator<<(std::ostream& out, const PointCase& c) { return out << c.name; }

class PointOf : public ::testing::TestWithParam<PointCase> {};

// Every case uses port 4, 915 MHz and a -10 dBm source, so a loss of -10 minus the mean is
// expected; for Spread that is -10 - (-12.997) = 2.997 dB.
TEST_P(PointOf, AveragesPowerAndSpreadsInDb) {
  const double kSource = -10.0;
  const pmclient::CalibrationPoint point = pmclient::SummarisePoint(4, 915, kSource, GetParam().dbm);
  EXPECT_EQ(point.port, 4);
  EXPECT_EQ(point.freqMHz, 915);
  EXPECT_EQ(point.count, static_cast<int>(GetParam().dbm.size()));
  EXPECT_NEAR(point.meanDbm, GetParam().meanDbm, 1e-3);
  EXPECT_NEAR(point.sigmaDb, GetParam().sigmaDb, 1e-3);
  EXPECT_NEAR(point.lossDb, kSource - GetParam().meanDbm, 1e-3);
}

// A single reading has deviation 0; for Spread the dB values average -13, the squared deviations
// add to 0.08, and 0.08 / 3 = 0.0267 gives 0.163 dB.
INSTANTIATE_TEST_SUITE_P(
    Cases, PointOf,
    ::testing::Values(PointCase{"OneReading", {-13.0}, -13.0, 0.0},
                      PointCase{"Steady", {-15.5, -15.5, -15.5}, -15.5, 0.0},
                      // 0.1 mW and 0.01 mW average to 0.055 mW: -12.596 dBm, not the -15 of the dB.
                      PointCase{"MeanInMilliwattsNotDb", {-10.0, -20.0}, -12.596, 7.071},
                      PointCase{"Spread", {-13.0, -13.2, -12.8, -13.0}, -12.997, 0.163}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The table's text and its file ---------------------------------------------------------

// A locale whose decimal point is a comma, as a tool running in such a locale would have.
struct CommaPoint : std::numpunct<char> {
  // Only the decimal point is changed; grouping and the rest come from the classic locale.
  char do_decimal_point() const override { return ','; }
};

TEST(CalibrationTable, IsWrittenInTheCLocaleWithTheUnitDateAndSource) {
  // Installs the comma locale for the whole program while the text is built, so any number
  // formatted through the global locale would come out as "3,00" and fail the comparison; the
  // locale takes ownership of the facet.
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  std::vector<pmclient::CalibrationPoint> points(2);
  // The fields run port, frequency, mean, sigma, count, loss: the text shows the loss with two
  // decimals and the sigma with three, so -0.996 becomes -1.00 and 0.0456 becomes 0.046, and the
  // mean is not written.
  points[0] = {1, 2442, -13.0, 0.0, 10, 3.0};
  points[1] = {16, 9999, -15.504, 0.0456, 3, -0.996};
  const std::string text = pmclient::CalibrationTableText("SIM000000001", "2026-12-17T23:50:00Z", -10.0, points);
  // Restored before the checks, so a failing check leaves the global locale as it was.
  std::locale::global(before);
  EXPECT_EQ(text,
            "# Pmcore path loss\n"
            "# serial: SIM000000001\n"
            "# date: 2026-12-17T23:50:00Z\n"
            "# source level: -10.00 dBm\n"
            "port,freq_mhz,loss_db,sigma_db,count\n"
            "1,2442,3.00,0.000,10\n"
            "16,9999,-1.00,0.046,3\n");
}

// Seven fields read means the date ran to its final character; that character must be Z, the
// length must match the fixed twenty-character form, and a year before 2024 fails.
TEST(CalibrationTable, DateIsUtcIso8601) {
  const std::string date = pmclient::DateUtcNow();
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char zone = 0;
  ASSERT_EQ(std::sscanf(date.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month, &day, &hour, &minute, &second, &zone),
            7)
      << date;
  EXPECT_EQ(zone, 'Z');
  EXPECT_EQ(date.size(), std::string("2026-12-17T23:50:00Z").size());
  EXPECT_GE(year, 2024);
}

class TableFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the run's random seed and the test name, so each test has its own
    // folder; removing it first clears anything an interrupted earlier run left.
    folder_ = std::filesystem::temp_directory_path() /
              ("path_loss_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Read in binary, so line ends come back exactly as written.
  static std::string Read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The files in the folder, sorted, to see that no temporary is left behind.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      names.push_back(entry.path().filename().string());
    // Sorted, so the comparison does not depend on the order the directory lists its entries.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path folder_;
};

// The old table is longer than the new one, so any of its tail left after the new text would show;
// the listing then proves the write used no temporary that stayed behind.
TEST_F(TableFile, ReplacesTheOldTableWholeAndLeavesNoTemporary) {
  const std::filesystem::path file = folder_ / "loss.csv";
  // The unnamed stream closes at the end of this statement, before WriteTableFile opens the file.
  std::ofstream(file) << "an older table, longer than the new one\n";
  std::string error;
  ASSERT_TRUE(pmclient::WriteTableFile(file.string(), "port,freq_mhz,loss_db\n1,2442,3.00\n", &error)) << error;
  EXPECT_EQ(Read(file), "port,freq_mhz,loss_db\n1,2442,3.00\n");
  EXPECT_EQ(Files(), std::vector<std::string>{"loss.csv"});
}

TEST_F(TableFile, ThatCannotBeWrittenSaysSoAndLeavesNothing) {
  struct Case {
    const char* name;
    std::filesystem::path file;
  };
  // A folder takes the table's name, so writing over it must fail; after each failed write the
  // folder must still be the only entry.
  std::filesystem::create_directories(folder_ / "a folder");
  const Case cases[] = {
      {"in a missing folder", folder_ / "missing" / "loss.csv"},
      {"over a folder", folder_ / "a folder"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(pmclient::WriteTableFile(c.file.string(), "1,2442,3.00\n", &error)) << c.name;
    // rfind from position 0 checks only that the message starts with "cannot write <path>: "; the
    // reason after it is left unchecked.
    EXPECT_EQ(error.rfind("cannot write " + c.file.string() + ": ", 0), 0u) << c.name << ": " << error;
    EXPECT_EQ(Files(), std::vector<std::string>{"a folder"}) << c.name;
  }
}

// The table the calibration writes is one the library reads: the built library, loaded over the
// stand-in's unit, takes it and gives its losses back, interpolated; with another unit's serial
// it refuses the readings.
TEST_F(TableFile, IsReadBackByTheLibrary) {
  const std::filesystem::path copy = folder_ / "libPmcore.so";  // its log beside it is the test's own
  std::filesystem::copy_file(PMCORE_LIBRARY, copy);
  setenv("PMCORE_HIDAPI", PMSIM_HIDAPI, 1);
  setenv("PMSIM_OPTIONS", "", 1);  // the default unit, SIM000000001
  setenv("PMCORE_UNIT_LOG_DIR", (folder_ / "logs").c_str(), 1);
  // Removed so that values set where the tests run cannot reach the library.
  unsetenv("PMCORE_PATH_LOSS_FILE");
  unsetenv("PMCORE_UNIT_SERIAL");
  pmclient::LoadedLibrary library;
  std::string error;
  ASSERT_TRUE(library.Open(copy.string(), &error)) << error;
  pmapi::Api api{};
  // The test takes a null result from Bind as the entry points having been bound.
  ASSERT_EQ(library.Bind(api), nullptr);

  // Port 1 has points at 2402 and 2482 MHz with losses 3.1 and 3.9; port 16 has one point, at 5500
  // MHz.
  const std::vector<pmclient::CalibrationPoint> points = {
      {1, 2402, -13.1, 0.01, 10, 3.1}, {1, 2482, -13.9, 0.02, 10, 3.9}, {16, 5500, -9.75, 0.0, 3, -0.25}};
  const std::string file = (folder_ / "t.csv").string();
  const auto write = [&](const std::string& serial) {
    std::string why;
    ASSERT_TRUE(pmclient::WriteTableFile(
        file, pmclient::CalibrationTableText(serial, pmclient::DateUtcNow(), -10.0, points), &why))
        << why;
  };
  write("SIM000000001");
  // The first table carries the serial of the default unit.
  const pmclient::Outcome set = pmclient::SetPathLossTable(api, file);
  ASSERT_TRUE(set.ok) << set.text;
  EXPECT_EQ(pmclient::PathLossTable(api).state, pmclient::TableState::kInUse);
  EXPECT_EQ(pmclient::PathLossTable(api).file, file);
  const struct {
    int port, freqMHz;
    double lossDb;
  } cases[] = {{1, 2402, 3.1}, {1, 2442, 3.5}, {1, 2300, 3.1}, {1, 5000, 3.9}, {16, 5500, -0.25}};
  for (const auto& c : cases) {
    double lossDb = 0.0;
    const pmclient::Outcome loss = pmclient::PathLossAt(api, c.port, c.freqMHz, &lossDb);
    EXPECT_TRUE(loss.ok) << loss.text;
    EXPECT_NEAR(lossDb, c.lossDb, 1e-9) << c.port << "@" << c.freqMHz;
  }

  // A table written for another serial is still accepted when set; the refusal comes when a loss
  // is asked, and its text names both serials.
  write("SIM000000002");
  ASSERT_TRUE(pmclient::SetPathLossTable(api, file).ok);
  double lossDb = 0.0;
  const pmclient::Outcome other = pmclient::PathLossAt(api, 1, 2442, &lossDb);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(other.text, "path loss table " + file + " is for unit SIM000000002, not SIM000000001");
  EXPECT_EQ(other.condition, pmclient::Condition::kPathLossUnusable);
}

// ---- The library's path loss calls, scripted -----------------------------------------------

struct Library {
  // Static state of a scripted library that only its calls change; Api() resets it for each test.
  static std::string text;  // the last-error text
  static std::string file;  // the table set
  static int state;         // PmApi_GetPathLossFile's answer
  static int clears;
  static int port, freqMHz;  // the last PmApi_GetPathLoss asked for
  static int unit;

  static void PMAPI_CALL ClearText() { text.clear(); }
  static const char* PMAPI_CALL Text() { return text.c_str(); }
  // "bad.csv" is refused with state 2 and sets a reason in the error text; any other name is
  // accepted with state 1, and the result is true only when accepted.
  static PmBool PMAPI_CALL Set(const char* given) {
    file = given;
    state = file == "bad.csv" ? 2 : 1;
    if (state == 2) text = "path loss table bad.csv, line 4: port 17 is not 1 to 16";
    return state == 1;
  }
  // Counts its calls, so a test can see that an empty file name clears the table rather than
  // setting one.
  static void PMAPI_CALL Clear() {
    ++clears;
    state = 0;
    file.clear();
  }
  // Records the unit, port and frequency asked for; port 9 has no loss and sets a reason, while
  // every other port answers 3.25 dB.
  static PmBool PMAPI_CALL Loss(int cuSeq, int atPort, int atMHz, double* lossDb) {
    unit = cuSeq;
    port = atPort;
    freqMHz = atMHz;
    if (atPort == 9) {
      text = "no path loss for port 9 in t.csv";
      return false;
    }
    *lossDb = 3.25;
    return true;
  }
  // Copies the table's name into the caller's buffer, cut to fit size, and returns the state: the
  // tests read 0 as kNone, 1 as kInUse and 2 as kRefused.
  static int PMAPI_CALL File(char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%s", file.c_str());
    return state;
  }

  // Starts each test with no text, no table and no calls seen; unit starts at -1, so a call asking
  // for unit 0 is seen to have happened.
  static pmapi::Api Api() {
    text.clear();
    file.clear();
    state = clears = port = freqMHz = 0;
    unit = -1;
    pmapi::Api api{};
    api.PmApi_ClearLastError = &ClearText;
    api.PmApi_GetLastError = &Text;
    api.PmApi_SetPathLoss = &Set;
    api.PmApi_ClearPathLoss = &Clear;
    api.PmApi_GetPathLoss = &Loss;
    api.PmApi_GetPathLossFile = &File;
    return api;
  }
};
// Definitions of the static members the scripted calls share.
std::string Library::text, Library::file;
int Library::state, Library::clears, Library::port, Library::freqMHz, Library::unit;

// Setting an empty name must reach PmApi_ClearPathLoss exactly once and leave no table and no file
// name.
TEST(PathLossCalls, SetTableIsInUseAndEmptyClears) {
  const pmapi::Api api = Library::Api();
  EXPECT_EQ(pmclient::PathLossTable(api).state, pmclient::TableState::kNone);
  EXPECT_TRUE(pmclient::SetPathLossTable(api, "t.csv").ok);
  const pmclient::TableInUse table = pmclient::PathLossTable(api);
  EXPECT_EQ(table.state, pmclient::TableState::kInUse);
  EXPECT_EQ(table.file, "t.csv");
  EXPECT_TRUE(pmclient::SetPathLossTable(api, "").ok);
  EXPECT_EQ(Library::clears, 1);
  EXPECT_EQ(pmclient::PathLossTable(api).state, pmclient::TableState::kNone);
  EXPECT_EQ(pmclient::PathLossTable(api).file, "");
}

// The "Unit lost" left beforehand must not be reported; the outcome carries Set's own reason, and
// the refused file stays on record with state kRefused.
TEST(PathLossCalls, RefusedTableCarriesItsReason) {
  const pmapi::Api api = Library::Api();
  Library::text = "Unit lost";  // an older failure's
  const pmclient::Outcome set = pmclient::SetPathLossTable(api, "bad.csv");
  EXPECT_FALSE(set.ok);
  EXPECT_EQ(set.text, "path loss table bad.csv, line 4: port 17 is not 1 to 16");
  EXPECT_EQ(set.condition, pmclient::Condition::kPathLossUnusable);
  const pmclient::TableInUse table = pmclient::PathLossTable(api);
  EXPECT_EQ(table.state, pmclient::TableState::kRefused);
  EXPECT_EQ(table.file, "bad.csv");
}

// PathLossAt passes unit 0 for the one open unit along with the port and frequency, and hands back
// the library's loss through the pointer.
TEST(PathLossCalls, LossIsAskedOfTheOneUnitAtThePortAndFrequency) {
  const pmapi::Api api = Library::Api();
  double loss = 0.0;
  EXPECT_TRUE(pmclient::PathLossAt(api, 5, 2442, &loss).ok);
  EXPECT_EQ(Library::unit, 0);
  EXPECT_EQ(Library::port, 5);
  EXPECT_EQ(Library::freqMHz, 2442);
  EXPECT_DOUBLE_EQ(loss, 3.25);
  const pmclient::Outcome missing = pmclient::PathLossAt(api, 9, 2442, &loss);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.text, "no path loss for port 9 in t.csv");
  EXPECT_EQ(missing.condition, pmclient::Condition::kPathLossUnusable);
}

// A library older than path loss tables: none in use, none can be set, clearing is harmless.
TEST(PathLossCalls, OlderLibraryHasNoTable) {
  // Only the error-text calls are bound, as in a library without path loss tables: no table is in
  // use, clearing succeeds, and setting or asking for a loss fails.
  pmapi::Api api{};
  api.PmApi_ClearLastError = &Library::ClearText;
  api.PmApi_GetLastError = &Library::Text;
  EXPECT_EQ(pmclient::PathLossTable(api).state, pmclient::TableState::kNone);
  EXPECT_TRUE(pmclient::SetPathLossTable(api, "").ok);
  EXPECT_FALSE(pmclient::SetPathLossTable(api, "t.csv").ok);
  double loss = 0.0;
  EXPECT_FALSE(pmclient::PathLossAt(api, 1, 2442, &loss).ok);
}

}  // namespace
