// The built library loaded by a separate program against virtual units, through the real
// hidapi-hidraw. The library does its discovery when it is loaded, so every scenario runs in a
// fresh process; each gets its own copy of the library (with the hidapi of its own beside it), so
// its library log is its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"

namespace fs = std::filesystem;

namespace {

const char kBanner[] =
    "-----------------------------------------\n"
    "-       KVT Power Controllor Unit       -\n"
    "-       Dll Ver. 6.2.0.1                -\n"
    "-       Built 2020/04/14 19:32          -\n"
    "-----------------------------------------\n";
const char kEnumeration[] = "Enter hid_enumerate\nEnter hid_enumerate while\nleave while\n";
const char kCloseLines[] = "Enter PmApi_Close\nClose Pmcore OK\r\nLeave PmApi_Close\n";
const char kOpenLines[] = "Init Pmcore ...\nOpen Pmcore OK.\r\nInit Pmcore ok\n";
// A reading at a frequency the unit does not take: the unit's lines, and the pass in the library log.
const char kFailedReading[] = "invalid freq\r\nget power fail\r\n";
const char kFailedPass[] = "invalid freq\r\nget power fail\r\npower == 100 || power == -100\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines of text that start with prefix.
std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// The number that follows key in line, or -1.
long NumberAfter(const std::string& line, const std::string& key) {
  const size_t at = line.find(key);
  return at == std::string::npos ? -1 : std::strtol(line.c_str() + at + key.size(), nullptr, 10);
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

class LoadedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pmcore-it.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    fs::create_directories(root / "lib");
    fs::copy_file(PMCORE_LIBRARY, library());
    fs::copy(PMCORE_OWN_HIDAPI_FOLDER, ownHidapi().parent_path(), fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path library() const { return root / "lib" / "libPmcore.so"; }
  fs::path ownHidapi() const { return root / "lib" / "pmcore" / "libhidapi-hidraw.so.0"; }
  fs::path logs() const { return root / "logs"; }
  std::string libraryLog() const { return ReadFile(root / "lib" / "Pmcore_KVT.log"); }
  std::string unitLog(int n) const { return ReadFile(logs() / ("pm" + std::to_string(n) + ".log")); }

  static constexpr int kProbeBoundSeconds = 240;

  // Runs pmprobe with the library copy and the given steps; returns what it printed.
  std::string Probe(const std::vector<std::string>& steps, std::vector<std::pair<std::string, std::string>> env = {}) {
    std::vector<std::string> argv{PMPROBE_PATH, library().string()};
    argv.insert(argv.end(), steps.begin(), steps.end());
    env.emplace_back("PMCORE_UNIT_LOG_DIR", logs().string());
    std::string output;
    // Only a bound for a probe that hangs: a capture of thousands of passes may take a minute on a
    // machine busy with other builds.
    status = bench.run(argv, &output, env, kProbeBoundSeconds);
    return output;
  }

  // One stretch of a probe's run: the change the test makes to the units once the probe gets
  // there (nothing when empty), then the probe's steps.
  struct Phase {
    std::function<void()> change;
    std::vector<std::string> steps;
  };

  // Runs pmprobe as Probe does while the units change under the loaded library: each phase's
  // change is made while the probe waits for it (a "signal" and "await" pair in $PMPROBE_SYNC).
  // changesMade tells whether the probe reached every change in time.
  std::string ProbeWhileUnitsChange(const std::vector<Phase>& phases) {
    const fs::path sync = root / "sync";
    fs::create_directories(sync);
    std::vector<std::string> steps;
    for (size_t k = 0; k < phases.size(); ++k) {
      const std::string n = std::to_string(k);
      if (phases[k].change) steps.insert(steps.end(), {"signal", "reached" + n, "await", "changed" + n});
      steps.insert(steps.end(), phases[k].steps.begin(), phases[k].steps.end());
    }
    std::string out;
    std::thread probe([&] { out = Probe(steps, {{"PMPROBE_SYNC", sync.string()}}); });
    changesMade = true;
    for (size_t k = 0; k < phases.size(); ++k) {
      if (!phases[k].change) continue;
      const std::string n = std::to_string(k);
      changesMade = changesMade && WaitForFile(sync / ("reached" + n));
      if (changesMade) phases[k].change();
      std::ofstream(sync / ("changed" + n));  // also when lost: the probe is not kept waiting
    }
    probe.join();
    return out;
  }

  static bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 3000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  }
  static bool WaitForFile(const fs::path& path) {
    return WaitFor([&] { return fs::exists(path); });
  }

  fs::path root;
  sim::Bench bench;
  int status = -1;
  bool changesMade = false;
};

TEST_F(LoadedLibrary, LoadsWithoutAUnit) {
  const std::string out = Probe({"error", "error2"});
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out.rfind(kBanner, 0), 0u) << out;  // the banner comes first
  const std::vector<std::string> host = LinesStarting(out, "Host: ");
  ASSERT_EQ(host.size(), 1u) << out;
  EXPECT_GT(host[0].size(), 6u);
  EXPECT_NE(out.find(host[0] + "\nload=ok\n"), std::string::npos) << out;
  EXPECT_NE(out.find("error=ExecInit_VQ712 fail\nerror2=ExecInit_VQ712 fail\n"), std::string::npos) << out;
  EXPECT_EQ(libraryLog(), std::string(kEnumeration) + "No Hardware is found\nExecInit_VQ712 fail\n");
  for (int n = 1; n <= 16; ++n) {
    EXPECT_TRUE(fs::exists(logs() / ("pm" + std::to_string(n) + ".log"))) << n;
    EXPECT_EQ(unitLog(n), "") << n;
  }
}

