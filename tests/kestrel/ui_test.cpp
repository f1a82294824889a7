// Kestrel's front end on a virtual X server (Xvfb, started by this program), against the built
// library and a virtual unit. Each scenario runs in a fresh process from a folder of its own
// holding the program as "Kestrel" and, unless the scenario wants it missing, the library
// beside it, found through the program's run path $ORIGIN.
//
// Most scenarios run Kestrel's application with the robot of ui_driver.cpp, which clicks with
// real X input and reports what it sees; one runs the Kestrel program itself, worked with
// xdotool from outside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "bench_expected.h"
#include "pmapi.h"

namespace fs = std::filesystem;

namespace {

// ---- The virtual X server (wide enough for the bench window beside the dialog)
// -------------------------------------------------------------------

class VirtualDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
      error_ = "pipe failed";
      return;
    }
    server_ = fork();
    if (server_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(pipeFds[0]);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(pipeFds[1]);
      // The server writes its display number to fd once it accepts connections.
      // No key repeat: on a loaded machine a key's release can come late enough for the server
      // to repeat it (a Tab that moved the focus twice).
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2400x1200x24", "-nolisten", "tcp", "-noreset",
             "-ardelay", "60000", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    std::string number;
    pollfd ready{pipeFds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 20000) == 1 && read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipeFds[0]);
    if (number.empty()) {
      error_ = "Xvfb did not start (Debian package xvfb)";
      return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
  }
  void TearDown() override {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  static const std::string& error() { return error_; }

 private:
  pid_t server_ = -1;
  static std::string error_;
};

std::string VirtualDisplay::error_;

::testing::Environment* const display = ::testing::AddGlobalTestEnvironment(new VirtualDisplay);

// ---- Output of a run ------------------------------------------------------------------------

