// The bench window's model without a toolkit: what it makes of the capture's passes (series,
// relative reading, limits, CSV, status), and how it steps scans and traces only at safe points:
// from the capture's passes while a capture runs, from its own loop otherwise, with a capture
// started during one of its library calls deferred.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench_library.h"

namespace {

using kestrel::BenchModel;
using kestrel::CaptureReading;
using kestrel::Job;
using kestrel_test::Bench;
using kestrel_test::BenchLibrary;
using kestrel_test::Pass;
using measure::Verdict;

TEST_F(Bench, ThePassesOfTheCaptureFillTheSeriesWithTheShownValueAndTheFailuresText) {
  model.AddReading(0, Pass(-18.5), "");
  library.lastError = "Over range";
  model.OnCaptureReading(Pass(0, false));
  const measure::Stats stats = model.series().Window(0);
  EXPECT_EQ(stats.count, 2u);
  EXPECT_EQ(stats.meanDbm, -18.5);
  ASSERT_EQ(stats.failuresByText.size(), 1u);
  EXPECT_EQ(stats.failuresByText[0].text, "Over range");
  EXPECT_EQ(model.CurrentStatus().condition, measure::Condition::kOverRange);
  model.OnCaptureReading(Pass(-20));
  EXPECT_EQ(model.CurrentStatus().condition, measure::Condition::kOk) << "the text stays, the reading works again";
}

// No unit at load: the library's text says only that discovery failed; the count says why, until
// a reading works.
TEST_F(Bench, TheStatusTellsNoUnitByTheCountUntilAReadingWorks) {
  static int units = 0;
  library.lastError = "ExecInit_VQ712 fail";
  model.Attach();  // without a loaded library it binds nothing: the fakes go in again
  library.Bind();
  g_benchApi.PmApi_Get_List = [](int* count) { *count = units; };
  model.RefreshUnitCount();
  model.OnCaptureReading(Pass(0, false));
  EXPECT_TRUE(model.UnitCountWanted());
  EXPECT_EQ(model.CurrentStatus().condition, measure::Condition::kNoUnit);
  units = 2;
  model.RefreshUnitCount();
  EXPECT_EQ(model.CurrentStatus().condition, measure::Condition::kSeveralUnits);
  model.OnCaptureReading(Pass(-20));
  EXPECT_EQ(model.CurrentStatus().condition, measure::Condition::kOk);
  EXPECT_FALSE(model.UnitCountWanted());
}

TEST_F(Bench, RelativeReadingIsTheLevelLessTheReference) {
  for (double level : {-20.0, -20.0, -20.0}) model.AddReading(0.1, Pass(level), "");
  ASSERT_TRUE(model.SetReference());
  EXPECT_EQ(model.reference().dbm, -20.0);
  model.AddReading(0.2, Pass(-19.5), "");
  EXPECT_EQ(model.Shown(model.lastReading().shown), 0.5);
  EXPECT_EQ(model.View().Shown(model.View().lastDbm), 0.5);
}

// Each reading is judged once, against the limits in force when it came; the latest reading's
// light, the window's light and the count past a limit all read those verdicts, so no change of
// limits or reference can make one light say "outside" while the other says "pass".
struct JudgingCase {
  const char* name;
  std::vector<std::function<void(BenchModel&)>> steps;
  Verdict last;
  Verdict window;
  size_t outside;
};

void PrintTo(const JudgingCase& judging, std::ostream* out) { *out << judging.name; }

std::function<void(BenchModel&)> Reading(double dbm) {
  return [dbm](BenchModel& model) {
    const double t = model.hasReading() ? model.series().latest().t + 0.1 : 0;
    model.AddReading(t, Pass(dbm), "");
  };
}
std::function<void(BenchModel&)> Failure() {
  return [](BenchModel& model) { model.AddReading(model.series().latest().t + 0.1, Pass(0, false), "No Power."); };
}
std::function<void(BenchModel&)> Limits(std::optional<double> upper, std::optional<double> lower) {
  return [upper, lower](BenchModel& model) {
    model.SetLimits({upper.has_value(), upper.value_or(0), lower.has_value(), lower.value_or(0)});
  };
}
const std::function<void(BenchModel&)> kReference = [](BenchModel& model) { ASSERT_TRUE(model.SetReference()); };
const std::function<void(BenchModel&)> kClearReference = [](BenchModel& model) { model.ClearReference(); };

class Judging : public Bench, public ::testing::WithParamInterface<JudgingCase> {};

TEST_P(Judging, BothLightsAndTheCountReadTheVerdictsTheReadingsGotWhenTheyCame) {
  for (const auto& step : GetParam().steps) step(model);
  const kestrel::BenchView view = model.View();
  EXPECT_EQ(view.lastVerdict, GetParam().last);
  EXPECT_EQ(view.windowVerdict, GetParam().window);
  EXPECT_EQ(view.outside(), GetParam().outside);
  EXPECT_EQ(model.LastVerdict(), view.lastVerdict);
  EXPECT_EQ(model.WindowVerdict(), view.windowVerdict);
}

const JudgingCase kJudgingCases[] = {
    {"NoLimitsNoLights", {Reading(-20), Reading(-30)}, Verdict::kNone, Verdict::kNone, 0},
    {"LimitsSetAfterTheReadingsJudgeNoneOfThem",
     {Reading(-20), Limits(-25, std::nullopt)},
     Verdict::kNone,
     Verdict::kNone,
     0},
    {"TheFirstReadingAfterTheLimitsIsJudged",
     {Reading(-20), Limits(-25, std::nullopt), Reading(-20)},
     Verdict::kAbove,
     Verdict::kAbove,
     1},
    // An upper limit typed under readings already judged: the light changes with the next
    // reading, together with the window's.
    {"ALimitChangedUnderTheLatestReadingLeavesItsVerdict",
     {Limits(-19.5, -20.5), Reading(-20), Reading(-20), kReference, Limits(-20.5, -21.5)},
     Verdict::kPass,
     Verdict::kPass,
     0},
    {"TheNextReadingIsJudgedAgainstTheNewLimit",
     {Limits(-19.5, -20.5), Reading(-20), Reading(-20), kReference, Limits(-20.5, -21.5), Reading(-20)},
     Verdict::kAbove,
     Verdict::kAbove,
     1},
    // The limits stay in dBm when a reference is set: readings at the reference (0 dB) are still
    // judged as the -20 dBm they are, not as 0 against -19.
    {"AReferenceKeepsTheLimitsInDbm",
     {Limits(-19, -21), Reading(-20), kReference, Reading(-20), Reading(-20)},
     Verdict::kPass,
     Verdict::kPass,
     0},
    {"TheWindowKeepsAReadingBelowAfterPasses",
     {Reading(-20), kReference, Limits(-19, -21), Reading(-19.5), Reading(-22), Reading(-20)},
     Verdict::kPass,
     Verdict::kBelow,
     1},
    {"ClearingTheReferenceLeavesTheVerdicts",
     {Reading(-20), kReference, Limits(-19, -21), Reading(-20), kClearReference},
     Verdict::kPass,
     Verdict::kPass,
     0},
    {"LimitsRemovedTurnBothLightsOff",
     {Limits(-25, std::nullopt), Reading(-20), Limits(std::nullopt, std::nullopt)},
     Verdict::kNone,
     Verdict::kNone,
     1},
    {"AFailedLatestPassHasNoVerdictTheWindowKeepsItsReadings",
     {Limits(std::nullopt, -21), Reading(-25), Failure()},
     Verdict::kNone,
     Verdict::kBelow,
     1},
};

INSTANTIATE_TEST_SUITE_P(Cases, Judging, ::testing::ValuesIn(kJudgingCases),
                         [](const ::testing::TestParamInfo<JudgingCase>& info) { return info.param.name; });

TEST_F(Bench, TheCapturesCsvHasEveryReadingAndTheRelativeAndLimitColumns) {
  model.AddReading(0, Pass(-20), "");
  model.SetReference();
  model.SetLimits({true, -19.5, false, 0});  // dBm, though the readings are shown relative
  model.AddReading(1, Pass(-19), "");
  model.AddReading(2, Pass(0, false), "No Power.");
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("bench-capture-" + std::to_string(getpid()) + ".csv");
  std::string error;
  ASSERT_TRUE(model.SaveCaptureCsv(path.string(), &error)) << error;
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(path);
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[3], "time,port,freq_mhz,dbm,rel_db,limit");
  EXPECT_EQ(lines[4].substr(24), ",1,2442,-20.00,,");
  EXPECT_EQ(lines[5].substr(24), ",1,2442,-19.00,1.00,high");
  EXPECT_EQ(lines[6].substr(24), ",1,2442,,,");
}

