// The bench as programs see it: a real hidapi client (hid_probe) runs as a
// child under the umockdev preload and talks to the units.
#include "bench.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using sim::Bench;
using sim::Report;
using sim::UnitConfig;
using Lines = std::vector<std::string>;

const std::string kOpened = "open ok";
const std::string kWritten = "write 65";
const std::string kNoAnswer = "read 0";
const std::string kRecord = *UnitConfig{}.record;

// Copies text into a zero-filled 64-byte report and cuts off anything past its size, so "OK" gives
// 'O', 'K' and then 62 zero bytes.
Report report(const std::string& text) {
  Report result{};
  std::copy_n(text.begin(), std::min(text.size(), result.size()), result.begin());
  return result;
}

// The probe's line for one 64-byte answer.
std::string answer(const Report& report) {
  // Writes each byte as two upper-case hex digits, high half first. For "OK" that gives "read 64
  // 4F4B" followed by 124 zeros, which is 128 digits for the 64 bytes.
  static const char digits[] = "0123456789ABCDEF";
  std::string line = "read 64 ";
  for (uint8_t byte : report) {
    line += digits[byte >> 4];
    line += digits[byte & 0x0F];
  }
  return line;
}
std::string answer(const std::string& text) { return answer(report(text)); }

// Splits the probe's output at each '\n'. A last line without a newline is still kept, and empty
// output gives no lines.
Lines lines(const std::string& text) {
  Lines result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// What a unit records for a command: its bytes, padded with zeros or cut to exactly 64.
std::vector<uint8_t> received(const std::string& command) {
  std::vector<uint8_t> bytes(command.begin(), command.end());
  bytes.resize(64, 0);
  return bytes;
}

// Each test gets its own bench, with no units until the test adds them.
class BenchTest : public ::testing::Test {
 protected:
  // Runs hid_probe with args against the bench; returns its output lines.
  Lines probe(const Lines& args, int expectedStatus = 0) {
    Lines argv = {HID_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    // EXPECT, not ASSERT, so the lines are still returned and compared even when the status is
    // wrong; the output is printed with the failure.
    EXPECT_EQ(bench.run(argv, &output, {}, 30), expectedStatus) << output;
    return lines(output);
  }

  Bench bench;
};

TEST_F(BenchTest, EnumeratesEachUnitWithItsSerial) {
  UnitConfig second;
  second.serial = "SIM000000002";
  UnitConfig withoutSerial;
  withoutSerial.serial.reset();
  bench.addUnit();
  bench.addUnit(second);
  bench.addUnit(withoutSerial);

  Lines devices = probe({"enumerate"});
  // Sorted so the check does not depend on the order in which the probe enumerates the nodes.
  std::sort(devices.begin(), devices.end());
  EXPECT_EQ(devices, (Lines{"device /dev/hidraw0 serial=\"SIM000000001\"",
                            "device /dev/hidraw1 serial=\"SIM000000002\"", "device /dev/hidraw2 serial=\"\""}));

  // The "serial" query is not counted among the unit's commands. Only "readflash" is recorded on
  // unit 1, as checked next.
  EXPECT_EQ(probe({"open", "serial:SIM000000002", "serial", "readflash", "read"}),
            (Lines{kOpened, "serial 0 \"SIM000000002\"", kWritten, answer(kRecord)}));
  EXPECT_EQ(bench.unit(1).commands().size(), 1u);
  EXPECT_TRUE(bench.unit(0).commands().empty());

  EXPECT_EQ(probe({"open", "/dev/hidraw2", "serial"}), (Lines{kOpened, "serial 0 \"\""}));
}

TEST_F(BenchTest, NodeAnswersTheHidrawIoctls) {
  UnitConfig withoutSerial;
  withoutSerial.serial.reset();
  bench.addUnit();
  bench.addUnit(withoutSerial);
  // Vendor page 0xFF00, one 64-byte input and one 64-byte output report, no report ids.
  const std::string descriptor = "0600FF0901A1010902150026FF007508954081020903150026FF00750895409102C0";
  EXPECT_EQ(probe({"open", "/dev/hidraw0", "ioctls"}),
            (Lines{kOpened, "info bus=3 bcce:b6e0",
                   "name=\"Pmsim Virtual Controller Unit\" phys=\"usb-0000:00:14.0-1/input0\" uniq=\"SIM000000001\"",
                   "descriptor 34 " + descriptor}));
  EXPECT_EQ(probe({"open", "/dev/hidraw1", "ioctls"}),
            (Lines{kOpened, "info bus=3 bcce:b6e0",
                   "name=\"Pmsim Virtual Controller Unit\" phys=\"usb-0000:00:14.0-2/input0\" uniq=\"\"",
                   "descriptor 34 " + descriptor}));
}

TEST_F(BenchTest, EachCommandGetsItsAnswerAndReachesOnlyItsUnit) {
  UnitConfig second;
  second.powerDbm = 5.5;
  bench.addUnit();
  bench.addUnit(second);

  // Unit 1's power of 5.5 dBm is answered with two decimals as "$5.50 dBm". An unknown raw command
  // gets an all-zero report.
  EXPECT_EQ(probe({"open", "/dev/hidraw1", "set:0924", "read", "readflash", "read", "writeflash:NEW LINE", "read",
                   "readflash", "read", "get:2450", "read", "raw:bogus", "read"}),
            (Lines{kOpened, kWritten, answer("OK"), kWritten, answer(kRecord), kWritten, answer("write flash:OK"),
                   kWritten, answer("NEW LINE"), kWritten, answer("$5.50 dBm"), kWritten, answer(Report{})}));

  const auto commands = bench.unit(1).commands();
  // Six commands: set, readflash, writeflash, readflash, get and raw. Indexes 3 and 5 are the
  // repeated readflash and the raw command, which are not checked here.
  ASSERT_EQ(commands.size(), 6u);
  // "set:0924" reaches the unit low byte first, as 0x24 then 0x09, and lastSetCode puts it back
  // together as 0x0924.
  EXPECT_EQ(commands[0], received(std::string("set\x24\x09", 5)));
  EXPECT_EQ(commands[1], received("read flash"));
  EXPECT_EQ(commands[2], received("write flash:NEW LINE"));
  EXPECT_EQ(commands[4], received("get2450"));
  EXPECT_EQ(bench.unit(1).lastSetCode(), 0x0924);
  EXPECT_EQ(bench.unit(1).flash(), "NEW LINE");
  EXPECT_TRUE(bench.unit(0).commands().empty());
  EXPECT_EQ(bench.unit(0).flash(), kRecord);
}

// Several answers waiting at once: hidraw gives one 64-byte report per read.
// With a delay they all fall due together.
TEST_F(BenchTest, DeliversOneReportPerRead) {
  UnitConfig slow;
  slow.answerDelayMs = 50;
  bench.addUnit();
  bench.addUnit(slow);
  // Four commands go out before the 100 ms sleep, which is longer than the 50 ms delay. All four
  // answers are waiting, each read takes one of them, and the fifth read finds nothing within 20
  // ms.
  for (const std::string node : {"/dev/hidraw0", "/dev/hidraw1"}) {
    EXPECT_EQ(probe({"open", node, "set:0001", "readflash", "get:2450", "raw:other", "sleep:100", "read", "read",
                     "read", "read", "read:20"}),
              (Lines{kOpened, kWritten, kWritten, kWritten, kWritten, answer("OK"), answer(kRecord),
                     answer("$-23.45 dBm"), answer(Report{}), kNoAnswer}))
        << node;
  }
}

// No byte of an answer is taken for a terminal control character.
TEST_F(BenchTest, AnswersPassByteForByte) {
  std::string everyByte;
  // Bytes 1 to 63 and then 0xFF, exactly 64, so the report needs no padding. The bytes include
  // control characters such as 0x03 and 0x0A.
  for (int byte = 1; byte <= 64; ++byte) everyByte += static_cast<char>(byte == 64 ? 0xFF : byte);
  UnitConfig config;
  config.setAnswer = everyByte;
  bench.addUnit(config);
  EXPECT_EQ(probe({"open", "/dev/hidraw0", "set:0001", "read"}), (Lines{kOpened, kWritten, answer(everyByte)}));
}

// The client gives up before a slow answer arrives; its next read takes it,
// and every later answer stays in order behind it.
TEST_F(BenchTest, LateAnswerGoesToTheNextRead) {
  UnitConfig slow;
  slow.answerDelayMs = 500;
  bench.addUnit(slow);
  // The 20 ms read ends long before the 500 ms delay. The next read then gets the set's "OK"
  // instead of the record, and the record comes one read later.
  EXPECT_EQ(probe({"open", "/dev/hidraw0", "set:0001", "read:20", "readflash", "read", "read"}),
            (Lines{kOpened, kWritten, kNoAnswer, kWritten, answer("OK"), answer(kRecord)}));
}

TEST_F(BenchTest, SilentUnitReceivesButNeverAnswers) {
  UnitConfig silent;
  silent.silent = true;
  bench.addUnit(silent);
  // Both commands reach the unit and are recorded, as checked next, but neither is answered.
  EXPECT_EQ(probe({"open", "/dev/hidraw0", "set:0001", "read:100", "readflash", "read:100"}),
            (Lines{kOpened, kWritten, kNoAnswer, kWritten, kNoAnswer}));
  EXPECT_EQ(bench.unit(0).commands().size(), 2u);
}

// As with hidraw, an opening never reads what was sent before it; the unit
// keeps serving across openings.
TEST_F(BenchTest, AnswersLeftUnreadDoNotReachTheNextOpening) {
  bench.addUnit();
  EXPECT_EQ(probe({"open", "/dev/hidraw0", "set:0001"}), (Lines{kOpened, kWritten}));
  // The "OK" left unread by the previous probe is not seen by this opening.
  EXPECT_EQ(probe({"open", "/dev/hidraw0", "read:20", "readflash", "read"}),
            (Lines{kOpened, kNoAnswer, kWritten, answer(kRecord)}));
  EXPECT_EQ(probe({"open", "/dev/hidraw0", "set:0001", "reopen", "read:20", "readflash", "read"}),
            (Lines{kOpened, kWritten, kOpened, kNoAnswer, kWritten, answer(kRecord)}));

  UnitConfig slow = bench.unit(0).config();
  slow.answerDelayMs = 100;
  bench.unit(0).setConfig(slow);
  // Here the answer falls due only after the reopen, and it still never reaches the new opening
  // within 300 ms.
  EXPECT_EQ(probe({"open", "/dev/hidraw0", "set:0001", "reopen", "read:300"}),
            (Lines{kOpened, kWritten, kOpened, kNoAnswer}));
}

TEST_F(BenchTest, ConfigurationChangesApplyToTheNextCommand) {
  bench.addUnit();
  UnitConfig changed = bench.unit(0).config();
  // Without a record, readflash answers with a report of all 0xFF.
  changed.record.reset();
  changed.setAnswer = "NO";
  bench.unit(0).setConfig(changed);
  Report erased;
  erased.fill(0xFF);
  EXPECT_EQ(probe({"open", "/dev/hidraw0", "readflash", "read", "set:0001", "read"}),
            (Lines{kOpened, kWritten, answer(erased), kWritten, answer("NO")}));
}

TEST_F(BenchTest, UnplugDisconnectsTheOpenClient) {
  UnitConfig silent;
  silent.silent = true;
  bench.addUnit(silent);
  bench.addUnit();

  // The client sends one command, then waits for an answer that never comes.
  std::string output;
  int status = -1;
  // Unit 0 is silent, so the probe stays inside its 20-second read until the unplug ends that
  // read.
  std::thread client([&] {
    status = bench.run({HID_PROBE, "open", "/dev/hidraw0", "raw:waiting", "read:20000", "set:0001"}, &output, {}, 60);
  });
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Unplugs only once the unit has recorded the raw command, so the removal lands while the probe
  // is waiting in its read. The wait is bounded at 20 s.
  while (bench.unit(0).commands().empty() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bench.removeUnit(0);
  client.join();

  EXPECT_EQ(status, 0) << output;
  // After the unplug both the pending read and the later write return -1, and the probe still
  // exits with 0.
  EXPECT_EQ(lines(output), (Lines{kOpened, kWritten, "read -1", "write -1"}));
  EXPECT_FALSE(bench.plugged(0));
  EXPECT_TRUE(bench.plugged(1));
  // The set sent after the unplug never reaches the unit.
  EXPECT_EQ(bench.unit(0).commands().size(), 1u);
  // Unit 1 keeps the node name hidraw1 after unit 0 is gone.
  EXPECT_EQ(probe({"enumerate"}), (Lines{"device /dev/hidraw1 serial=\"SIM000000001\""}));
  EXPECT_EQ(probe({"open", "/dev/hidraw0"}, 1), (Lines{"open failed"}));
  EXPECT_EQ(probe({"open", "/dev/hidraw1", "readflash", "read"}), (Lines{kOpened, kWritten, answer(kRecord)}));
}

// A child to run, with extra variables, a time limit, the expected status and the expected
// combined output. An output of "*" means the output is not compared.
struct RunCase {
  const char* name;
  Lines argv;
  Bench::Environment extraEnv;
  int timeoutSeconds;
  int status;
  std::string output;
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const RunCase& c) { return out << c.name; }

class RunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTest, ReportsHowTheChildEnded) {
  Bench bench;
  const RunCase& c = GetParam();
  std::string output;
  EXPECT_EQ(bench.run(c.argv, &output, c.extraEnv, c.timeoutSeconds), c.status) << output;
  if (c.output != "*") {
    EXPECT_EQ(output, c.output);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Children, RunTest,
    ::testing::Values(
        RunCase{
            "exit_status_and_both_streams", {"sh", "-c", "echo out; echo err >&2; exit 3"}, {}, 30, 3, "out\nerr\n"},
        RunCase{"extra_environment",
                {"sh", "-c", "echo \"$PMSIM_TEST_VALUE\""},
                {{"PMSIM_TEST_VALUE", "hello"}},
                30,
                0,
                "hello\n"},
        RunCase{"runs_under_the_preload",
                {"sh", "-c", "case \"$LD_PRELOAD\" in libumockdev-preload.so.0*) exit 0;; esac; exit 1"},
                {},
                30,
                0,
                ""},
        RunCase{"killed_by_a_signal", {"sh", "-c", "kill -TERM $$"}, {}, 30, 128 + SIGTERM, ""},
        RunCase{"killed_after_the_time_out", {"sleep", "30"}, {}, 1, 128 + SIGKILL, ""},
        RunCase{"cannot_start", {"/nonexistent/program"}, {}, 30, 127, "*"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST(BenchEnvironmentTest, PreloadGoesInFrontOfTheCallersPreload) {
  // The caller's LD_PRELOAD is saved so it can be put back. The bench's environment is taken
  // before it is restored, so a failing check cannot leave the test value behind.
  const char* saved = getenv("LD_PRELOAD");
  const std::string restore = saved != nullptr ? saved : "";
  setenv("LD_PRELOAD", "libextra.so", 1);
  Bench bench;
  const Bench::Environment env = bench.childEnvironment();
  if (saved != nullptr) setenv("LD_PRELOAD", restore.c_str(), 1);
  else unsetenv("LD_PRELOAD");

  // Gives "(unset)" for a name missing from the environment, so that case can be told apart from
  // an empty value.
  const auto value = [&](const std::string& name) {
    for (const auto& [key, text] : env)
      if (key == name) return text;
    return std::string("(unset)");
  };
  EXPECT_EQ(value("LD_PRELOAD"), "libumockdev-preload.so.0:libextra.so");
  EXPECT_NE(value("UMOCKDEV_DIR"), "(unset)");
}

// PTY ends this process holds open.
int openPtyEnds() {
  // Counts the descriptors whose link target is /dev/ptmx or lies under /dev/pts/.
  int count = 0;
  DIR* fds = opendir("/proc/self/fd");
  for (dirent* entry; (entry = readdir(fds)) != nullptr;) {
    char target[256];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // readlink adds no terminating zero, so the path is built from the returned length n.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    const std::string path(target, static_cast<size_t>(n));
    if (path == "/dev/ptmx" || path.rfind("/dev/pts/", 0) == 0) ++count;
  }
  closedir(fds);
  return count;
}

TEST(BenchLifetimeTest, TearDownRemovesTheTestbedAndClosesTheNodes) {
  const int ptyEndsBefore = openPtyEnds();
  // Filled inside the scope from UMOCKDEV_DIR, so it can be checked after the bench has been
  // destroyed.
  std::string root;
  {
    Bench bench;
    bench.addUnit();
    bench.addUnit();
    bench.removeUnit(1);
    for (const auto& [name, value] : bench.childEnvironment())
      if (name == "UMOCKDEV_DIR") root = value;
    std::string output;
    // An ASSERT failing here ends the test before the checks that follow the teardown.
    ASSERT_EQ(bench.run({HID_PROBE, "open", "/dev/hidraw0", "set:0001", "read"}, &output), 0) << output;
    // While the bench lives, it holds more PTY ends than the process had before it.
    EXPECT_GT(openPtyEnds(), ptyEndsBefore);
  }
  ASSERT_FALSE(root.empty());
  EXPECT_NE(access(root.c_str(), F_OK), 0) << root << " is left behind";
  // Destroying the bench closes every PTY end it opened, including the one for the unit removed
  // earlier.
  EXPECT_EQ(openPtyEnds(), ptyEndsBefore);
}

}  // namespace