std::vector<std::string> LinesStarting(const std::string& output, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::string LineStarting(const std::string& output, const std::string& prefix) {
  const std::vector<std::string> lines = LinesStarting(output, prefix);
  return lines.empty() ? std::string("(no line \"" + prefix + "\")") : lines.front();
}

size_t Position(const std::string& output, const std::string& piece) {
  const size_t at = output.find(piece);
  return at == std::string::npos ? output.size() + 1 : at;
}

// The whole number after "name=" in a line; -1000 when there is none.
int Number(const std::string& line, const std::string& name) {
  const size_t at = line.find(name + "=");
  if (at == std::string::npos) return -1000;
  char* end = nullptr;
  const char* digits = line.c_str() + at + name.size() + 1;
  const long value = std::strtol(digits, &end, 10);
  return end == digits ? -1000 : static_cast<int>(value);
}

// The milliseconds after "name=" in a line (a duration, or a time of the steady clock, which the
// programs under test share with this one); -1 when there are none.
long long Milliseconds(const std::string& line, const std::string& name) {
  const size_t at = line.find(name + "=");
  if (at == std::string::npos) return -1;
  char* end = nullptr;
  const char* digits = line.c_str() + at + name.size() + 1;
  const long long value = std::strtoll(digits, &end, 10);
  return end == digits ? -1 : value;
}

long long SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---- Fixture --------------------------------------------------------------------------------

enum class Library { kBuilt, kNone, kWithoutMySleep };

class FrontEnd;
void CaptureThroughTheProgram(FrontEnd& test, const std::vector<std::string>& args, int reading);

class FrontEnd : public ::testing::Test {
  friend void CaptureThroughTheProgram(FrontEnd& test, const std::vector<std::string>& args, int reading);

 protected:
  void SetUp() override {
    ASSERT_TRUE(VirtualDisplay::error().empty()) << VirtualDisplay::error();
    char pattern[] = "/tmp/kestrel-ui.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
  }
  void TearDown() override { fs::remove_all(root); }

  // A unit measuring -20 dBm, with no band offsets in its record, answering late if asked to.
  void AttachUnit(int answerDelayMs = 0) {
    sim::UnitConfig unit;
    unit.powerDbm = -20.0;
    unit.answerDelayMs = answerDelayMs;
    unit.record = "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0 0";
    bench.addUnit(unit);
  }

  // A unit whose ports give levels of their own: -30 dBm on port 3, -12.5 dBm on port 6, -20
  // elsewhere; sixteen ports by its record; answering readings as text, or as traces.
  void AttachUnitWithPortLevels(sim::ReadingForm form = sim::ReadingForm::kText) {
    sim::UnitConfig unit;
    unit.readingForm = form;
    unit.powerDbm = -20.0;
    unit.portPowerDbm = {{3, -30.0}, {6, -12.5}};
    unit.record = "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0 0";
    bench.addUnit(unit);
  }

  // The program as "Kestrel" in a folder of its own, with the chosen library beside it.
  fs::path Install(const char* program, Library library) {
    const fs::path folder = root / "app";
    fs::create_directories(folder);
    fs::copy_file(program, folder / "Kestrel", fs::copy_options::overwrite_existing);
    if (library == Library::kBuilt) {
      fs::copy_file(PMCORE_LIBRARY, folder / "libPmcore.so");
      // with the hidapi of the library's own, in its folder beside it
      fs::copy(fs::path(PMCORE_LIBRARY).parent_path() / "pmcore", folder / "pmcore", fs::copy_options::recursive);
    }
    if (library == Library::kWithoutMySleep) fs::copy_file(FAKE_PMCORE_WITHOUT_MYSLEEP, folder / "libPmcore.so");
    return folder / "Kestrel";
  }

  sim::Bench::Environment Environment(const sim::Bench::Environment& extra = {}) const {
    std::string asan = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    asan += asan.empty() ? "detect_leaks=0" : ":detect_leaks=0";  // the toolkit keeps its caches to the end
    sim::Bench::Environment environment = {{"PMCORE_UNIT_LOG_DIR", (root / "logs").string()},
                                           {"NO_AT_BRIDGE", "1"},
                                           {"GSETTINGS_BACKEND", "memory"},
                                           {"GDK_BACKEND", "x11"},
                                           {"ASAN_OPTIONS", asan}};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
  }

  // Runs a scenario of the robot; returns what the program printed.
  std::string Drive(const std::string& scenario, Library library, const std::vector<std::string>& options = {}) {
    const fs::path program = Install(KESTREL_UI_DRIVER, library);
    std::string output;
    std::vector<std::string> args{program.string(), scenario};
    args.insert(args.end(), options.begin(), options.end());
    status = bench.run(args, &output, Environment({{"BENCH_OUTPUT", root.string()}}), 60);
    EXPECT_EQ(output.find("CRITICAL"), std::string::npos) << "the toolkit reported misuse:\n" << output;
    return output;
  }

  fs::path root;
  sim::Bench bench;
  int status = -1;
};

// ---- Scenarios ------------------------------------------------------------------------------

TEST_F(FrontEnd, FreshDialogShowsTheDefaultsWithBothButtonsEnabled) {
  AttachUnit();
  const std::string out = Drive("fresh", Library::kBuilt);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(LineStarting(out, "shown:"),
            "shown: boxes=0; power=-99 port=1 frequency=2442 compensation=0 start=1 stop=1 loops=0 readings=0 boxes=0");
  EXPECT_EQ(LineStarting(out, "caption="),
            "caption=Kestrel V1.00 2020/12/19 default=start power box editable=0 icons=5");
  EXPECT_TRUE(LinesStarting(out, "box ").empty()) << out;
}

TEST_F(FrontEnd, TabGoesFromPortToCompensationToFrequency) {
  AttachUnit();
  const std::string out = Drive("fresh", Library::kBuilt);
  EXPECT_EQ(LineStarting(out, "after Tab from port:"), "after Tab from port: compensation");
  EXPECT_EQ(LineStarting(out, "after second Tab:"), "after second Tab: frequency");
}

TEST_F(FrontEnd, TheDialogsMenuOpensTheAboutBox) {
  AttachUnit();
  const std::string out = Drive("fresh", Library::kBuilt);
  EXPECT_EQ(LineStarting(out, "menu:"), "menu: 关于 Kestrel(&A)...;测量窗口(&B)...\tCtrl+B;");
  EXPECT_EQ(LineStarting(out, "about:"), "about: 关于 Kestrel: Kestrel，1.0 版 | Pmcore 功率查看器 | 确定");
}

TEST_F(FrontEnd, CaptureShowsTheUnitsReadingPlusCompensationAndStopEndsIt) {
  AttachUnit();
  const std::string out = Drive("capture", Library::kBuilt);
  EXPECT_EQ(status, 0) << out;
  const std::vector<std::string> capturing = LinesStarting(out, "capturing:");
  const std::vector<std::string> stopped = LinesStarting(out, "stopped:");
  ASSERT_EQ(capturing.size(), 2u) << out;
  ASSERT_EQ(stopped.size(), 2u) << out;
  EXPECT_NE(capturing[0].find("power=-18.5 port=1 frequency=2442 compensation=1.5 start=0 stop=1 loops=1"),
            std::string::npos)
      << capturing[0];
  EXPECT_NE(capturing[1].find("power=-20 port=1 frequency=2442 compensation=0 start=0 stop=1 loops=1"),
            std::string::npos)
      << capturing[1];
  for (const std::string& line : stopped) {
    // The pass in progress finishes and is shown; a new reading starts only when the stop came
    // during the loop's own wait.
    EXPECT_EQ(Number(line, "completed after stop"), 1) << line;
    EXPECT_EQ(Number(line, "started after stop"), Number(line, "in reading at stop") == 1 ? 0 : 1) << line;
    EXPECT_NE(line.find("start=1 stop=0 loops=0"), std::string::npos) << line;
  }
}

TEST_F(FrontEnd, WithoutAUnitEveryPassShowsMinus99AndStopStillWorks) {
  const std::string out = Drive("no-unit", Library::kBuilt);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(LineStarting(out, "capturing:").find("power=-99 "), std::string::npos) << out;
  EXPECT_NE(LineStarting(out, "stopped:").find("start=1 stop=0 loops=0"), std::string::npos) << out;
}

TEST_F(FrontEnd, ExitClickedDuringACaptureEndsTheProgramWithStatusZero) {
  AttachUnit();
  const std::string out = Drive("exit-during-capture", Library::kBuilt);
  EXPECT_EQ(status, 0) << out;
  // The loop leaves at its next test, then the modal run returns and the program ends.
  const size_t capturing = Position(out, "capturing:"), exit = Position(out, "clicking exit"),
               returned = Position(out, "start handler returned"), ended = Position(out, "main dialog modal run ended"),
               end = Position(out, "program ends with status 0");
  EXPECT_LT(capturing, exit) << out;
  EXPECT_LT(exit, returned) << out;
  EXPECT_LT(returned, ended) << out;
  EXPECT_LT(ended, end) << out;
  EXPECT_LE(end, out.size()) << out;
}

struct BindingCase {
  const char* name;
  Library library;
  const char* box;
};

std::ostream& operator<<(std::ostream& out, const BindingCase& c) { return out << c.name; }

class FailedBinding : public FrontEnd, public ::testing::WithParamInterface<BindingCase> {};

TEST_P(FailedBinding, ShowsExactlyOneBoxThenTheDialogWhoseStartRefuses) {
  const std::string out = Drive("no-library", GetParam().library);
  EXPECT_EQ(status, 0) << out;
  const std::string box = std::string("Load Dll Fail: ") + GetParam().box;
  EXPECT_EQ(LineStarting(out, "box 1:"), "box 1: " + box);
  EXPECT_EQ(LineStarting(out, "shown:").rfind("shown: boxes=1; power=-99 port=1 frequency=2442 compensation=0", 0), 0u)
      << out;
  // Start refuses with the same box and leaves everything as it was.
  EXPECT_EQ(LineStarting(out, "box 2:"), "box 2: " + box);
  EXPECT_EQ(LineStarting(out, "after start:")
                .rfind("after start: power=-99 port=1 frequency=2442 compensation=0 "
                       "start=1 stop=1 loops=0 readings=0 boxes=2",
                       0),
            0u)
      << out;
  EXPECT_EQ(LinesStarting(out, "box ").size(), 2u) << out;
}

INSTANTIATE_TEST_SUITE_P(Libraries, FailedBinding,
                         ::testing::Values(BindingCase{"Missing", Library::kNone, "Load libPmcore.so Fail"},
                                           BindingCase{"WithoutMySleep", Library::kWithoutMySleep, "Read API Fail"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OpeningCase {
  const char* name;
  Library library;
  const char* shown;  // what had happened by the time the main dialog was shown
};

std::ostream& operator<<(std::ostream& out, const OpeningCase& c) { return out << c.name; }

class Opening : public FrontEnd, public ::testing::WithParamInterface<OpeningCase> {};

// The library is bound (its load step, which prints the banner and opens the unit, runs inside
// the load) and a failure reported before the dialog is mapped, as on Windows: the failure box
// stands alone on the screen, and the dialog appears only once it has been answered.
TEST_P(Opening, TheLibraryIsBoundAndAFailureReportedBeforeTheDialogIsMapped) {
  AttachUnit();
  const std::string out = Drive("open", GetParam().library);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(LineStarting(out, "main dialog shown:"), std::string("main dialog shown: mapped=1 ") + GetParam().shown)
      << out;
  if (GetParam().library == Library::kBuilt) {
    EXPECT_LT(Position(out, "KVT Power Controllor Unit"), Position(out, "main dialog shown:")) << out;
    EXPECT_TRUE(LinesStarting(out, "box ").empty()) << out;
  } else {
    EXPECT_EQ(LineStarting(out, "under box 1:"), "under box 1: main dialog mapped=0") << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Libraries, Opening,
                         ::testing::Values(OpeningCase{"Built", Library::kBuilt, "boxes=0 library loaded=1"},
                                           OpeningCase{"Missing", Library::kNone, "boxes=1 library loaded=0"},
                                           OpeningCase{"WithoutMySleep", Library::kWithoutMySleep,
                                                       "boxes=1 library loaded=1"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SlowUnitCase {
  const char* name;
  const char* scenario;
  bool untilTheProgramEnds;  // else until the capture loop has returned
};

std::ostream& operator<<(std::ostream& out, const SlowUnitCase& c) { return out << c.name; }

class SlowUnit : public FrontEnd, public ::testing::WithParamInterface<SlowUnitCase> {};

// Answers 300 ms late make a pass of the capture about a second long (port, port, reading). The
// whole click is handled at the end of the reading in progress, and the pass it lands in still
// finishes: the capture ends within two passes of the click, at worst (a click at the start of a
// reading, as the robot's are) about two seconds. Handling one toolkit event per pass took 7 s.
TEST_P(SlowUnit, StopAndExitTakeEffectWithinThePassAfterTheClick) {
  AttachUnit(300);
  const std::string out = Drive(GetParam().scenario, Library::kBuilt);
  const long long ended = SteadyMs();
  EXPECT_EQ(status, 0) << out;
  const long long took = GetParam().untilTheProgramEnds
                             ? ended - Milliseconds(LineStarting(out, "exit clicked"), "at ms")
                             : Milliseconds(LineStarting(out, "stopped:"), "ms after click");
  std::printf("%s with answers 300 ms late: %lld ms from the click\n", GetParam().name, took);
  EXPECT_GT(took, 0) << out;
  EXPECT_LT(took, 3000) << out;
}

INSTANTIATE_TEST_SUITE_P(Clicks, SlowUnit,
                         ::testing::Values(SlowUnitCase{"Stop", "stop-during-capture", false},
                                           SlowUnitCase{"Exit", "exit-during-capture", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrontEnd, ARejectedEntryIsReportedFocusedAndSelectedAndTheCaptureStartsAllTheSame) {
  AttachUnit();
  const std::string out = Drive("rejected-entries", Library::kBuilt);
  EXPECT_EQ(status, 0) << out;
  const std::vector<std::string> rejected = LinesStarting(out, "at first reading:");
  ASSERT_EQ(rejected.size(), 2u) << out;
  // "abc" as frequency: the previous frequency is kept and the compensation (5) is not read.
  EXPECT_EQ(rejected[0],
            "at first reading: focus=frequency selection of port=0-0 selection of frequency=0-3 m_port=1 "
            "m_freqMHz=2442 m_compensation=0 last box: Kestrel: 请输入一个整数。");
  // 0 as port: stored, and the library is asked for port 0.
  EXPECT_EQ(rejected[1],
            "at first reading: focus=port selection of port=0-1 selection of frequency=0-0 m_port=0 "
            "m_freqMHz=2442 m_compensation=0 last box: Kestrel: 请输入一个 1 至 16 之间的整数。");
  EXPECT_EQ(LineStarting(out, "port asked of the library:"), "port asked of the library: 0");
  // After the first pass the boxes show the fields again.
  EXPECT_NE(LinesStarting(out, "capturing:").at(0).find("frequency=2442 compensation=0 "), std::string::npos) << out;
}

// ---- The bench window ----------------------------------------------------------------------

std::vector<std::string> FileLines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(FrontEnd, TheBenchWindowOpensFromTheMenuShowsTheCapturesReadingsAndSavesThem) {
  AttachUnit();
  const std::string out = Drive("bench-menu", Library::kBuilt);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(LineStarting(out, "bench shown:"), "bench shown: title=Kestrel 测量窗口") << out;
  const std::string shown = LineStarting(out, "after capture:");
  EXPECT_NE(shown.find("value=-20.00 dBm;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("最小 -20.00 dBm; 最大 -20.00 dBm; 平均 -20.00 dBm; 标准差 0.00 dB;"), std::string::npos)
      << shown;
  EXPECT_NE(shown.find("失败 0;"), std::string::npos) << shown;
  EXPECT_NE(shown.find(std::string(bench_expected::kPeakRow) + " -20.00 dBm;"), std::string::npos) << shown;
  EXPECT_NE(shown.find("status=状态: 正常 (OK)"), std::string::npos) << shown;
  // Every reading the window saw, in pmctl's CSV format.
  const std::string saved = LineStarting(out, "saved:");
  ASSERT_EQ(saved.rfind("saved: csv=1 png=1 readings=", 0), 0u) << out;
  const int readings = Number(saved, "readings");
  const std::vector<std::string> csv = FileLines(root / "capture.csv");
  ASSERT_EQ(csv.size(), static_cast<size_t>(readings) + 4) << out;
  EXPECT_EQ(csv[0], "# serial: SIM000000001");
  EXPECT_EQ(csv[1], "# model: T0, 16 ports");
  EXPECT_EQ(csv[3], "time,port,freq_mhz,dbm");
  EXPECT_EQ(csv[4].substr(24), ",1,2442,-20.00") << csv[4];
  std::ifstream png(root / "trend.png", std::ios::binary);
  char magic[4] = {};
  png.read(magic, sizeof magic);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_F(FrontEnd, CtrlBOpensTheBenchWindow) {
  AttachUnit();
  const std::string out = Drive("bench-key", Library::kBuilt);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(LineStarting(out, "bench shown:"), "bench shown: title=Kestrel 测量窗口") << out;
}

// The two lights as the robot reports them.
std::string Lights(const char* last, const char* window) {
  return std::string("last=") + last + "; window=" + window + ";";
}

TEST_F(FrontEnd, ChartOpensTheBenchWindowWithTheDialogAndItJudgesLimitsInDbmAlsoWhenRelative) {
  AttachUnit();
  const std::string out = Drive("chart", Library::kBuilt, {"--chart"});
  EXPECT_EQ(status, 0) << out;
  EXPECT_LT(Position(out, "main dialog modal run begins"), Position(out, "bench shown:")) << out;
  EXPECT_EQ(out.find("view disagrees"), std::string::npos) << out;
  const std::string absolute = LineStarting(out, "absolute:");
  EXPECT_NE(absolute.find("value=-20.00 dBm; "), std::string::npos) << absolute;
  const std::string passing = Lights(bench_expected::kLastPass, bench_expected::kWindowPass);
  EXPECT_NE(absolute.find(passing), std::string::npos) << absolute;
  // Relative to the mean (-20 dBm), an upper limit of -20.25 dBm typed with no capture running:
  // the readings keep the verdicts they got, both lights and the count alike.
  const std::string changed = LineStarting(out, "limit changed:");
  const std::string atReference = std::string("value=") + bench_expected::kAtTheReference + "; ";
  const std::string noneOutside = std::string(bench_expected::kAboveRow) + " 0; " + bench_expected::kBelowRow + " 0; ";
  EXPECT_NE(changed.find(atReference), std::string::npos) << changed;
  EXPECT_NE(changed.find(noneOutside), std::string::npos) << changed;
  EXPECT_NE(changed.find(passing), std::string::npos) << changed;
  // The capture again: shown as 0 dB, judged as the -20 dBm it is, above -20.25 dBm.
  const std::string relative = LineStarting(out, "relative:");
  EXPECT_NE(relative.find(atReference), std::string::npos) << relative;
  EXPECT_EQ(relative.find(std::string(bench_expected::kAboveRow) + " 0; "), std::string::npos) << relative;
  EXPECT_NE(relative.find(Lights(bench_expected::kLastAbove, bench_expected::kWindowAbove)), std::string::npos)
      << relative;
}

class BenchScan : public FrontEnd, public ::testing::WithParamInterface<const char*> {};

// Each port's cell holds that port's level and its value relative to port 1; during a capture
// the scan goes on pass by pass and the capture goes on with it.
TEST_P(BenchScan, FillsEachPortsCellWithThatPortsLevel) {
  AttachUnitWithPortLevels();
  const std::string out = Drive(GetParam(), Library::kBuilt, {"--chart"});
  EXPECT_EQ(status, 0) << out;
  for (int port = 1; port <= 16; ++port) {
    const std::string expected = port == 3   ? "-30.00 dBm | -30.00 / -30.00 | -10.00 dB"
                                 : port == 6 ? "-12.50 dBm | -12.50 / -12.50 | +7.50 dB"
                                             : "-20.00 dBm | -20.00 / -20.00 | +0.00 dB";
    const std::string label = "cell " + std::to_string(port) + ": 端口 " + std::to_string(port);
    EXPECT_EQ(LineStarting(out, label + " "), label + (port == 1 ? " (参考)" : "") + " | " + expected) << out;
  }
  if (std::string(GetParam()) == "scan-during-capture") {
    EXPECT_NE(LineStarting(out, "stopped:").find("start=1 stop=0 loops=0"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Alone, BenchScan, ::testing::Values("bench-scan"));
INSTANTIATE_TEST_SUITE_P(DuringACapture, BenchScan, ::testing::Values("scan-during-capture"));

// Stop then start clicked inside the scan's last reading, which a capture steps: the start waits
// for that reading to end, and runs then, though no scan is left to run it.
TEST_F(FrontEnd, StopThenStartInsideTheScansLastReadingStartTheCaptureOnceTheReadingHasEnded) {
  AttachUnit();
  const std::string out = Drive("restart-in-scan", Library::kBuilt, {"--chart"});
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("stop and start clicked inside the scan's last reading: in a call=1"), std::string::npos) << out;
  EXPECT_LT(Position(out, "clicked inside"), Position(out, "capturing again:")) << out;
}

TEST_F(FrontEnd, ExitClickedDuringAScanEndsTheProgramWithStatusZero) {
  AttachUnit();
  const std::string out = Drive("exit-during-scan", Library::kBuilt, {"--chart"});
  EXPECT_EQ(status, 0) << out;
  EXPECT_LT(Position(out, "clicking exit"), Position(out, "program ends with status 0")) << out;
  EXPECT_LE(Position(out, "program ends with status 0"), out.size()) << out;
}

// A -10 dBm source through paths that lose 3 and 5.5 dB: the calibration's table, used, brings
// both ports' readings back to the source's level, and the loss shows beside the value; a table
// for another unit fails every reading with the library's text.
TEST_F(FrontEnd, ACalibrationsTableCorrectsEachPortAndAnotherUnitsTableIsRefused) {
  sim::UnitConfig unit;
  unit.powerDbm = -20.0;
  unit.portPowerDbm = {{1, -13.0}, {2, -15.5}};
  unit.record = "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0 0";
  bench.addUnit(unit);
  const std::string out = Drive("calibrate", Library::kBuilt, {"--chart"});
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(LineStarting(out, "prompt: Connect the source to port 1")
                .find("prompt: Connect the source to port 1, "
                      "then press Continue; progress: 校准中 "),
            0u)
      << out;
  EXPECT_NE(LineStarting(out, "calibrated:").find("used=1"), std::string::npos) << out;
  const std::vector<std::string> table = FileLines(root / "cal.csv");
  EXPECT_NE(std::find(table.begin(), table.end(), "# serial: SIM000000001"), table.end()) << out;
  const std::string used = "table=路损表: " + (root / "cal.csv").string();
  EXPECT_EQ(LineStarting(out, "port 1:"), "port 1: value=-10.00 dBm; path loss=+3.00 dB path loss; " + used) << out;
  EXPECT_EQ(LineStarting(out, "port 2:"), "port 2: value=-10.00 dBm; path loss=+5.50 dB path loss; " + used) << out;
  const std::string other = (root / "other.csv").string();
  EXPECT_NE(LineStarting(out, "port 1: value=-- 读数失败")
                .find("path loss table " + other + " is for unit SIM000000099, not SIM000000001"),
            std::string::npos)
      << out;
}

TEST_F(FrontEnd, TheTraceViewTakesTracesOfThePortEnteredUntilStopped) {
  AttachUnitWithPortLevels(sim::ReadingForm::kTrace);
  const std::string out = Drive("trace", Library::kBuilt, {"--chart"});
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(LineStarting(out, "traces:"), "traces: port=3 count>=3 latest[0]=-30.0 maxhold[0]=-30.0") << out;
}

// Milliseconds since the epoch of a CSV time stamp (2025-01-31T12:00:00.250Z).
long long EpochMs(const std::string& stamp) {
  std::tm utc{};
  int millis = 0;
  if (sscanf(stamp.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour, &utc.tm_min,
             &utc.tm_sec, &millis) != 7) {
    return -1;
  }
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return static_cast<long long>(timegm(&utc)) * 1000 + millis;
}

// The capture goes on while the bench window's save box is open (on a modal box it stood still
// until the box closed); the file names the unit and starts when the capture did, before the
// window was opened.
TEST_F(FrontEnd, TheCaptureGoesOnWhileTheSaveBoxIsOpenAndTheFileNamesTheUnitAndTheCapturesStart) {
  AttachUnit();
  const std::string out = Drive("save-during-capture", Library::kBuilt);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(LineStarting(out, "identity:"), "identity: SIM000000001, T0, 16 ports; Pmcore " PMCORE_VERSION_STRING);
  const std::vector<std::string> csv = FileLines(root / "capture.csv");
  ASSERT_GT(csv.size(), 60u) << out;
  EXPECT_EQ(csv[0], "# serial: SIM000000001");
  const long long start = EpochMs(csv[2].substr(std::string("# start: ").size()));
  long long previous = EpochMs(csv[4].substr(0, 24)), widestGap = 0;
  EXPECT_LT(start, previous) << "the capture began before the window that logs it opened: " << csv[2];
  for (size_t i = 5; i < csv.size(); ++i) {
    const long long t = EpochMs(csv[i].substr(0, 24));
    widestGap = std::max(widestGap, t - previous);
    previous = t;
  }
  // Loose: a loaded machine stalls a reading now and then; a modal box stalls them until it closes.
  EXPECT_LT(widestGap, 3000) << "the readings stood still while the save box was open";
}

struct TraceCase {
  const char* name;
  sim::ReadingForm form;
  const char* scenario;
  const char* shown;  // the trace panel's summary and the status line, as the robot reports them
};

std::ostream& operator<<(std::ostream& out, const TraceCase& c) { return out << c.name; }

class Traces : public FrontEnd, public ::testing::WithParamInterface<TraceCase> {};

// The default virtual unit answers traces and text readings alike, so traces go on beside a
// capture; a unit that gives text only fails every trace: the window says why and stops them.
TEST_P(Traces, WorkBesideACaptureOrSayWhyTheyStopped) {
  AttachUnitWithPortLevels(GetParam().form);
  const std::string out = Drive(GetParam().scenario, Library::kBuilt, {"--chart"});
  EXPECT_EQ(status, 0) << out;
  const std::string traces = LineStarting(out, "traces:");
  EXPECT_NE(traces.find(GetParam().shown), std::string::npos) << traces;
}

INSTANTIATE_TEST_SUITE_P(
    Units, Traces,
    ::testing::Values(TraceCase{"AsAskedBesideACapture", sim::ReadingForm::kAsAsked, "trace-beside-capture",
                                "端口 2，2442 MHz，迹线 "},
                      TraceCase{"TextOnly", sim::ReadingForm::kText, "trace-fails",
                                "count=0 readings beside=0; 端口 2，2442 MHz，迹线 0 条；迹线失败: 设备无读数 "
                                "(traces: no reading from the unit), 3 次, 已停止 (stopped); "
                                "status=状态: 迹线失败: 设备无读数 (traces: no reading from the unit)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The Kestrel program itself -------------------------------------------------------------

// Runs a shell command; returns its standard output, or nullopt when it fails.
std::optional<std::string> Shell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  return pclose(pipe) == 0 ? std::optional<std::string>(output) : std::nullopt;
}

size_t Readings(const sim::UnitModel& unit) {
  const auto commands = unit.commands();
  return static_cast<size_t>(std::count_if(commands.begin(), commands.end(), [](const std::vector<uint8_t>& c) {
    return c.size() >= 3 && c[0] == 'g' && c[1] == 'e' && c[2] == 't';
  }));
}

// Starts the program itself with args, clicks start, waits for 20 readings on unit `reading`,
// and clicks exit during the capture; the program must end with status 0.
void CaptureThroughTheProgram(FrontEnd& test, const std::vector<std::string>& args, int reading) {
  sim::Bench& bench = test.bench;
  const fs::path program = test.Install(KESTREL_PROGRAM, Library::kBuilt);
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  std::atomic<bool> ended{false};
  std::thread run([&] {
    test.status = bench.run(argv, &output, test.Environment(), 60);
    ended = true;
  });
  struct EndRun {
    std::thread& run;
    ~EndRun() {
      if (run.joinable()) {
        sim::Bench::forwardSignal(SIGTERM);
        run.join();
      }
    }
  } endRun{run};

  const std::optional<std::string> window =
      Shell("timeout 20 xdotool search --sync --onlyvisible --name '^Kestrel V1\\.00 2020/12/19$' | head -n 1");
  ASSERT_TRUE(window && !window->empty()) << "no Kestrel window";
  const std::string id = window->substr(0, window->find('\n'));
  const std::optional<std::string> geometry = Shell("xdotool getwindowgeometry --shell " + id);
  ASSERT_TRUE(geometry);
  const int width = Number(*geometry, "WIDTH"), height = Number(*geometry, "HEIGHT");
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  // A button's centre, from its place in the template (the client area is 144 x 102 units).
  auto click = [&](int x, int y) {
    return Shell("xdotool mousemove --window " + id + " " + std::to_string(x * width / 144) + " " +
                 std::to_string(y * height / 102) + " click 1")
        .has_value();
  };

  const size_t before = Readings(bench.unit(reading));
  ASSERT_TRUE(click(6 + 36 / 2, 6 + 14 / 2));  // start
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Readings(bench.unit(reading)) < before + 20 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(Readings(bench.unit(reading)), before + 20) << "no capture";
  ASSERT_TRUE(click(114 + 24 / 2, 6 + 14 / 2));  // exit, during the capture
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ended && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(ended) << "exit clicked during the capture did not end the program (does MySleep still dispatch "
                        "the toolkit's events?)";
  run.join();
  EXPECT_EQ(test.status, 0) << output;
}

TEST_F(FrontEnd, TheProgramCapturesFromTheLibraryBesideItAndEndsWhenExitIsClicked) {
  AttachUnit();
  CaptureThroughTheProgram(*this, {}, 0);
}

// With two units attached, --serial chooses the one the viewer reads; the other is not touched.
TEST_F(FrontEnd, TheProgramReadsTheUnitItsSerialOptionNames) {
  AttachUnit();
  sim::UnitConfig second;
  second.serial = "SIM000000002";
  bench.addUnit(second);
  CaptureThroughTheProgram(*this, {"--serial", "SIM000000002"}, 1);
  EXPECT_EQ(Readings(bench.unit(0)), 0u);
}

}  // namespace