// The capture's own readings switch the unit to the dialog's port between the scan's steps, so
// the scan's readings name their port then.
TEST_F(Bench, DuringACaptureEachPassStepsTheScanOnce) {
  library.levels = {{1, -20}, {2, -25}};
  measure::ScanPlan plan = model.DefaultScanPlan(2442, 0, 2, 1);
  plan.ports = {1, 2};
  ASSERT_TRUE(model.StartScan(plan));
  model.RunCapture([&] {
    for (int pass = 0; pass < 6; ++pass) {
      library.calls.push_back("capture pass");
      model.OnCaptureReading(Pass(-20));
    }
  });
  EXPECT_EQ(library.calls, (std::vector<std::string>{"capture pass", "set 1", "capture pass", "get 1 2442",
                                                     "capture pass", "get 1 2442", "capture pass", "set 2",
                                                     "capture pass", "get 2 2442", "capture pass", "get 2 2442"}));
  EXPECT_EQ(model.job(), Job::kNone);
  const std::vector<measure::ScanRow> rows = model.ScanRows();
  EXPECT_EQ(rows[1].stats.meanDbm, -25);
  EXPECT_DOUBLE_EQ(rows[1].relativeDb, -5);
}

TEST_F(Bench, WithoutACaptureTheJobLoopRunsTheScanToItsEndThroughMySleep) {
  library.levels = {{1, -20}, {2, -25}, {3, -30}};
  measure::ScanPlan plan = model.DefaultScanPlan(2442, 0, 1, 0);
  plan.ports = {1, 2, 3};
  ASSERT_TRUE(model.StartScan(plan));
  model.RunJobs();
  EXPECT_EQ(model.job(), Job::kNone);
  EXPECT_GE(library.sleeps, 6) << "one MySleep(1) per step, as the capture loop does";
  EXPECT_EQ(model.ScanRows()[2].stats.meanDbm, -30);
}

