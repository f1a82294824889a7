// pmsim as a user runs it: the units its options describe, the command's
// exit status and streams.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>
#include "probe_lines.h"

namespace {

using Lines = std::vector<std::string>;

// The success line of hid_probe's open.
const std::string kOpened = "open ok";
// hid_probe prints hid_write's count: the report number byte plus 64 bytes.
const std::string kWritten = "write 65";
// 19 characters and 41 zeros make 60 samples; between the three-character start and the closing
// bracket they fill a 64-byte answer exactly.
const std::string kSamples = "0123456789ABCabc#@ " + std::string(41, '0');

// Wraps text in single quotes for sh, writing each quote inside as close, escaped quote, reopen:
// it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

struct Outcome {
  int status;
  Lines lines;
};

// Runs a shell command line; its exit status and output lines (stdout and stderr).
Outcome shell(const std::string& commandLine) {
  // Appending 2>&1 gathers stderr into the same pipe, so usage messages and pmsim's events become
  // lines too, mixed with stdout.
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  // A pipe that cannot start reports status -1 and no lines.
  if (pipe == nullptr) return {-1, {}};
  std::string output;
  char buffer[4096];
  // Reads to end of file before pclose, which then waits for the command to finish.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = pclose(pipe);
  // A shell that did not exit normally yields -1; a command killed by a signal shows instead
  // through pmsim's own exit code, which the killed-command case expects as 128 + 9.
  Outcome outcome{WIFEXITED(status) ? WEXITSTATUS(status) : -1, {}};
  std::istringstream in(output);
  // getline drops each newline; a last line without one is still kept.
  for (std::string line; std::getline(in, line);) outcome.lines.push_back(line);
  return outcome;
}

Outcome pmsim(const Lines& args) {
  std::string commandLine = quoted(PMSIM);
  // Each argument is quoted on its own so spaces, as in LINE ONE, reach pmsim as one argument;
  // PROBE is swapped for the HID_PROBE program.
  for (const std::string& arg : args) commandLine += " " + quoted(arg == "PROBE" ? HID_PROBE : arg);
  return shell(commandLine);
}

// The line hid_probe prints after reading a 64-byte report that starts with text, the remaining
// bytes being fill.
std::string answer(const std::string& text, uint8_t fill = 0) { return ProbeReadLine(text, fill); }

struct PmsimCase {
  const char* name;
  Lines args;  // "PROBE" stands for the hid_probe program
  int status;
  Lines output;
};

std::ostream& operator<<(std::ostream& out, const PmsimCase& c) { return out << c.name; }

class PmsimTest : public ::testing::TestWithParam<PmsimCase> {};

TEST_P(PmsimTest, RunsTheCommandWithTheUnitsDescribed) {
  Outcome outcome = pmsim(GetParam().args);
  EXPECT_EQ(outcome.status, GetParam().status);
  // Both sides are sorted before comparing, so only which lines appear and how often counts, not
  // the order in which pmsim and the command wrote them.
  std::sort(outcome.lines.begin(), outcome.lines.end());
  Lines expected = GetParam().output;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(outcome.lines, expected);
}

// Each case runs pmsim with its args and checks the status and the unordered output. An erased
// flash reads back as 0xFF bytes; the status mirrors the command's, with 128 plus the signal
// number for a killed command and 127 for one that cannot run.
INSTANTIATE_TEST_SUITE_P(
    Options, PmsimTest,
    ::testing::Values(
        PmsimCase{"one_default_unit", {"--", "PROBE", "enumerate"}, 0, {"device /dev/hidraw0 serial=\"SIM000000001\""}},
        PmsimCase{"numbered_default_units",
                  {"--units", "3", "--", "PROBE", "enumerate"},
                  0,
                  {"device /dev/hidraw0 serial=\"SIM000000001\"", "device /dev/hidraw1 serial=\"SIM000000002\"",
                   "device /dev/hidraw2 serial=\"SIM000000003\""}},
        PmsimCase{"no_unit", {"--units", "0", "--", "PROBE", "enumerate"}, 0, {}},
        PmsimCase{"settings_go_to_the_last_unit",
                  {"--serial", "FIRST", "--unit", "--no-serial", "--unit", "--", "PROBE", "enumerate"},
                  0,
                  {"device /dev/hidraw0 serial=\"FIRST\"", "device /dev/hidraw1 serial=\"\"",
                   "device /dev/hidraw2 serial=\"SIM000000003\""}},
        PmsimCase{"erased_flash_and_set_answer",
                  {"--units", "2", "--erased", "--set-answer", "NO", "--", "PROBE", "open", "/dev/hidraw1", "readflash",
                   "read", "set:1", "read"},
                  0,
                  {kOpened, kWritten, answer("", 0xFF), kWritten, answer("NO")}},
        PmsimCase{"record_power_and_unacknowledged_write",
                  {"--record", "LINE ONE", "--power", "12.5", "--no-write-ack", "--", "PROBE", "open", "/dev/hidraw0",
                   "writeflash:OTHER", "read", "readflash", "read", "get:2450", "read"},
                  0,
                  {kOpened, kWritten, answer("write flash:"), kWritten, answer("LINE ONE"), kWritten,
                   answer("$12.50 dBm")}},
        PmsimCase{"trace_form_and_open_trace",
                  {"--form", "trace", "--power", "-30", "--open-trace", "--", "PROBE", "open", "/dev/hidraw0",
                   "get:2450", "read"},
                  0,
                  {kOpened, kWritten, answer("[  " + std::string(61, 'd'))}},
        PmsimCase{"configured_samples_on_the_second_unit",
                  {"--unit", "--unit", "--form", "trace", "--trace", kSamples, "--", "PROBE", "open", "/dev/hidraw1",
                   "get:2450", "read"},
                  0,
                  {kOpened, kWritten, answer("[  " + kSamples + "]")}},
        PmsimCase{"noise_within_a_whole_dbm",
                  {"--form", "trace", "--power", "-20", "--noise", "0.4", "--", "PROBE", "open", "/dev/hidraw0",
                   "get:2450", "read"},
                  0,
                  {kOpened, kWritten, answer("[  " + std::string(60, 'T') + "]")}},
        PmsimCase{"raw_reading_after_one_get",
                  {"--reading", "$abc dBm", "--answer-after", "1", "--", "PROBE", "open", "/dev/hidraw0", "get:2450",
                   "read", "get:2450", "read", "raw:x", "read", "get:2450", "read"},
                  0,
                  {kOpened, kWritten, answer(""), kWritten, answer("$abc dBm"), kWritten, answer(""), kWritten,
                   answer("")}},
        PmsimCase{"no_reading",
                  {"--no-reading", "--", "PROBE", "open", "/dev/hidraw0", "get:2450", "read"},
                  0,
                  {kOpened, kWritten, answer("")}},
        PmsimCase{"alternate_list_offset_and_port_power",
                  {"--form",   "alternate",    "--power-list", "-10,-20", "--freq-offset", "2442:1.5", "--port-power",
                   "5:-7",     "--port-power", "6:-8",         "--",      "PROBE",         "open",     "/dev/hidraw0",
                   "get:2442", "read",         "get:2442",     "read",    "set:904",       "read",     "get:2450",
                   "read"},
                  0,
                  {kOpened, kWritten, answer("$-8.50 dBm"), kWritten, answer("[  " + std::string(60, 'I') + "]"),
                   kWritten, answer("OK"), kWritten, answer("$-7.00 dBm")}},
        PmsimCase{"silent_unit",
                  {"--silent", "--", "PROBE", "open", "/dev/hidraw0", "set:1", "read:50"},
                  0,
                  {kOpened, kWritten, "read 0"}},
        PmsimCase{"delayed_answers",
                  {"--delay", "300", "--", "PROBE", "open", "/dev/hidraw0", "set:1", "read:20", "read"},
                  0,
                  {kOpened, kWritten, "read 0", answer("OK")}},
        PmsimCase{"exit_status_of_the_command", {"--", "sh", "-c", "echo done; exit 7"}, 0 + 7, {"done"}},
        PmsimCase{"command_killed_by_a_signal", {"--", "sh", "-c", "kill -KILL $$"}, 128 + 9, {}},
        PmsimCase{"command_not_found",
                  {"--", "/nonexistent/program"},
                  127,
                  {"pmsim: cannot run /nonexistent/program: No such file or directory"}}),
    [](const ::testing::TestParamInfo<PmsimCase>& info) { return std::string(info.param.name); });

class PmsimUsageTest : public ::testing::TestWithParam<Lines> {};

// Every bad list must end pmsim with status 2 and a first line starting with pmsim and a space;
// rfind from position 0 is a starts-with test.
TEST_P(PmsimUsageTest, RefusesBadArgumentsWithStatus2) {
  const Outcome outcome = pmsim(GetParam());
  EXPECT_EQ(outcome.status, 2);
  ASSERT_FALSE(outcome.lines.empty());
  EXPECT_EQ(outcome.lines[0].rfind("pmsim: ", 0), 0u) << outcome.lines[0];
}

// The lists cover malformed or out-of-range values, unit options given with --units 0, an option
// missing its value, and a missing or empty command after --.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PmsimUsageTest,
    ::testing::Values(Lines{"--bogus", "--", "true"}, Lines{"--units", "x", "--", "true"},
                      Lines{"--units", "-1", "--", "true"}, Lines{"--units", "0", "--erased", "--", "true"},
                      Lines{"--delay", "soon", "--", "true"}, Lines{"--power", "high", "--", "true"},
                      Lines{"--form", "sideways", "--", "true"}, Lines{"--answer-after", "-1", "--", "true"},
                      Lines{"--power-list", "1,,2", "--", "true"}, Lines{"--power-list", "1,2,", "--", "true"},
                      Lines{"--noise", "-1", "--", "true"}, Lines{"--port-power", "5", "--", "true"},
                      Lines{"--port-power", "17:-3", "--", "true"}, Lines{"--port-power", "5:low", "--", "true"},
                      Lines{"--freq-offset", "x:1", "--", "true"}, Lines{"--trace", "0123", "--", "true"},
                      Lines{"--units", "0", "--open-trace", "--", "true"}, Lines{"--serial"}, Lines{"--units", "1"},
                      Lines{"--units", "1", "--"}, Lines{"--detach-after", "-1", "--", "true"},
                      Lines{"--attach-after", "soon", "--", "true"},
                      Lines{"--units", "0", "--detach-after", "1", "--", "true"}));