TEST_F(LoadedLibrary, OpensTheOneUnitAndClosesItAtUnload) {
  bench.addUnit();
  const std::string out = Probe({"list", "device", "device", "device", "model", "error"});
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("list=1\ndevice=1 SIM000000001\ndevice=1 \ndevice=0 \n"), std::string::npos) << out;
  EXPECT_NE(out.find("error=\n"), std::string::npos) << out;
  EXPECT_EQ(libraryLog(), std::string(kEnumeration) + kOpenLines + "Enter PmApi_Get_List\n" + kEnumeration +
                              "Leave PmApi_Get_List\nlist_counter > boardNum\n" + kCloseLines);
  EXPECT_EQ(unitLog(1), "Open Pmcore OK.\r\nClose Pmcore OK\r\n");
  for (int n = 2; n <= 16; ++n) EXPECT_EQ(unitLog(n), "") << n;
}

TEST_F(LoadedLibrary, TwoUnitsAreTooMany) {
  bench.addUnit();
  sim::UnitConfig second;
  second.serial = "SIM000000002";
  bench.addUnit(second);
  const std::string out = Probe({"error", "list", "device", "device"});
  EXPECT_NE(out.find("error=ExecInit_VQ712 fail\nlist=2\ndevice=1 SIM000000001\ndevice=1 SIM000000002\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(libraryLog().rfind(std::string(kEnumeration) + "Hardware is too much\nExecInit_VQ712 fail\n", 0), 0u);
}

TEST_F(LoadedLibrary, UnitWithoutSerialNumberIsNotCounted) {
  sim::UnitConfig config;
  config.serial = std::nullopt;
  bench.addUnit(config);
  const std::string out = Probe({"error", "list"});
  EXPECT_NE(out.find("error=ExecInit_VQ712 fail\nlist=0\n"), std::string::npos) << out;
  EXPECT_NE(libraryLog().find("No Hardware is found\n"), std::string::npos);
}

TEST_F(LoadedLibrary, InitAgainClosesFirstAndTheUnitLogStaysClosed) {
  bench.addUnit();
  const std::string out = Probe({"init"});
  EXPECT_NE(out.find("init=1\n"), std::string::npos) << out;
  EXPECT_EQ(libraryLog(),
            std::string(kEnumeration) + kOpenLines + kCloseLines + kEnumeration + kOpenLines + kCloseLines);
  EXPECT_EQ(unitLog(1), "Open Pmcore OK.\r\nClose Pmcore OK\r\n");
}

TEST_F(LoadedLibrary, SecondLoadEmptiesTheLibraryLogWhileUnitLogsGrow) {
  bench.addUnit();
  Probe({});
  const std::string first = libraryLog();
  Probe({});
  EXPECT_EQ(libraryLog(), first);
  EXPECT_EQ(unitLog(1), "Open Pmcore OK.\r\nClose Pmcore OK\r\nOpen Pmcore OK.\r\nClose Pmcore OK\r\n");
}

TEST_F(LoadedLibrary, MissingHidapiIsAClearFailure) {
  bench.addUnit();
  const std::string out = Probe({"error"}, {{"PMCORE_HIDAPI", "libhidapi-missing.so.0"}});
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("error=ExecInit_VQ712 fail\n"), std::string::npos) << out;
  const std::string log = libraryLog();
  EXPECT_EQ(log.rfind("Enter hid_enumerate\nLoad hidapi fail: libhidapi-missing.so.0: ", 0), 0u) << log;
  EXPECT_NE(log.find("No Hardware is found\nExecInit_VQ712 fail\n"), std::string::npos) << log;
}

// The version of the system's hidapi-hidraw, when it has one to tell.
std::string SystemHidapiVersion() {
  struct Version {
    int major, minor, patch;
  };
  std::string text;
  void* library = dlopen("libhidapi-hidraw.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return text;
  if (auto version = reinterpret_cast<const Version* (*)()>(dlsym(library, "hid_version"))) {
    const Version* v = version();
    text = std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->patch);
  }
  dlclose(library);
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Which hidapi the library binds: the one the settings name, else its own beside it, else the
// system's; any of them refused when older than 0.14.0 (as Debian 12's 0.13.1 is). The bench's
// unit and the stand-in's have different serial numbers, so the unit found tells which served.
struct HidapiChoiceCase {
  const char* name;
  bool ownCopy;
  const char* setting;   // PMCORE_HIDAPI ("{standin}": the stand-in's path); null: not set
  const char* listed;    // what pmprobe's list and device steps print
  std::string failures;  // the library log's lines before the enumeration goes on
};

void PrintTo(const HidapiChoiceCase& c, std::ostream* os) { *os << c.name; }

class HidapiChoice : public LoadedLibrary, public ::testing::WithParamInterface<HidapiChoiceCase> {};

TEST_P(HidapiChoice, TakesTheFirstSoundHidapi) {
  const HidapiChoiceCase& c = GetParam();
  const std::string system = SystemHidapiVersion();
  const bool systemOld = !system.empty() && system.rfind("0.", 0) == 0 && std::stoi(system.substr(2)) < 14;
  if (c.failures.find("{system}") != std::string::npos && !systemOld)
    GTEST_SKIP() << "the system's hidapi-hidraw (" << system << ") is none to refuse";
  if (!c.ownCopy) fs::remove(ownHidapi());
  sim::UnitConfig config;
  config.serial = "SIM000000007";
  bench.addUnit(config);
  std::vector<std::pair<std::string, std::string>> env;
  if (c.setting != nullptr) env.emplace_back("PMCORE_HIDAPI", Replaced(c.setting, "{standin}", PMSIM_HIDAPI));
  const std::string out = Probe({"list", "device"}, env);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find(c.listed), std::string::npos) << out;
  const std::string failures = Replaced(Replaced(c.failures, "{own}", ownHidapi().string()), "{system}", system);
  EXPECT_EQ(libraryLog().rfind("Enter hid_enumerate\n" + failures + "Enter hid_enumerate while\n", 0), 0u)
      << libraryLog();
}

const char kOwnMissing[] = "Load hidapi fail: {own}: cannot open shared object file: No such file or directory\n";
const char kSystemRefused[] = "Load hidapi fail: libhidapi-hidraw.so.0 is hidapi {system}; 0.14.0 or later is needed\n";

INSTANTIATE_TEST_SUITE_P(
    Library, HidapiChoice,
    ::testing::Values(
        HidapiChoiceCase{"OwnCopyFirst", true, nullptr, "list=1\ndevice=1 SIM000000007\n", ""},
        HidapiChoiceCase{"SystemsRefusedWithoutTheOwnCopy", false, nullptr, "list=0\n",
                         std::string(kOwnMissing) + kSystemRefused},
        HidapiChoiceCase{"SettingWinsAndIsCheckedToo", true, "libhidapi-hidraw.so.0", "list=0\n", kSystemRefused},
        HidapiChoiceCase{"SettingNamesTheStandIn", true, "{standin}", "list=1\ndevice=1 SIM000000001\n", ""}),
    [](const ::testing::TestParamInfo<HidapiChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(LoadedLibrary, UnitLogFolderComesFromTheSettings) {
  // Beside the library in Pmcore.ini...
  std::ofstream(root / "lib" / "Pmcore.ini") << "[Pmcore]\nunitLogFolder=" << (root / "ini-logs").string() << "\n";
  std::vector<std::string> argv{PMPROBE_PATH, library().string()};
  std::string out;
  EXPECT_EQ(bench.run(argv, &out, {}, 60), 0) << out;
  EXPECT_TRUE(fs::exists(root / "ini-logs" / "pm16.log"));
  // ...and by default in the user's state folder, created when missing.
  fs::remove(root / "lib" / "Pmcore.ini");
  EXPECT_EQ(bench.run(argv, &out, {{"XDG_STATE_HOME", (root / "state").string()}}, 60), 0) << out;
  EXPECT_TRUE(fs::exists(root / "state" / "pmcore" / "pm1.log"));
}

TEST_F(LoadedLibrary, BlockingReadOfASilentUnitGivesUpAfterAboutASecond) {
  sim::UnitConfig config;
  config.silent = true;
  bench.addUnit(config);
  const std::string out = Probe({"hid-open", "hid-write", "read flash", "hid-read", "hid-read"});
  const std::vector<std::string> reads = LinesStarting(out, "hid-read=");
  ASSERT_EQ(reads.size(), 2u) << out;
  EXPECT_EQ(reads[0].rfind("hid-read=-1 ", 0), 0u) << out;
  const long ms = NumberAfter(reads[0], "ms=");
  EXPECT_GE(ms, 1000);
  EXPECT_LT(ms, 5000);
  EXPECT_EQ(Count(out, "non-blocking mode\n"), 1u) << out;
}

TEST_F(LoadedLibrary, LateAnswerIsTakenByTheNextRead) {
  sim::UnitConfig config;
  config.answerDelayMs = 1400;
  bench.addUnit(config);
  const std::string out = Probe({"hid-open", "hid-write", "read flash", "hid-read", "hid-read"});
  const std::vector<std::string> reads = LinesStarting(out, "hid-read=");
  ASSERT_EQ(reads.size(), 2u) << out;
  EXPECT_EQ(reads[0].rfind("hid-read=-1 ", 0), 0u) << out;
  EXPECT_NE(reads[0].find(" last=EE text="), std::string::npos) << out;
  // The answer starts at byte 0 of the buffer and byte 64 is left alone.
  EXPECT_EQ(reads[1].rfind("hid-read=64 ", 0), 0u) << out;
  EXPECT_NE(reads[1].find(" last=EE text=VQ7016 T0 "), std::string::npos) << out;
}

TEST_F(LoadedLibrary, GoodRecordLeavesTheUnitOnPortZero) {
  bench.addUnit();
  const std::string out = Probe({"model", "set-port", "16"});
  EXPECT_NE(out.find("VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("model=16|T0|A1|B2|2020/04/14|C8\nset-port=1\n"), std::string::npos) << out;
  std::vector<uint16_t> codes;
  for (const auto& command : bench.unit(0).commands()) {
    if (command[0] == 's') codes.push_back(static_cast<uint16_t>(command[3] | command[4] << 8));
  }
  EXPECT_EQ(codes, (std::vector<uint16_t>{0x924, 0x724}));
}

TEST_F(LoadedLibrary, ErasedFlashKeepsTheUnitOpenAndInitReadsAgain) {
  sim::UnitConfig config;
  config.record = std::nullopt;
  bench.addUnit(config);
  const std::string out = Probe({"error", "init", "error"});
  EXPECT_NE(out.find("error=Name Invalid\ninit=-8\nerror=Name Invalid\n"), std::string::npos) << out;
  // Opened once, never closed: no close lines at unload either.
  EXPECT_EQ(libraryLog(), std::string(kEnumeration) + "Init Pmcore ...\nOpen Pmcore OK.\r\n");
  EXPECT_EQ(bench.unit(0).commands().size(), 2u);  // two reads, no port switched
}

TEST_F(LoadedLibrary, RefusedTypeIsReadAgainWithoutReopening) {
  sim::UnitConfig config;
  config.record = "VQ7016 T2 A1 B2 2020/04/14 100 0 C8 0.5 -0.3";
  bench.addUnit(config);
  const std::string out = Probe({"init", "error"});
  EXPECT_NE(out.find("init=-7\nerror=Type Invalid\n"), std::string::npos) << out;
  EXPECT_EQ(libraryLog(),
            std::string(kEnumeration) + "Init Pmcore ...\nOpen Pmcore OK.\r\nType Invalid\nType Invalid\n");
}

TEST_F(LoadedLibrary, CounterWrittenBackIsInTheUnitsFlash) {
  bench.addUnit();
  const std::string out = Probe({"wts", "kqvm_7305", "65535", "rts", "wts", "kqvm_7305", "65536", "read-sta"});
  // The read-back and the re-read print the line they got.
  EXPECT_NE(out.find("wts=1\nVQ7016 T0 A1 B2 2020/04/14 65535 0 C8 0.5 -0.3\nrts=1 65535\nwts=0\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("read-sta=1 65535|B2|A1\n"), std::string::npos) << out;
  EXPECT_EQ(bench.unit(0).flash(), std::string("VQ7016 T0 A1 B2 2020/04/14 65535 0 C8 0.5 -0.3"));
}

TEST_F(LoadedLibrary, AccessCodeComesFromTheSettings) {
  bench.addUnit();
  const std::string out = Probe({"wts", "kqvm_7305", "5", "wts", "bench-code", "6", "error", "error2"},
                                {{"PMCORE_COUNTER_ACCESS_CODE", "bench-code"}});
  EXPECT_NE(out.find("wts=0\nVQ7016 T0 A1 B2 2020/04/14 6 0 C8 0.5 -0.3\nwts=1\n"), std::string::npos) << out;
  // Neither the code nor a code tried is ever shown: not on the output, in an error text or a log.
  for (const char* secret : {"bench-code", "kqvm_7305"}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << out;
    EXPECT_EQ(libraryLog().find(secret), std::string::npos);
    EXPECT_EQ(unitLog(1).find(secret), std::string::npos);
  }
  EXPECT_EQ(bench.unit(0).flash(), std::string("VQ7016 T0 A1 B2 2020/04/14 6 0 C8 0.5 -0.3"));
}

std::vector<std::string> CommandWords(const sim::UnitModel& unit) {
  std::vector<std::string> words;
  for (const auto& command : unit.commands()) {
    std::string text(reinterpret_cast<const char*>(command.data()), command[0] == 's' ? 3 : command.size());
    words.push_back(text.c_str());
  }
  return words;
}

// The codes of the "set" commands the unit received, in order.
std::vector<uint16_t> SetCodes(const sim::UnitModel& unit) {
  std::vector<uint16_t> codes;
  for (const auto& command : unit.commands()) {
    if (command[0] == 's') codes.push_back(static_cast<uint16_t>(command[3] | command[4] << 8));
  }
  return codes;
}

TEST_F(LoadedLibrary, ReadingSwitchesTheUnitAndAddsTheBandOffset) {
  sim::UnitConfig config;
  config.portPowerDbm = {{5, -12.25}};
  bench.addUnit(config);
  const std::string out = Probe({"power", "5", "2442"});
  EXPECT_NE(out.find("$-12.25 dBm\npower=1 -11.75\n"), std::string::npos) << out;
  std::vector<uint16_t> codes;
  for (const auto& command : bench.unit(0).commands()) {
    if (command[0] == 's') codes.push_back(static_cast<uint16_t>(command[3] | command[4] << 8));
  }
  EXPECT_EQ(codes, (std::vector<uint16_t>{0x924, 0x924, 0x904}));  // Init's reset, then the reading's
  EXPECT_EQ(CommandWords(bench.unit(0)), (std::vector<std::string>{"read flash", "set", "set", "set", "get2442"}));
}

// The path loss table is set when the library loads: Pmcore.ini's name from the library's folder,
// PMCORE_PATH_LOSS_FILE's as given and winning (empty: none); one that cannot be read fails the
// readings and says why in the library log.
TEST_F(LoadedLibrary, PathLossTableOfTheSettingCorrectsReadings) {
  sim::UnitConfig config;
  config.portPowerDbm = {{5, -12.25}};
  bench.addUnit(config);
  const std::string head = "# serial: SIM000000001\nport,freq_mhz,loss_db\n";
  std::ofstream(root / "lib" / "loss.csv") << head << "5,2442,2\n";
  std::ofstream(root / "other.csv") << head << "5,2400,3\n5,2500,4\n";
  std::ofstream(root / "broken.csv") << head << "5,2442,2 dB\n";
  const std::string other = (root / "other.csv").string();
  const std::string broken = (root / "broken.csv").string();
  const struct {
    const char* ini;                 // pathLossFile in Pmcore.ini, none when null
    std::optional<std::string> env;  // PMCORE_PATH_LOSS_FILE
    std::string reading;
    std::string logLine;  // in the library log ("": no refusal there)
  } cases[] = {
      {"loss.csv", std::nullopt, "power=1 -9.75\nerror=\n", ""},
      {"loss.csv", other, "power=1 -8.33\nerror=\n", ""},
      {"loss.csv", "", "power=1 -11.75\nerror=\n", ""},
      {nullptr, broken, "power=0 -100\nerror=path loss table " + broken + ", line 3: '2 dB' is not a number\n",
       "path loss table " + broken + ", line 3: '2 dB' is not a number\n"},
  };
  for (const auto& c : cases) {
    std::ofstream(root / "lib" / "Pmcore.ini") << "[Pmcore]\n"
                                               << (c.ini ? std::string("pathLossFile=") + c.ini : "") << "\n";
    std::vector<std::pair<std::string, std::string>> env;
    if (c.env) env.emplace_back("PMCORE_PATH_LOSS_FILE", *c.env);
    const std::string out = Probe({"power", "5", "2442", "error"}, env);
    EXPECT_NE(out.find(c.reading), std::string::npos) << out;
    if (!c.logLine.empty()) {
      EXPECT_NE(libraryLog().find(c.logLine), std::string::npos) << libraryLog();
    }
  }
}

TEST_F(LoadedLibrary, ReadingOnAnUnchangedPortSendsNoSet) {
  bench.addUnit();
  const std::string out = Probe({"power", "-812", "5500"});
  EXPECT_NE(out.find("power=1 -23.75\n"), std::string::npos) << out;
  EXPECT_EQ(CommandWords(bench.unit(0)), (std::vector<std::string>{"read flash", "set", "get5500"}));
}

TEST_F(LoadedLibrary, TraceFillsSixtyValuesAndPortHundredLeavesThemAlone) {
  sim::UnitConfig config;
  config.readingForm = sim::ReadingForm::kTrace;
  config.traceSamples = "0123456789ABCabc#@ " + std::string(41, '0');
  bench.addUnit(config);
  const std::string out = Probe({"trace", "5", "2442", "power3", "100", "2442"});
  EXPECT_NE(out.find("trace=1 0,1,2,3,4,5,6,7,8,9,-1,-2,-3,-27,-28,-29,5,-50,-100,0,"), std::string::npos) << out;
  EXPECT_NE(out.find("power3=0 999\n"), std::string::npos) << out;
}

TEST_F(LoadedLibrary, SlowUnitIsWaitedForWithinTheReadBound) {
  sim::UnitConfig config;
  config.answerAfterGets = 3;  // three empty answers first, then the reading
  bench.addUnit(config);
  const std::string out = Probe({"power", "1", "433"});
  EXPECT_NE(out.find("power=1 -23.45\n"), std::string::npos) << out;
  EXPECT_EQ(CommandWords(bench.unit(0)).size(), 2u + 2u + 4u);
}

// Faults the unit can show, each survived: the library keeps answering with clear failures and
// its logs keep their lines.

TEST_F(LoadedLibrary, UnitUnpluggedDuringACaptureIsFoundAgainWhenPluggedIn) {
  bench.addUnit();
  const fs::path sync = root / "sync";
  fs::create_directories(sync);
  std::string out;
  std::thread probe([&] {
    out = Probe({"capture",          "3",    "1", "2442", "signal", "captured", "await", "unplugged",
                 "capture",          "3",    "1", "2442", "signal", "failed",   "await", "plugged",
                 "capture-until-ok", "2000", "1", "2442", "signal", "found",    "await", "looked"},
                {{"PMPROBE_SYNC", sync.string()}});
  });
  const auto waitFor = [&](const char* name) {
    for (int i = 0; i < 3000 && !fs::exists(sync / name); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(sync / name);
  };
  const bool captured = waitFor("captured");
  bench.removeUnit(0);
  std::ofstream(sync / "unplugged");
  const bool failed = waitFor("failed");
  bench.addUnit();
  std::ofstream(sync / "plugged");
  const bool found = waitFor("found");
  const std::string whileLoaded = unitLog(1);  // all that a process killed now would leave
  std::ofstream(sync / "looked");
  probe.join();
  ASSERT_TRUE(captured && failed && found) << out;
  EXPECT_EQ(Count(whileLoaded, "Open Pmcore OK.\r\n"), 2u) << whileLoaded;
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("capture=-22.950000,-22.950000,-22.950000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("capture=-99.000000,-99.000000,-99.000000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("capture-until-ok=1 "), std::string::npos) << out;
  const std::string log = libraryLog();
  EXPECT_NE(log.find("Write_7243 fail\r\nUnit lost\n"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "Open Pmcore OK."), 2u) << log;
  EXPECT_EQ(unitLog(1).rfind("Open Pmcore OK.\r\n", 0), 0u);  // the unit's log keeps its lines
}

size_t ReadingCommands(const sim::UnitModel& unit) {
  size_t count = 0;
  for (const std::vector<uint8_t>& command : unit.commands())
    count += command.size() >= 3 && std::memcmp(command.data(), "get", 3) == 0;
  return count;
}

// The unit unplugged and plugged in again a hundred times while the library reads on, as a
// loose connector does; each time the library has finished a reading on the new unit (the unit has
// received a second reading command) before the next replug. The
// library opens nodes that are being created or removed here, which hidapi-hidraw before 0.14
// answers by corrupting its heap (the sanitized build reports that).
TEST_F(LoadedLibrary, HundredReplugsDuringReadings) {
  constexpr int kReplugs = 100;
  const int first = bench.addUnit();
  const fs::path sync = root / "sync";
  fs::create_directories(sync);
  std::string out;
  std::thread probe([&] {
    std::vector<std::string> argv{PMPROBE_PATH,
                                  library().string(),
                                  "capture-until-ok",
                                  "2000",
                                  "1",
                                  "2442",
                                  "signal",
                                  "reading",
                                  "read-until",
                                  "stop",
                                  "1",
                                  "2442",
                                  "capture-until-ok",
                                  "2000",
                                  "1",
                                  "2442"};
    status = bench.run(argv, &out, {{"PMCORE_UNIT_LOG_DIR", logs().string()}, {"PMPROBE_SYNC", sync.string()}}, 600);
  });
  int replugs = 0;
  if (WaitForFile(sync / "reading")) {
    for (int unit = first; replugs < kReplugs; ++replugs) {
      bench.removeUnit(unit);
      unit = bench.addUnit();
      if (!WaitFor([&] { return ReadingCommands(bench.unit(unit)) >= 2; })) break;
    }
  }
  std::ofstream(sync / "stop");
  probe.join();
  EXPECT_EQ(replugs, kReplugs) << out;
  EXPECT_EQ(status, 0) << out;
  const std::vector<std::string> reads = LinesStarting(out, "read-until=");
  ASSERT_EQ(reads.size(), 1u) << out;
  EXPECT_GE(NumberAfter(reads[0], "good "), kReplugs) << reads[0];
  EXPECT_NE(out.find("capture-until-ok=1 "), std::string::npos) << out;
}

struct FaultCase {
  const char* name;
  std::function<void(sim::UnitConfig&)> fault;
  std::vector<std::string> steps;
  std::vector<std::string> expectedOutput;
  std::vector<std::string> expectedLog;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class UnitFault : public LoadedLibrary, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(UnitFault, IsReportedAndSurvived) {
  const FaultCase& c = GetParam();
  sim::UnitConfig config;
  c.fault(config);
  bench.addUnit(config);
  const std::string out = Probe(c.steps);
  EXPECT_EQ(status, 0) << out;
  for (const std::string& line : c.expectedOutput) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  const std::string log = libraryLog();
  for (const std::string& line : c.expectedLog) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

const char kGoodRecord[] = "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3";

INSTANTIATE_TEST_SUITE_P(Faults, UnitFault,
                         ::testing::Values(
                             // Nothing ever answers: Init's record read gives up (about a second), and so do the
                             // readings. Init fails (-8) and every reading initialises again, failing the same way.
                             FaultCase{"Silent",
                                       [](sim::UnitConfig& c) { c.silent = true; },
                                       {"error", "power", "1", "2442"},
                                       {"error=Name Invalid\n", "power=0 999\n"},
                                       {"read 7243 fail\r\nread 7243 fail\r\n"}},
                             // Readings come only as traces: the text reading polls its 200 times and gives up.
                             FaultCase{"WrongForm",
                                       [](sim::UnitConfig& c) { c.readingForm = sim::ReadingForm::kTrace; },
                                       {"power", "1", "2442", "error"},
                                       {"power=0 -100\n", "error=No Power.\n"},
                                       {"no power\r\nget power fail\r\n"}},
                             FaultCase{"NoOk",
                                       [](sim::UnitConfig& c) { c.setAnswer = "NO"; },
                                       {"power", "1", "2442", "set-port", "3"},
                                       {"power=0 -100\n", "set-port=0\n"},
                                       {"no ok\r\nSet_CTRL_pin fail\n", "set port fail\r\n"}},
                             // A counter write-back the unit does not keep fails, and the old counter stays.
                             FaultCase{"WriteNotAcknowledged",
                                       [](sim::UnitConfig& c) { c.acknowledgeWrite = false; },
                                       {"wts", "kqvm_7305", "7", "error", "rts"},
                                       {"wts=0\nerror=write flash fail\n", "rts=1 100\n"},
                                       {"write flash fail\r\n"}},
                             // The unit acknowledges but keeps another line: the read-back differs.
                             FaultCase{"ReadBackDiffers",
                                       [](sim::UnitConfig& c) { c.storeWrites = false; },
                                       {"wts", "kqvm_7305", "7", "error", "rts"},
                                       {"wts=0\n", "error=write flash not kept\n", "rts=1 100\n"},
                                       {"write flash not kept\r\n"}},
                             // Every answer arrives well after its read gave up, to be taken by a later command's read.
                             FaultCase{"LateAnswers",
                                       [](sim::UnitConfig& c) { c.answerDelayMs = 2500; },
                                       {"error", "power", "-812", "2442"},
                                       {"error=Name Invalid\n", "power=0 999\n"},
                                       {"read 7243 fail\r\n"}},
                             FaultCase{"AnswersOfNothing",
                                       [](sim::UnitConfig& c) { c.answerReadings = false; },
                                       {"power", "1", "2442", "trace", "1", "2442", "error"},
                                       {"power=0 -100\n", "trace=0 999", "error=No Power.\n"},
                                       {"no power\r\n"}}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Units that come and go while the library is loaded: what the library hands out and sends is that
// of the units attached now, never of one seen before.

sim::UnitConfig WithSerial(const char* serial) {
  sim::UnitConfig config;
  config.serial = serial;
  return config;
}

sim::UnitConfig WithRecord(const std::string& record) {
  sim::UnitConfig config;
  config.record = record;
  return config;
}

const char kType3Ports8[] = "VQ7008 T3 A1 B2 2020/04/14 100 0 C8 0.5 -0.3";
const char kType3Ports16[] = "VQ7016 T3 A1 B2 2020/04/14 100 0 C8 0.5 -0.3";

TEST_F(LoadedLibrary, ListCursorHandsOutOnlyTheUnitsOfTheLatestList) {
  bench.addUnit();
  bench.addUnit(WithSerial("SIM000000002"));
  const std::vector<std::string> listing{"list", "device", "device", "device"};
  const std::string out = ProbeWhileUnitsChange({{nullptr, listing},
                                                 {[&] {
                                                    bench.removeUnit(0);
                                                    bench.removeUnit(1);
                                                    bench.addUnit(WithSerial("SIM000000003"));
                                                  },
                                                  listing}});
  ASSERT_TRUE(changesMade) << out;
  EXPECT_NE(out.find("list=2\ndevice=1 SIM000000001\ndevice=1 SIM000000002\ndevice=1 \n"), std::string::npos) << out;
  // One past the end of the shorter list is empty, not the unit that has gone; the next fails.
  EXPECT_NE(out.find("list=1\ndevice=1 SIM000000003\ndevice=1 \ndevice=0 \n"), std::string::npos) << out;
}

struct LossCase {
  const char* name;
  std::vector<std::string> choosePort;  // how the caller chose port 5 before the unit went
  std::string recordAgain;              // the record of the unit plugged in again
  std::vector<uint16_t> codesAgain;     // the "set" codes that unit gets: Init's reset, then port 5
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class UnitLostAndFound : public LoadedLibrary, public ::testing::WithParamInterface<LossCase> {};

TEST_P(UnitLostAndFound, FailsOnceThenReadsOnTheChosenPort) {
  const LossCase& c = GetParam();
  bench.addUnit();
  sim::UnitConfig again = WithRecord(c.recordAgain);
  again.readingForm = sim::ReadingForm::kAlternate;  // text readings and traces both
  again.portPowerDbm = {{5, -12.0}};                 // a reading tells whether the switch is on port 5
  const std::string out =
      ProbeWhileUnitsChange({{nullptr, c.choosePort},
                             {[&] { bench.removeUnit(0); }, {"power", "-812", "2442", "error"}},
                             {[&] { bench.addUnit(again); }, {"power", "-812", "2442", "power3", "99", "2442"}}});
  ASSERT_TRUE(changesMade) << out;
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("await=changed1\npower=0 -100\nerror=Unit lost\n"), std::string::npos) << out;
  // Port 5 gives -12 dBm, and 0.5 dB is the record's offset at 2.4 GHz.
  EXPECT_NE(out.find("$-12.00 dBm\npower=1 -11.5\npower3=1 -12\n"), std::string::npos) << out;
  const std::vector<std::string> words = CommandWords(bench.unit(1));
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + 4),
            (std::vector<std::string>{"read flash", "set", "set", "get2442"}));
  EXPECT_EQ(SetCodes(bench.unit(1)), c.codesAgain);
  EXPECT_NE(libraryLog().find("Write_7243 fail\r\nUnit lost\n"), std::string::npos) << libraryLog();
}

INSTANTIATE_TEST_SUITE_P(
    Losses, UnitLostAndFound,
    ::testing::Values(LossCase{"SameRecordAfterSetPort", {"set-port", "5"}, kGoodRecord, {0x924, 0x904}},
                      // Type code 3 with 8 ports has no code of port 0: the reset sends 0xFFFF.
                      LossCase{
                          "OtherTypeAfterAReadingOnPortFive", {"power", "5", "2442"}, kType3Ports8, {0xFFFF, 0x030}}),
    [](const ::testing::TestParamInfo<LossCase>& info) { return std::string(info.param.name); });

TEST_F(LoadedLibrary, CloseAfterALossStillCloses) {
  bench.addUnit();
  const std::string out = ProbeWhileUnitsChange({{[&] { bench.removeUnit(0); }, {"power", "-812", "2442", "close"}}});
  ASSERT_TRUE(changesMade) << out;
  EXPECT_NE(out.find("power=0 -100\nclose=done\n"), std::string::npos) << out;
  const std::string log = libraryLog();
  const size_t lost = log.find("Unit lost\n");
  ASSERT_NE(lost, std::string::npos) << log;
  // The handle went with the unit, so there is no unit to close; the unload has nothing left to do.
  const std::string closeLines = "Enter PmApi_Close\nLeave PmApi_Close\n";
  ASSERT_GT(log.size(), closeLines.size()) << log;
  EXPECT_EQ(log.substr(log.size() - closeLines.size()), closeLines) << log;
  EXPECT_EQ(Count(log, "Enter PmApi_Close"), 1u) << log;
}

struct OnDemandCase {
  const char* name;
  std::optional<std::string> recordAtLoad;  // the unit attached at load (closed, then unplugged); none
  std::string recordNow;                    // the unit attached when the port is chosen
  int port;
  std::vector<uint16_t> codes;  // the "set" codes the unit attached now gets
};

void PrintTo(const OnDemandCase& c, std::ostream* os) { *os << c.name; }

class SetPortOnDemand : public LoadedLibrary, public ::testing::WithParamInterface<OnDemandCase> {};

// PmApi_SetPort on an uninitialised library initialises first: the code it sends is chosen by the
// type and port count of the unit this very call finds.
TEST_P(SetPortOnDemand, SendsTheCodeOfTheUnitItFinds) {
  const OnDemandCase& c = GetParam();
  if (c.recordAtLoad) bench.addUnit(WithRecord(*c.recordAtLoad));
  const std::string out = ProbeWhileUnitsChange({{nullptr, {"close"}},
                                                 {[&] {
                                                    if (c.recordAtLoad) bench.removeUnit(0);
                                                    bench.addUnit(WithRecord(c.recordNow));
                                                  },
                                                  {"set-port", std::to_string(c.port)}}});
  ASSERT_TRUE(changesMade) << out;
  EXPECT_NE(out.find("set-port=1\n"), std::string::npos) << out;
  EXPECT_EQ(SetCodes(bench.unit(static_cast<int>(bench.unitCount()) - 1)), c.codes);
}

INSTANTIATE_TEST_SUITE_P(
    Units, SetPortOnDemand,
    ::testing::Values(
        // Init's reset first (type code 3 has no code of port 0 with 8 or 16 ports), then the port.
        OnDemandCase{"NoUnitAtLoad", std::nullopt, kType3Ports8, 5, {0xFFFF, 0x030}},
        OnDemandCase{"OtherTypeAfterClose", std::string(kGoodRecord), kType3Ports16, 5, {0xFFFF, 0x100}},
        // Port 300 has a step of its own on type code 0 only: the code of port 3, sent again as the table has none.
        OnDemandCase{"HundredsPortOnTypeZeroAfterTypeThree",
                     std::string(kType3Ports8),
                     kGoodRecord,
                     300,
                     {0x924, 0x922, 0x922}}),
    [](const ::testing::TestParamInfo<OnDemandCase>& info) { return std::string(info.param.name); });

struct WriteBackCase {
  const char* name;
  std::function<void(sim::UnitConfig&)> fault;
  const char* reason;
};

void PrintTo(const WriteBackCase& c, std::ostream* os) { *os << c.name; }

class FailedWriteBack : public LoadedLibrary, public ::testing::WithParamInterface<WriteBackCase> {};

// A counter the unit did not keep is not held either: once the unit cannot be read (here, it is
// unplugged), PmApi_RTS reports the counter the library holds, which is still the unit's own.
TEST_P(FailedWriteBack, KeepsTheOldCounterAndLogsTheReasonForTheUnit) {
  const WriteBackCase& c = GetParam();
  sim::UnitConfig config;
  c.fault(config);
  bench.addUnit(config);
  const std::string out =
      ProbeWhileUnitsChange({{nullptr, {"wts", "kqvm_7305", "7"}}, {[&] { bench.removeUnit(0); }, {"rts"}}});
  ASSERT_TRUE(changesMade) << out;
  EXPECT_NE(out.find("wts=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("rts=0 100\n"), std::string::npos) << out;
  EXPECT_NE(unitLog(1).find(std::string(c.reason) + "\r\n"), std::string::npos) << unitLog(1);
  EXPECT_EQ(bench.unit(0).flash(), std::string(kGoodRecord));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedWriteBack,
    ::testing::Values(WriteBackCase{"WriteNotAcknowledged", [](sim::UnitConfig& c) { c.acknowledgeWrite = false; },
                                    "write flash fail"},
                      WriteBackCase{"ReadBackDiffers", [](sim::UnitConfig& c) { c.storeWrites = false; },
                                    "write flash not kept"}),
    [](const ::testing::TestParamInfo<WriteBackCase>& info) { return std::string(info.param.name); });

// A capture that fails on every pass, as Kestrel's would with no unit attached or at a frequency
// the unit does not take: the logs stay a few lines long and still say what happened.
TEST_F(LoadedLibrary, FailingCaptureKeepsTheLogsShort) {
  Probe({"capture", "2000", "1", "2442"});
  EXPECT_EQ(status, 0);
  const std::string noUnit =
      "Enter hid_enumerate\nEnter hid_enumerate while\nleave while\nNo Hardware is found\n"
      "ExecInit_VQ712 fail\n";
  // The load's own Init and 2000 more: two stand, the rest are counted.
  EXPECT_EQ(libraryLog(), noUnit + noUnit + "(previous 5 lines repeated 1999 times)\n");

  bench.addUnit();
  Probe({"capture", "2000", "1", "3500"});
  EXPECT_EQ(libraryLog(), std::string(kEnumeration) + kOpenLines + kFailedPass + kFailedPass +
                              "(previous 3 lines repeated 1998 times)\n" + kCloseLines);
  EXPECT_EQ(unitLog(1), std::string("Open Pmcore OK.\r\n") + kFailedReading + kFailedReading +
                            "(previous 2 lines repeated 1998 times)\r\nClose Pmcore OK\r\n");
}

struct StandingCase {
  const char* name;
  std::vector<std::string> steps;
  std::string libraryLog;
  std::string unitLog;
};

void PrintTo(const StandingCase& c, std::ostream* os) { *os << c.name; }

class LinesStandAtOnce : public LoadedLibrary, public ::testing::WithParamInterface<StandingCase> {};

// What the logs hold while the library is still loaded, which is all a process killed at that
// moment leaves: every line as it happened, two of anything, nothing waiting for a next line.
TEST_P(LinesStandAtOnce, WhileTheLibraryIsLoaded) {
  const StandingCase& c = GetParam();
  bench.addUnit();
  std::string library;
  std::string unit;
  const std::string out = ProbeWhileUnitsChange({{nullptr, c.steps},
                                                 {[&] {
                                                    library = libraryLog();
                                                    unit = unitLog(1);
                                                  },
                                                  {}}});
  ASSERT_TRUE(changesMade) << out;
  EXPECT_EQ(library, c.libraryLog);
  EXPECT_EQ(unit, c.unitLog);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, LinesStandAtOnce,
    ::testing::Values(StandingCase{"SecondInit",
                                   {"init"},
                                   std::string(kEnumeration) + kOpenLines + kCloseLines + kEnumeration + kOpenLines,
                                   "Open Pmcore OK.\r\nClose Pmcore OK\r\n"},
                      StandingCase{"TwoReadingsAtAFrequencyTheUnitDoesNotTake",
                                   {"power", "1", "3500", "power", "1", "3500"},
                                   std::string(kEnumeration) + kOpenLines + kFailedPass + kFailedPass,
                                   std::string("Open Pmcore OK.\r\n") + kFailedReading + kFailedReading}),
    [](const ::testing::TestParamInfo<StandingCase>& info) { return std::string(info.param.name); });

struct UnloadCase {
  const char* name;
  bool attached;  // a unit is attached at load
  bool unplug;    // and unplugged before the steps
  std::vector<std::string> steps;
  int log;              // the unit log looked at: pmN.log
  std::string logHead;  // what it holds before the four failed re-reads
};

void PrintTo(const UnloadCase& c, std::ostream* os) { *os << c.name; }

class UnloadFinishesEveryLog : public LoadedLibrary, public ::testing::WithParamInterface<UnloadCase> {};

// Four failed re-reads of the record on a unit that is not open: two stand at once, and the
// unload writes the count of the others, whether or not the unit's slot was ever closed.
TEST_P(UnloadFinishesEveryLog, WithTheCountOfItsRepeats) {
  const UnloadCase& c = GetParam();
  if (c.attached) bench.addUnit();
  const std::string out =
      ProbeWhileUnitsChange({{c.unplug ? [&] { bench.removeUnit(0); } : std::function<void()>(), c.steps}});
  ASSERT_TRUE(changesMade) << out;
  EXPECT_EQ(status, 0) << out;
  const std::string failed = "Write_7243 fail\r\nread flash fail\r\n";
  EXPECT_EQ(unitLog(c.log), c.logHead + failed + failed + "(previous 2 lines repeated 2 times)\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Unloads, UnloadFinishesEveryLog,
    ::testing::Values(
        UnloadCase{"NoUnitAtProcessExit", false, false, {"rts", "rts", "rts", "rts"}, 1, ""},
        UnloadCase{"NoUnitUnloadedByTheCaller", false, false, {"rts", "rts", "rts", "rts", "unload"}, 1, ""},
        UnloadCase{"SlotNeverOpened", true, false, {"rts", "15", "rts", "15", "rts", "15", "rts", "15"}, 16, ""},
        UnloadCase{"UnitLost", true, true, {"rts", "rts", "rts", "rts"}, 1, "Open Pmcore OK.\r\n"}),
    [](const ::testing::TestParamInfo<UnloadCase>& info) { return std::string(info.param.name); });

// Init's success is the count of the latest list: here a unit left open by a refused record, a
// second unit plugged in and listed beside it, then the record put right.
TEST_F(LoadedLibrary, InitReturnsTheCountOfTheLatestList) {
  bench.addUnit(WithRecord("VQ7016 T2 A1 B2 2020/04/14 100 0 C8 0.5 -0.3"));
  const std::string out = ProbeWhileUnitsChange(
      {{nullptr, {"init"}},
       {[&] { bench.addUnit(WithSerial("SIM000000002")); }, {"list", "factory-init", kGoodRecord}}});
  ASSERT_TRUE(changesMade) << out;
  EXPECT_NE(out.find("init=-7\n"), std::string::npos) << out;
  const size_t listed = out.find("list=2\n");
  ASSERT_NE(listed, std::string::npos) << out;
  EXPECT_NE(out.find("init=2\n", listed), std::string::npos) << out;
}

// A long capture against the in-process stand-in hidapi with answers at once: every reading
// good, resident memory steady, and the library log holding only its ordinary lines.
TEST_F(LoadedLibrary, MillionReadingsLeaveMemoryAndLogsAsTheyWere) {
  const std::string out = Probe({"soak", "1000000", "1", "2442"}, {{"PMCORE_HIDAPI", PMSIM_HIDAPI}});
  EXPECT_EQ(status, 0);
  const std::vector<std::string> soak = LinesStarting(out, "soak=");
  ASSERT_EQ(soak.size(), 1u) << out.substr(0, 2000);
  EXPECT_EQ(NumberAfter(soak[0], "good="), 1000000) << soak[0];
  EXPECT_LT(NumberAfter(soak[0], "growth_kb="), 1024) << soak[0];
  EXPECT_EQ(libraryLog(), std::string(kEnumeration) + kOpenLines + kCloseLines);
}

}  // namespace