// The library keeps its text until a caller empties it, and some failures set none: a row, and a
// pass of the capture, carry only the text their own call set.
TEST_F(Bench, EachFailureCarriesItsOwnTextNeverAnOlderOne) {
  library.lastError = "Over range";
  model.OnCaptureReading(Pass(0, false));
  model.OnCaptureReading(Pass(0, false));  // fails again, setting nothing
  std::map<std::string, size_t> capture;
  for (const measure::FailureCount& failure : model.series().Window(0).failuresByText)
    capture[failure.text] = failure.count;
  EXPECT_EQ(capture, (std::map<std::string, size_t>{{"", 1}, {"Over range", 1}}));

  library.levels = {{3, -30}};
  library.silent = {2};
  measure::ScanPlan plan = model.DefaultScanPlan(2442, 0, 1, 0);
  plan.ports = {1, 2, 3};
  ASSERT_TRUE(model.StartScan(plan));
  model.RunJobs();
  const std::vector<measure::ScanRow> rows = model.ScanRows();
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(rows[0].stats.failuresByText.size(), 1u);
  EXPECT_EQ(rows[0].stats.failuresByText[0].text, "No Power.");
  ASSERT_EQ(rows[1].stats.failuresByText.size(), 1u);
  EXPECT_EQ(rows[1].stats.failuresByText[0].text, "") << "port 1's text is not port 2's";
  EXPECT_EQ(rows[2].stats.meanDbm, -30);
}

TEST_F(Bench, WithoutPmApiSetPortEachReadingNamesItsPort) {
  library.Bind(false);
  library.levels = {{1, -20}, {2, -25}};
  measure::ScanPlan plan = model.DefaultScanPlan(2442, 50, 1, 0);
  plan.ports = {1, 2};
  ASSERT_TRUE(model.StartScan(plan));
  model.RunJobs();
  EXPECT_EQ(library.calls, (std::vector<std::string>{"get 1 2442", "get 2 2442"}));
}

TEST_F(Bench, AStopClickedInsideTheScansWaitsEndsTheLoop) {
  library.levels = {{1, -20}};
  measure::ScanPlan plan = model.DefaultScanPlan(2442, 0, 1000, 0);
  plan.ports = {1};
  ASSERT_TRUE(model.StartScan(plan));
  library.duringSleep = [&] {
    if (library.sleeps == 5) model.StopJob();
  };
  model.RunJobs();
  EXPECT_EQ(model.job(), Job::kNone);
  EXPECT_LT(model.ScanRows()[0].stats.count, 10u);
}