TEST(PmsimTest, HelpShowsTheUsage) {
  const Outcome outcome = pmsim({"--help"});
  // Help exits 0 with the usage as its first line.
  EXPECT_EQ(outcome.status, 0);
  ASSERT_FALSE(outcome.lines.empty());
  EXPECT_EQ(outcome.lines[0], "usage: pmsim [UNIT OPTIONS] -- COMMAND [ARGS...]");
}

TEST(PmsimTest, CommandReadsPmsimsStandardInput) {
  // The command inherits pmsim's standard input, so the echoed line reaches cat through pmsim.
  const Outcome outcome = shell("echo through | " + quoted(PMSIM) + " -- cat");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.lines, Lines{"through"});
}

// ---- Plugging units in and out while the command runs ----------------------------------------

// A shell loop that enumerates the units every 50 ms and prints "units: ..." each time the list
// changes, until it has printed `states` lists (or after about four seconds).
std::string watchUnits(int states) {
  // tr joins the enumerate lines with spaces, so each device entry ends in a space and no unit at
  // all shows as an empty list; 80 passes with 50 ms sleeps give the four seconds. If the wanted
  // count never comes, the loop just runs out and the state list in the test shows the shortfall.
  return "last=none; n=0; for i in $(seq 80); do now=$(" + quoted(HID_PROBE) +
         " enumerate | tr '\\n' ' '); if [ \"$now\" != \"$last\" ]; then echo \"units: $now\"; last=$now; n=$((n+1)); "
         "[ $n -ge " +
         std::to_string(states) + " ] && exit 0; fi; sleep 0.05; done";
}

