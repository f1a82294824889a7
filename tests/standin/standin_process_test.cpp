// The stand-in hidapi as programs meet it, each case a fresh process configured through the
// environment: a plain hidapi client (hid_probe built against the stand-in) and the library
// itself, which binds the stand-in by PMCORE_HIDAPI and is driven by pmprobe.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "../sim/probe_lines.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

// Wraps text in single quotes for the shell and turns each embedded quote into '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string result = "'";
  for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return result + "'";
}

struct Outcome {
  // The exit code, or -1 when the program could not be started or did not exit normally.
  int status;
  std::string output;  // stdout and stderr
  Lines lines;
};

// Runs a program with the stand-in's environment; PMSIM_SCRIPT names a file holding `script`
// when that is set.
Outcome RunProgram(const std::vector<std::string>& argv, const std::string& options, const char* script) {
  // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array.
  char folder[] = "/tmp/pmsim-standin.XXXXXX";
  if (mkdtemp(folder) == nullptr) return {-1, "mkdtemp failed", {}};
  // Running through env sets the variables for the child only. "-u" removes any inherited
  // PMSIM_SCRIPT so a case without a script sees none.
  std::string commandLine = "env";
  if (script != nullptr) {
    const std::string file = std::string(folder) + "/script";
    // The temporary stream is closed at the end of this statement, so the script is on disk before
    // popen starts the program.
    std::ofstream(file) << script;
    commandLine += " PMSIM_SCRIPT=" + Quoted(file);
  } else {
    commandLine += " -u PMSIM_SCRIPT";
  }
  // Each run gets the temporary folder as its own log directory, and the folder is removed
  // afterwards.
  commandLine += " PMSIM_OPTIONS=" + Quoted(options) + " PMCORE_UNIT_LOG_DIR=" + Quoted(folder);
  for (const std::string& arg : argv) commandLine += " " + Quoted(arg);
  // "2>&1" sends stderr into the same pipe, so the diagnostics checked by the cases appear among
  // the captured lines.
  FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
  Outcome outcome{-1, "", {}};
  if (pipe != nullptr) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) outcome.output.append(buffer, n);
    // pclose waits for the child and returns its wait status, which is decoded below.
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The folder is removed even when popen failed.
  fs::remove_all(folder);
  std::istringstream in(outcome.output);
  // Splitting by getline means a final newline does not add an empty last line.
  for (std::string line; std::getline(in, line);) outcome.lines.push_back(line);
  return outcome;
}

// Expected read lines are built by the same ProbeReadLine formatting the probe uses, with the
// bytes after the text set to fill.
std::string Answer(const std::string& text, uint8_t fill = 0) { return ProbeReadLine(text, fill); }

// Lines the probe prints after a successful open and after each command it writes.
const std::string kOpened = "open ok";
const std::string kWritten = "write 65";

struct ClientCase {
  const char* name;
  std::string options;  // PMSIM_OPTIONS
  const char* script;   // PMSIM_SCRIPT's contents; null: unset
  Lines args;           // hid_probe's arguments
  int status;
  Lines output;
};

std::ostream& operator<<(std::ostream& out, const ClientCase& c) { return out << c.name; }

class ClientTest : public ::testing::TestWithParam<ClientCase> {};

TEST_P(ClientTest, MeetsTheUnitsTheEnvironmentDescribes) {
  const ClientCase& c = GetParam();
  std::vector<std::string> argv{STANDIN_PROBE};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const Outcome outcome = RunProgram(argv, c.options, c.script);
  EXPECT_EQ(outcome.status, c.status) << outcome.output;
  EXPECT_EQ(outcome.lines, c.output) << outcome.output;
}

// An unknown option or an unreadable script prints one diagnostic and leaves no unit, yet
// "enumerate" still exits 0; an unclosed quote makes the open fail with status 1. A "read:20" that
// returns before a 300 ms delay prints "read 0", and the next read gets the late answer. Script
// lines answer unit 0's commands in order, and once they run out the unit answers "OK" again.
INSTANTIATE_TEST_SUITE_P(
    Environment, ClientTest,
    ::testing::Values(
        ClientCase{"one_default_unit", "", nullptr, {"enumerate"}, 0, {"device pmsim:0 serial=\"SIM000000001\""}},
        ClientCase{"units_and_quoted_settings",
                   "--units 2 --serial 'UNIT TWO' --unit --no-serial",
                   nullptr,
                   {"enumerate"},
                   0,
                   {"device pmsim:0 serial=\"SIM000000001\"", "device pmsim:1 serial=\"UNIT TWO\"",
                    "device pmsim:2 serial=\"\""}},
        ClientCase{"no_unit", "--units 0", nullptr, {"enumerate"}, 0, {}},
        ClientCase{"bad_options_leave_no_unit",
                   "--units 2 --bogus",
                   nullptr,
                   {"enumerate"},
                   0,
                   {"pmsim-hidapi: PMSIM_OPTIONS: unknown option --bogus"}},
        ClientCase{"unclosed_quote",
                   "--serial 'A",
                   nullptr,
                   {"open", "pmsim:0"},
                   1,
                   {"pmsim-hidapi: PMSIM_OPTIONS: unclosed ' in: --serial 'A", "open failed"}},
        ClientCase{"settings_of_the_second_unit",
                   "--unit --unit --record \"LINE ONE\" --power 12.5 --set-answer NO",
                   nullptr,
                   {"open", "serial:SIM000000002", "readflash", "read", "get:2450", "read", "set:1", "read"},
                   0,
                   {kOpened, kWritten, Answer("LINE ONE"), kWritten, Answer("$12.50 dBm"), kWritten, Answer("NO")}},
        ClientCase{"erased_flash",
                   "--erased",
                   nullptr,
                   {"open", "pmsim:0", "readflash", "read"},
                   0,
                   {kOpened, kWritten, Answer("", 0xFF)}},
        ClientCase{"late_answer_is_read_next",
                   "--delay 300",
                   nullptr,
                   {"open", "pmsim:0", "set:1", "read:20", "read"},
                   0,
                   {kOpened, kWritten, "read 0", Answer("OK")}},
        ClientCase{"silent_unit",
                   "--silent",
                   nullptr,
                   {"open", "pmsim:0", "set:1", "read:20"},
                   0,
                   {kOpened, kWritten, "read 0"}},
        ClientCase{"script_file_for_unit_0",
                   "--units 2",
                   "# a late answer, then none, then one in hex\nafter 300 text late\nnone\nhex 21\n",
                   {"open", "pmsim:0", "set:1", "read:20", "set:1", "read", "read:20", "set:1", "read", "set:1",
                    "read"},
                   0,
                   {kOpened, kWritten, "read 0", kWritten, Answer("late"), "read 0", kWritten, Answer("!"), kWritten,
                    Answer("OK")}},
        ClientCase{"bad_script_file",
                   "",
                   "text a\nwhat\n",
                   {"enumerate"},
                   0,
                   {"pmsim-hidapi: PMSIM_SCRIPT: not a scripted answer: what"}}),
    [](const ::testing::TestParamInfo<ClientCase>& info) { return std::string(info.param.name); });