// A start of the capture clicked while the job is inside a library call would re-enter the
// library; it waits for the loop's next safe point, and the capture's passes step the job then.
TEST_F(Bench, ACaptureStartedDuringAJobsCallRunsAtTheNextSafePointAndStepsTheJob) {
  library.levels = {{1, -20}, {2, -25}};
  measure::ScanPlan plan = model.DefaultScanPlan(2442, 0, 2, 0);
  plan.ports = {1, 2};
  ASSERT_TRUE(model.StartScan(plan));
  bool wasInCall = false;
  library.insideCall = [&] {
    wasInCall = model.inLibraryCall();
    model.DeferCaptureStart([&] {
      library.calls.push_back("capture starts");
      for (int pass = 0; pass < 2; ++pass) model.OnCaptureReading(Pass(-20));
      library.calls.push_back("capture stops");
    });
  };
  model.RunJobs();
  EXPECT_TRUE(wasInCall);
  EXPECT_EQ(library.calls, (std::vector<std::string>{"set 1", "capture starts", "get 1 2442", "get 1 2442",
                                                     "capture stops", "set 2", "get -812 2442", "get -812 2442"}));
}

// A start clicked inside a library call (the dialog's reading or a job's) never runs inside it:
// it runs as soon as the call has ended and the loop it came in has returned, even when that
// call ended the job, and never after an exit. The capture is the dialog's own loop, on port 5;
// the scan's readings name no port (-812) but during a capture.
struct DeferredStartCase {
  const char* name;
  bool scan;           // a one-port scan of port 1 (a switch, then one reading)
  bool capturing;      // started with a capture running, whose passes step the scan
  size_t clickAtCall;  // the call inside which stop (when capturing) and start are clicked
  bool exit;           // exit clicked there too
  size_t stopAtCall;   // the call inside which the capture the click started is stopped
  std::vector<std::string> calls;
};

void PrintTo(const DeferredStartCase& deferred, std::ostream* out) { *out << deferred.name; }

class DeferredStart : public Bench, public ::testing::WithParamInterface<DeferredStartCase> {
 protected:
  kestrel_test::FakeDialog dialog;
};

TEST_P(DeferredStart, RunsAsSoonAsTheCallHasEndedNeverInsideItNorLater) {
  const DeferredStartCase& c = GetParam();
  library.levels = {{1, -20}, {5, -25}};
  dialog.texts[kestrel::kIdPort] = "5";
  dialog.SetCaptureObserver(&model);
  const std::function<void()> capture = [&] {
    library.calls.push_back("capture");
    dialog.OnStartCapture();
    library.calls.push_back("capture ends");
  };
  library.atCall[c.clickAtCall] = [&] {
    ASSERT_TRUE(model.inLibraryCall());
    if (c.capturing) dialog.OnStopCapture();
    model.StartCapture(capture);
    if (c.exit) model.StopAll();
  };
  library.atCall[c.stopAtCall] = [&] { dialog.OnStopCapture(); };
  if (c.scan) {
    measure::ScanPlan plan = model.DefaultScanPlan(2442, 0, 1, 0);
    plan.ports = {1};
    ASSERT_TRUE(model.StartScan(plan));
  }
  if (c.capturing) {
    model.StartCapture(capture);
  } else {
    model.RunJobs();
  }
  EXPECT_EQ(library.calls, c.calls);
  EXPECT_FALSE(model.inLibraryCall());
}