// Keeps, in their order, the lines that start with prefix.
Lines linesStartingWith(const Lines& lines, const std::string& prefix) {
  Lines picked;
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0) picked.push_back(line);
  return picked;
}

// Ends in the space that tr leaves after each enumerate line.
const std::string kFirst = "device /dev/hidraw0 serial=\"SIM000000001\" ";

struct PlugCase {
  const char* name;
  Lines options;
  Lines states;  // the successive lists of units the command sees
  Lines events;  // what pmsim reports, in order
};

std::ostream& operator<<(std::ostream& out, const PlugCase& c) { return out << c.name; }

class PmsimPlugTest : public ::testing::TestWithParam<PlugCase> {};

TEST_P(PmsimPlugTest, UnitsComeAndGoAtTheirTimes) {
  const PlugCase& c = GetParam();
  Lines args = c.options;
  // The loop waits for as many changes as the case lists states; the first list seen counts as a
  // change from none.
  args.insert(args.end(), {"--", "sh", "-c", watchUnits(static_cast<int>(c.states.size()))});
  const Outcome outcome = pmsim(args);
  EXPECT_EQ(outcome.status, 0);
  Lines states;
  // substr(7) drops the seven characters of units: and its space.
  for (const std::string& line : linesStartingWith(outcome.lines, "units: ")) states.push_back(line.substr(7));
  EXPECT_EQ(states, c.states);
  // Events are compared in order, unlike the sorted output in the test above.
  EXPECT_EQ(linesStartingWith(outcome.lines, "pmsim: "), c.events);
}

