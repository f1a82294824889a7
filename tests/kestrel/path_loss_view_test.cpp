// What the bench window shows of path loss: the table the library has set (or why it was
// refused), the loss added to the latest reading, and each port's loss in the scan grid; a table
// chosen inside a library call is set only at the next safe point.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bench_library.h"
#include "bench_view.h"

namespace {

using kestrel::BenchModel;
using kestrel::CaptureReading;
using kestrel_test::Bench;
using kestrel_test::BenchLibrary;
using kestrel_test::Pass;

const char kRefusal[] = "path loss table bad.csv, line 4: port 17 is not 1 to 16";

class PathLoss : public Bench {
 protected:
  void SetUp() override {
    Bench::SetUp();
    library.BindPathLoss();
    library.levels = {{1, -20}, {2, -25}, {3, -30}};
    library.losses = {{1, 3.0}, {2, 5.02}};
    library.refusals = {{"bad.csv", kRefusal}};
  }
  kestrel::ReadingView Shown() const { return kestrel::ShowReadings(model.View()); }
};

struct TableCase {
  const char* name;
  std::function<void(BenchLibrary&, BenchModel&)> act;
  const char* table;     // the line the window shows
  const char* pathLoss;  // beside the value after a pass that read -20 dBm on port 1
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

class TableInUse : public PathLoss, public ::testing::WithParamInterface<TableCase> {};

TEST_P(TableInUse, IsShownWithTheLossTheLatestReadingGot) {
  GetParam().act(library, model);
  model.OnCaptureReading(Pass(-20));
  EXPECT_EQ(Shown().table, GetParam().table);
  EXPECT_EQ(Shown().pathLoss, GetParam().pathLoss);
}

const TableCase kTableCases[] = {
    {"None", [](BenchLibrary&, BenchModel&) {}, "路损表: none", ""},
    {"Chosen", [](BenchLibrary&, BenchModel& m) { m.SetPathLossTable("/home/op/cal.csv"); }, "路损表: /home/op/cal.csv",
     "+3.00 dB path loss"},
    {"RefusedWhenChosen", [](BenchLibrary&, BenchModel& m) { m.SetPathLossTable("bad.csv"); },
     "路损表: refused: path loss table bad.csv, line 4: port 17 is not 1 to 16", ""},
    // Set when the library loaded (its setting): the refusal comes from the first loss asked for.
    {"RefusedAtLoad",
     [](BenchLibrary& l, BenchModel&) {
       l.tableState = 2;
       l.tableFile = "bad.csv";
     },
     "路损表: refused: path loss table bad.csv, line 4: port 17 is not 1 to 16", ""},
    {"InUseAtLoad",
     [](BenchLibrary& l, BenchModel&) {
       l.tableState = 1;
       l.tableFile = "cal.csv";
     },
     "路损表: cal.csv", "+3.00 dB path loss"},
    {"Cleared",
     [](BenchLibrary&, BenchModel& m) {
       m.SetPathLossTable("cal.csv");
       m.SetPathLossTable("");
     },
     "路损表: none", ""},
    {"RefusedThenAGoodOne",
     [](BenchLibrary&, BenchModel& m) {
       m.SetPathLossTable("bad.csv");
       m.SetPathLossTable("cal.csv");
     },
     "路损表: cal.csv", "+3.00 dB path loss"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TableInUse, ::testing::ValuesIn(kTableCases),
                         [](const ::testing::TestParamInfo<TableCase>& info) { return info.param.name; });

// The loss is the one of the port and frequency the reading was taken at; a reading the library
// failed for its table shows the library's text, as other failures do, and no loss.
TEST_F(PathLoss, TheLossFollowsTheReadingsPortAndAFailureForTheTableShowsItsText) {
  model.SetPathLossTable("cal.csv");
  model.OnCaptureReading(CaptureReading{true, -20.0, 2, 2442, 0});
  EXPECT_EQ(Shown().pathLoss, "+5.02 dB path loss");
  library.lastError = "no path loss for port 3 in cal.csv";
  model.OnCaptureReading(CaptureReading{false, -99.0, 3, 2442, 0});
  EXPECT_EQ(Shown().value, "-- 读数失败: path loss table not usable (no path loss for port 3 in cal.csv)");
  EXPECT_EQ(Shown().pathLoss, "");
}

// The library's exchange is not re-entrant: a table chosen while a capture's reading waits is set
// after that pass, at the safe point, never inside the reading.
TEST_F(PathLoss, ATableChosenDuringACaptureIsSetAtTheNextSafePoint) {
  model.RunCapture([&] {
    library.calls.push_back("capture pass");
    model.SetPathLossTable("cal.csv");
    EXPECT_EQ(model.pathLossTable().state, pmclient::TableState::kNone);
    model.OnCaptureReading(Pass(-20));
    library.calls.push_back("capture pass");
  });
  EXPECT_EQ(library.calls, (std::vector<std::string>{"capture pass", "table cal.csv", "capture pass"}));
  EXPECT_EQ(Shown().table, "路损表: cal.csv");
}

// Each port's cell carries its loss at the scan's frequency; a port the table has no loss for
// carries none (its readings fail with the library's text instead).
TEST_F(PathLoss, TheScanGridShowsEachPortsLossAtTheScansFrequency) {
  model.SetPathLossTable("cal.csv");
  measure::ScanPlan plan = model.DefaultScanPlan(2442, 0, 1, 0);
  plan.ports = {1, 2, 3};
  ASSERT_TRUE(model.StartScan(plan));
  model.RunJobs();
  const std::vector<kestrel::ScanCell> cells = kestrel::ShowScan(model);
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[0].Text(), "端口 1\n-20.00 dBm\n-20.00 / -20.00\n路损 +3.00 dB");
  EXPECT_EQ(cells[1].loss, "+5.02 dB");
  EXPECT_EQ(cells[2].loss, "");
  EXPECT_EQ(kestrel::ScanRowTexts(cells[1])[kestrel::kLossColumn], "+5.02 dB");
  model.SetPathLossTable("");
  EXPECT_EQ(kestrel::ShowScan(model)[0].loss, "") << "cleared: the grid no longer shows the losses";
}

}  // namespace