const DeferredStartCase kDeferredStartCases[] = {
    {"InTheJobLoopsLastCall",
     true,
     false,
     2,
     false,
     3,
     {"set 1", "get -812 2442", "capture", "get 5 2442", "capture ends"}},
    {"StopThenStartInTheLastCallOfAScanTheCaptureSteps",
     true,
     true,
     4,
     false,
     5,
     {"capture", "get 5 2442", "set 1", "get 5 2442", "get 1 2442", "capture ends", "capture", "get 5 2442",
      "capture ends"}},
    {"StopThenStartInTheCapturesOwnReading",
     false,
     true,
     2,
     false,
     3,
     {"capture", "get 5 2442", "get 5 2442", "capture ends", "capture", "get 5 2442", "capture ends"}},
    {"ExitInTheSameCallDropsIt", true, false, 2, true, 0, {"set 1", "get -812 2442"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, DeferredStart, ::testing::ValuesIn(kDeferredStartCases),
                         [](const ::testing::TestParamInfo<DeferredStartCase>& info) { return info.param.name; });

TEST_F(Bench, TracesAccumulateUntilStopped) {
  ASSERT_TRUE(model.StartTrace(4, 5800));
  library.duringSleep = [&] {
    if (library.sleeps == 3) model.StopJob();
  };
  model.RunJobs();
  EXPECT_EQ(model.traces().traces(), 2u) << "the stop came in the third pass's wait";
  EXPECT_EQ(model.traces().maxHold()[10], -20);
  EXPECT_EQ(library.calls.front(), "trace 4");
}

TEST_F(Bench, NoJobStartsWhileOneRunsOrWithoutTheExportItNeeds) {
  ASSERT_TRUE(model.StartTrace(1, 2442));
  EXPECT_FALSE(model.StartScan(model.DefaultScanPlan(2442, 0, 1, 0)));
  model.StopJob();
  g_benchApi.PmApi_GetPower3 = nullptr;
  EXPECT_FALSE(model.StartTrace(1, 2442));
}

struct TraceFailureCase {
  const char* name;
  std::vector<bool> results;  // of the traces in turn
  bool capture;               // stepped by a capture's passes, else by the job loop
  size_t traces;              // taken when the job ends (or the passes do)
  const char* panel;          // the trace panel's failure text
  const char* status;         // the status line (Chinese part)
};

std::ostream& operator<<(std::ostream& out, const TraceFailureCase& c) { return out << c.name; }

class TraceFailures : public Bench, public ::testing::WithParamInterface<TraceFailureCase> {};

// A trace that fails says why, in the panel and the status line, even while the capture's
// readings work; a few in a row stop the traces, which would otherwise hold the unit (and the
// capture) for the library's whole wait each time.
TEST_P(TraceFailures, SayWhyAndStopAfterAFewInARow) {
  const TraceFailureCase& c = GetParam();
  library.traceResults = c.results;
  ASSERT_TRUE(model.StartTrace(2, 2442));
  if (c.capture) {
    model.RunCapture([&] {
      for (size_t pass = 0; pass < c.results.size(); ++pass) model.OnCaptureReading(Pass(-20));
    });
    model.StopJob();
  } else {
    library.duringSleep = [&] {
      if (library.sleeps > static_cast<int>(c.results.size())) model.StopJob();
    };
    model.RunJobs();
  }
  EXPECT_EQ(model.job(), Job::kNone);
  EXPECT_EQ(model.traces().traces(), c.traces);
  EXPECT_EQ(model.TraceFailureText(), c.panel);
  EXPECT_EQ(model.CurrentStatus().chinese, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Traces, TraceFailures,
    ::testing::Values(
        TraceFailureCase{"ThreeInARowStop",
                         {false, false, false, true},
                         false,
                         0,
                         "迹线失败: 设备无读数 (traces: no reading from the unit), 3 次, 已停止 (stopped)",
                         "迹线失败: 设备无读数"},
        TraceFailureCase{"ThreeInARowStopBesideACapture",
                         {false, false, false, true},
                         true,
                         0,
                         "迹线失败: 设备无读数 (traces: no reading from the unit), 3 次, 已停止 (stopped)",
                         "迹线失败: 设备无读数"},
        TraceFailureCase{"OneThatWorksCountsAgain",
                         {false, false, true, false, false},
                         false,
                         1,
                         "迹线失败: 设备无读数 (traces: no reading from the unit), 2 次, 已停止 (stopped)",
                         "迹线失败: 设备无读数"},
        TraceFailureCase{"AllWorking", {true, true}, false, 2, "", "正常"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SerialCase {
  const char* name;
  std::vector<std::string> listed;
  std::string chosen;
  const char* serial;
};

std::ostream& operator<<(std::ostream& out, const SerialCase& c) { return out << c.name; }

class OpenedSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(OpenedSerial, IsTheChosenUnitOrTheOnlyOne) {
  EXPECT_EQ(kestrel::OpenedSerial(GetParam().listed, GetParam().chosen), GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(Units, OpenedSerial,
                         ::testing::Values(SerialCase{"OneListed", {"SIM1"}, "", "SIM1"},
                                           SerialCase{"TwoListedNoneNamed", {"SIM1", "SIM2"}, "", ""},
                                           SerialCase{"TwoListedOneNamed", {"SIM1", "SIM2"}, "SIM2", "SIM2"},
                                           SerialCase{"NamedNotListed", {"SIM1"}, "SIM9", ""},
                                           SerialCase{"NoneListed", {}, "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(path);
  return lines;
}

// The window opened during a capture (no listing from inside a call then): the unit is named
// after the first reading that works, the capture's start is when the capture began, and the
// scan's when the scan did, not when either was saved.
TEST_F(Bench, TheFilesNameTheOpenedUnitAndWhenTheCaptureAndTheScanBegan) {
  library.levels = {{1, -20}};
  library.serials = {"SIM000000001", "SIM000000002"};
  model.ChooseSerial("SIM000000002");
  const int64_t began = measure::Clock::now().time_since_epoch() / std::chrono::milliseconds(1) - 60000;
  model.RunCapture([&] {
    model.Attach();
    library.Bind();  // Attach bound nothing without a loaded library: the fakes go in again
    library.BindList();
    CaptureReading failed = Pass(0, false), worked = Pass(-20);
    failed.captureStartMs = worked.captureStartMs = began;
    model.OnCaptureReading(failed);
    EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "list"), 0) << "no unit open yet";
    model.OnCaptureReading(worked);
    model.OnCaptureReading(worked);
  });
  EXPECT_EQ(std::count(library.calls.begin(), library.calls.end(), "list"), 1) << "listed once, once a reading worked";
  EXPECT_EQ(model.serial(), "SIM000000002");
  EXPECT_EQ(model.IdentityText(), "SIM000000002, ?, 16 ports; Pmcore " PMCORE_VERSION_STRING);
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("bench-files-" + std::to_string(getpid()) + ".csv");
  std::string error;
  ASSERT_TRUE(model.SaveCaptureCsv(path.string(), &error)) << error;
  std::vector<std::string> lines = Lines(path);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "# serial: SIM000000002");
  EXPECT_EQ(lines[2], "# start: " + measure::TimeStampMs(began));

  measure::ScanPlan plan = model.DefaultScanPlan(2442, 0, 1, 0);
  plan.ports = {1};
  const std::string scanBegan = measure::TimeStamp(measure::Clock::now());
  ASSERT_TRUE(model.StartScan(plan));
  model.RunJobs();
  library.duringSleep = nullptr;
  ASSERT_TRUE(model.SaveScanCsv(path.string(), &error)) << error;
  lines = Lines(path);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "# serial: SIM000000002");
  EXPECT_GE(lines[2], "# start: " + scanBegan);
  EXPECT_LE(lines[2], "# start: " + measure::TimeStamp(measure::Clock::now()));
}

// A unit that went away may come back as another: the next reading that works names it again.
TEST_F(Bench, ALostUnitIsNamedAgainByTheNextReadingThatWorks) {
  library.BindList();
  library.levels = {{1, -20}};
  model.OnCaptureReading(Pass(-20));
  EXPECT_EQ(model.serial(), "SIM000000001");
  library.lastError = "Unit lost";
  model.OnCaptureReading(Pass(0, false));
  EXPECT_EQ(model.serial(), "");
  library.serials = {"SIM000000007"};
  model.OnCaptureReading(Pass(-20));
  EXPECT_EQ(model.serial(), "SIM000000007");
}

// The dialog's capture loop tells the observer of each pass, after showing its value.
TEST(CaptureObserver, SeesEachPassAsTheDialogShowsIt) {
  struct Seen : kestrel::CaptureObserver {
    std::vector<CaptureReading> passes;
    kestrel_test::FakeDialog* dialog = nullptr;
    std::vector<std::string> shown;
    void OnCaptureReading(const CaptureReading& reading) override {
      passes.push_back(reading);
      shown.push_back(dialog->texts[kestrel::kIdPower]);
    }
  } seen;
  kestrel_test::ResetProgramState();
  kestrel_test::FakeDialog dialog;
  kestrel_test::FakeLibrary library;
  library.Bind();
  library.readings = {-20.0, std::nullopt, -21.0};
  library.duringReading[3] = [&] { dialog.OnStopCapture(); };
  seen.dialog = &dialog;
  dialog.SetCaptureObserver(&seen);
  dialog.texts[kestrel::kIdCompensation] = "1.5";
  dialog.texts[kestrel::kIdPort] = "7";
  dialog.OnStartCapture();
  ASSERT_EQ(seen.passes.size(), 3u);
  EXPECT_EQ(seen.shown, (std::vector<std::string>{"-18.5", "-99", "-19.5"}));
  EXPECT_TRUE(seen.passes[0].measured);
  EXPECT_FALSE(seen.passes[1].measured);
  EXPECT_EQ(seen.passes[2].shown, -19.5);
  EXPECT_EQ(seen.passes[2].port, 7);
  EXPECT_EQ(seen.passes[2].compensation, 1.5);
  kestrel_test::ResetProgramState();
}

}  // namespace