// A replugged unit returns as /dev/hidraw1, not hidraw0, with its serial kept; when the second of
// two goes, the first stays listed.
INSTANTIATE_TEST_SUITE_P(Times, PmsimPlugTest,
                         ::testing::Values(PlugCase{"replug_comes_back_under_the_next_node",
                                                    {"--detach-after", "1", "--attach-after", "1.6"},
                                                    {kFirst, "", "device /dev/hidraw1 serial=\"SIM000000001\" "},
                                                    {"pmsim: unit 1 (SIM000000001) unplugged",
                                                     "pmsim: unit 1 (SIM000000001) plugged in as /dev/hidraw1"}},
                                           PlugCase{"attached_later",
                                                    {"--attach-after", "1"},
                                                    {"", kFirst},
                                                    {"pmsim: unit 1 (SIM000000001) plugged in as /dev/hidraw0"}},
                                           PlugCase{"a_visit",
                                                    {"--attach-after", "1", "--detach-after", "1.6"},
                                                    {"", kFirst, ""},
                                                    {"pmsim: unit 1 (SIM000000001) plugged in as /dev/hidraw0",
                                                     "pmsim: unit 1 (SIM000000001) unplugged"}},
                                           PlugCase{"the_second_of_two_unplugged",
                                                    {"--units", "2", "--detach-after", "1"},
                                                    {kFirst + "device /dev/hidraw1 serial=\"SIM000000002\" ", kFirst},
                                                    {"pmsim: unit 2 (SIM000000002) unplugged"}}),
                         [](const ::testing::TestParamInfo<PlugCase>& info) { return std::string(info.param.name); });

// A real unit keeps its flash while unplugged: so does a virtual one that comes back.
TEST(PmsimPlugTest, UnitPluggedInAgainKeepsItsFlash) {
  const std::string probe = quoted(HID_PROBE);
  // The first probe writes NEW LINE into the flash through hidraw0; the loop then tries up to 60
  // times, 50 ms apart, to read the flash through hidraw1, where the unit comes back, and exits 0
  // at the first run whose open and steps all succeed.
  const Outcome outcome =
      pmsim({"--record", "OLD LINE", "--detach-after", "1", "--attach-after", "1.3", "--", "sh", "-c",
             probe + " open /dev/hidraw0 'writeflash:NEW LINE' read >/dev/null; for i in $(seq 60); do " + probe +
                 " open /dev/hidraw1 readflash read 2>/dev/null && exit 0; sleep 0.05; done; exit 1"});
  EXPECT_EQ(outcome.status, 0);
  // Only a successful read prints this answer, since the writing probe's output goes to /dev/null.
  EXPECT_NE(std::find(outcome.lines.begin(), outcome.lines.end(), answer("NEW LINE")), outcome.lines.end())
      << ::testing::PrintToString(outcome.lines);
}

// What the option is for: a program that keeps reading sees the unit go and, once it is back,
// the library finds it again by itself.
TEST(PmsimPlugTest, TheLibraryFindsAUnitPluggedInAgain) {
  // PMPROBE gets PMCORE_LIBRARY as its first argument, then 35 passes of capture and sleep steps,
  // to keep it reading across both plug times.
  Lines args = {"--detach-after", "1.2", "--attach-after", "2", "--", PMPROBE, PMCORE_LIBRARY};
  for (int pass = 0; pass < 35; ++pass) args.insert(args.end(), {"capture", "1", "1", "2442", "sleep", "100"});
  const Outcome outcome = pmsim(args);
  EXPECT_EQ(outcome.status, 0);
  Lines runs;  // the captures, each run of equal ones once
  for (const std::string& line : linesStartingWith(outcome.lines, "capture="))
    if (runs.empty() || runs.back() != line) runs.push_back(line);
  const std::string good = "capture=-22.950000";
  const std::string gone = "capture=-99.000000";
  // On a loaded machine the program may start only after the unplugging: it then finds the unit
  // for the first time once it is back, which is the part that matters.
  if (!runs.empty() && runs.front() == gone) runs.insert(runs.begin(), good);
  // Exactly one loss and one recovery: good readings, the gone value while the unit is away, then
  // good readings again.
  EXPECT_EQ(runs, (Lines{good, gone, good}));
}

}  // namespace