TEST(ClientTest, AMissingScriptFileLeavesNoUnit) {
  // The shell sets PMSIM_SCRIPT after env has unset it. "$0" is the probe path, the argument that
  // follows the script text.
  const Outcome outcome =
      RunProgram({"sh", "-c", "PMSIM_SCRIPT=/nonexistent/script exec \"$0\" enumerate", STANDIN_PROBE}, "", nullptr);
  EXPECT_EQ(outcome.lines, Lines{"pmsim-hidapi: PMSIM_SCRIPT: cannot read /nonexistent/script"}) << outcome.output;
}

struct LibraryCase {
  const char* name;
  std::string options;
  const char* script;
  Lines steps;     // pmprobe's steps
  // Checked for order only, so other output may come between these lines.
  Lines expected;  // lines that appear in this order among pmprobe's output
};

std::ostream& operator<<(std::ostream& out, const LibraryCase& c) { return out << c.name; }

class LibraryTest : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(LibraryTest, TheLibraryWorksThroughTheStandIn) {
  const LibraryCase& c = GetParam();
  char folder[] = "/tmp/pmsim-library.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // The copy sits in a per-case folder, so each case's log is kept apart from the others.
  const fs::path library = fs::path(folder) / "libPmcore.so";  // its log beside it, its own
  fs::copy_file(PMCORE_LIBRARY, library);
  // "PMCORE_HIDAPI=" STANDIN_LIBRARY joins two literals, so the macro must expand to a string
  // literal.
  std::vector<std::string> argv{"env", "PMCORE_HIDAPI=" STANDIN_LIBRARY, PMPROBE_PATH, library.string()};
  argv.insert(argv.end(), c.steps.begin(), c.steps.end());
  const Outcome outcome = RunProgram(argv, c.options, c.script);
  fs::remove_all(folder);
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  auto at = outcome.lines.begin();
  for (const std::string& line : c.expected) {
    // Each search starts at the previous match, not after it, so equal expected lines in a row
    // would all be satisfied by the same output line.
    at = std::find(at, outcome.lines.end(), line);
    ASSERT_NE(at, outcome.lines.end()) << "missing in order: " << line << "\n" << outcome.output;
  }
}

// Each case's scripted lines are used one per command in order, which is why four "model" lines
// come before the first scripted reading.
INSTANTIATE_TEST_SUITE_P(
    Pmprobe, LibraryTest,
    ::testing::Values(
        LibraryCase{"finds_opens_and_reads",
                    "",
                    nullptr,
                    {"list", "device", "model", "power", "1", "2442", "error"},
                    {"load=ok", "list=1", "device=1 SIM000000001", "model=16|T0|A1|B2|2020/04/14|C8", "$-23.45 dBm",
                     "power=1 -22.95", "error="}},
        LibraryCase{"answers_after_a_millisecond",
                    "--delay 1 --power -10",
                    nullptr,
                    {"power", "1", "2442", "power", "5", "5800"},
                    {"$-10.00 dBm", "power=1 -9.5", "$-10.00 dBm", "power=1 -10.3"}},
        LibraryCase{
            "two_units_are_too_many", "--units 2", nullptr, {"error", "list"}, {"error=ExecInit_VQ712 fail", "list=2"}},
        LibraryCase{"scripted_zero_is_read_again",
                    "",
                    // Init's read flash and port reset, then set, set, get (0.0), get again.
                    "model\nmodel\nmodel\nmodel\ntext $0.00 dBm\ntext $-5.00 dBm\n",
                    {"power", "1", "2442"},
                    {"$0.00 dBm", "$-5.00 dBm", "power=1 -4.5"}},
        LibraryCase{
            "a_whole_report_of_text_is_printed_as_it_came",
            "",
            // 64 characters and no zero: the line is all of them; too long ahead of "dBm".
            "model\nmodel\nmodel\nmodel\ntext $123456789012345678901234567890123456789012345678901234567890dBm\n",
            {"power", "1", "2442", "error"},
            {"$123456789012345678901234567890123456789012345678901234567890dBm", "power=0 -100",
             "error=Power Format Error"}}),
    [](const ::testing::TestParamInfo<LibraryCase>& info) { return std::string(info.param.name); });

}  // namespace
