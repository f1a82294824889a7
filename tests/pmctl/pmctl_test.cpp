// pmctl as a user runs it: the built program in fresh processes against virtual units, mostly
// those of the stand-in hidapi (PMCORE_HIDAPI, units described by PMSIM_OPTIONS), and once
// through the real hidapi-hidraw against a unit of the umockdev bench. Each test works on its
// own copy of pmctl with libPmcore.so beside it, so the library log is its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(text);
  while (std::getline(in, field, separator)) fields.push_back(field);
  return fields;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// 2025-01-31T12:00:00.250Z
bool IsTimestamp(const std::string& text) {
  const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() != shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
  }
  return true;
}

// A number written out in full ("-22.95"); false for anything else.
bool ParseNumber(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

using Json = nlohmann::json;

// One JSON document a line; a line that is not one fails the test and gives a discarded value.
std::vector<Json> JsonLines(const std::string& text) {
  std::vector<Json> documents;
  for (const std::string& line : Lines(text)) {
    documents.push_back(Json::parse(line, nullptr, false));
    EXPECT_FALSE(documents.back().is_discarded()) << line;
  }
  return documents;
}

struct Outcome {
  int status = -1;  // exit status; 128 + signal when a signal ended it
  std::string out;  // standard output (on a terminal: everything the terminal showed)
  std::string err;  // standard error
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "status " << o.status << "\n--- stdout:\n" << o.out << "\n--- stderr:\n" << o.err;
}

// Collects what a child writes on fds until they close, for at most `seconds`.
void Drain(std::vector<std::pair<int, std::string*>> sources, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!sources.empty() && std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> fds;
    for (const auto& source : sources) fds.push_back({source.first, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) break;
    for (size_t k = fds.size(); k-- > 0;) {
      if (fds[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        sources[k].second->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {  // end of a pipe; EIO on a terminal nobody holds
        close(fds[k].fd);
        sources.erase(sources.begin() + static_cast<long>(k));
      }
    }
  }
  for (const auto& source : sources) close(source.first);
}

int Reap(pid_t pid) {
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited > 20000) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Pmctl : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pmctl-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    fs::create_directories(root / "bin");
    fs::copy_file(PMCTL_PATH, program());
    fs::copy_file(PMCORE_LIBRARY, root / "bin" / "libPmcore.so");
    // and the hidapi of the library's own, in its folder beside it
    fs::copy(fs::path(PMCORE_LIBRARY).parent_path() / "pmcore", root / "bin" / "pmcore", fs::copy_options::recursive);
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path program() const { return root / "bin" / "pmctl"; }

  // Everything the library logged: its log beside it and the unit logs.
  std::string Logs() const {
    std::string text;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file() && entry.path().extension() == ".log") text += ReadFile(entry.path());
    }
    return text;
  }

  // PMSIM_SCRIPT naming a file of the stand-in's scripted answers for the unit.
  std::string Script(const std::string& answers) const {
    const fs::path file = root / "answers.txt";
    std::ofstream(file) << answers;
    return "PMSIM_SCRIPT=" + file.string();
  }

  // The environment of a run: this process's, without settings of the library, pmctl
  // (PMCORE_LIBRARY, PMCTL_ACCESS_CODE) or the stand-in, then the stand-in with `options` as its
  // units, then `extra`.
  std::vector<std::string> Environment(const std::string& options, const Strings& extra) const {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      if (text.rfind("PMCORE_", 0) == 0 || text.rfind("PMSIM_", 0) == 0 || text.rfind("PMCTL_", 0) == 0) continue;
      env.push_back(text);
    }
    if (standIn) {
      env.push_back(std::string("PMCORE_HIDAPI=") + PMSIM_HIDAPI);
      env.push_back("PMSIM_OPTIONS=" + options);
    }
    env.push_back("PMCORE_UNIT_LOG_DIR=" + (root / "logs").string());
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  // Starts pmctl with args. On a terminal (a new pseudo-terminal that becomes the child's
  // controlling terminal) *out is its master side; otherwise the child runs in a session of its
  // own, without a terminal, with its standard output and error on pipes.
  pid_t Start(const Strings& args, const std::string& options, const Strings& extra, bool terminal, int* out,
              int* err) {
    std::vector<std::string> argv{program().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::vector<std::string> env = Environment(options, extra);
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
    cargv.push_back(nullptr);
    cenv.push_back(nullptr);

    if (terminal) {
      *err = -1;
      const pid_t pid = forkpty(out, nullptr, nullptr, nullptr);
      if (pid == 0) {
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
      }
      return pid;
    }
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
      setsid();
      dup2(outPipe[1], STDOUT_FILENO);
      dup2(errPipe[1], STDERR_FILENO);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
      for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], null}) close(fd);
      execve(cargv[0], cargv.data(), cenv.data());
      _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    *out = outPipe[0];
    *err = errPipe[0];
    return pid;
  }

  // Runs pmctl with args against the stand-in's units `options` and waits for it.
  Outcome Run(const Strings& args, const std::string& options = "", const Strings& extra = {}) {
    Outcome outcome;
    int out = -1, err = -1;
    const pid_t pid = Start(args, options, extra, false, &out, &err);
    if (pid < 0) return outcome;
    Drain({{out, &outcome.out}, {err, &outcome.err}}, 20);
    outcome.status = Reap(pid);
    return outcome;
  }

  // Runs pmctl on a terminal; when `prompt` shows, types `typed`.
  Outcome RunOnTerminal(const Strings& args, const std::string& options = "", const std::string& prompt = "",
                        const std::string& typed = "") {
    Outcome outcome;
    int master = -1, unused = -1;
    const pid_t pid = Start(args, options, {}, true, &master, &unused);
    if (pid < 0) return outcome;
    if (!prompt.empty()) {
      for (int waited = 0; !Contains(outcome.out, prompt) && waited < 10000; waited += 10) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 10) <= 0) continue;
        char buffer[512];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        outcome.out.append(buffer, static_cast<size_t>(n));
      }
      if (write(master, typed.data(), typed.size()) < 0) ADD_FAILURE() << "typing failed";
    }
    Drain({{master, &outcome.out}}, 20);
    outcome.status = Reap(pid);
    return outcome;
  }

  fs::path root;
  bool standIn = true;  // false: the library's own hidapi, for units of the umockdev bench
};

// ---- Help and the command line -------------------------------------------------------------

struct HelpCase {
  Strings args;
  std::string shows;  // a piece of the help text
};

class PmctlHelp : public Pmctl, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(PmctlHelp, PrintsHelpAndExitsZero) {
  const Outcome o = Run(GetParam().args);
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_TRUE(Contains(o.out, "Usage: pmctl")) << o;
  EXPECT_TRUE(Contains(o.out, GetParam().shows)) << o;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PmctlHelp,
    ::testing::Values(HelpCase{{"--help"}, "Exit codes:\n  0  success"}, HelpCase{{"list", "--help"}, "list"},
                      HelpCase{{"info", "--help"}, "info"},
                      HelpCase{{"power", "--help"}, "5001-5999 MHz: the frequency itself"},
                      HelpCase{{"power", "--help"}, "beyond +-50 dBm fail"}, HelpCase{{"trace", "--help"}, "--csv"},
                      HelpCase{{"stats", "--help"}, "--port"}, HelpCase{{"port", "--help"}, "0 the reset position"},
                      HelpCase{{"counter", "--help"}, "PMCTL_ACCESS_CODE, else asked for"},
                      HelpCase{{"scan", "--help"}, "--settle"}, HelpCase{{"calibrate", "--help"}, "--all-connected"}));

class PmctlUsage : public Pmctl, public ::testing::WithParamInterface<Strings> {};

// A command line pmctl cannot follow is refused before the library is loaded.
TEST_P(PmctlUsage, RefusesWithExitCodeOne) {
  const Outcome o = Run(GetParam());
  EXPECT_EQ(o.status, 1) << o;
  EXPECT_EQ(o.out, "") << o;
  EXPECT_NE(o.err, "") << o;
  EXPECT_FALSE(Contains(o.err, "KVT Power")) << o;  // no banner: nothing was loaded
}

// A frequency outside the unit's windows is refused before anything is loaded, naming them.
TEST_F(Pmctl, RefusesAFrequencyOutsideTheWindowsNamingThem) {
  const struct {
    Strings args;
    std::string says;
  } cases[] = {
      {{"power", "--port", "1", "--freq", "1000"}, "301-499, 801-899, 2001-2999 or 5001-5999 MHz, not 1000 MHz"},
      {{"power", "--port", "1", "--freq", "3000"}, "301-499, 801-899, 2001-2999 or 5001-5999 MHz, not 3000 MHz"},
      {{"trace", "--port", "2", "--freq", "100"}, "101-9999 MHz, not 100 MHz"},
      {{"stats", "--port", "2", "--freq", "10000"}, "101-9999 MHz, not 10000 MHz"},
      // A scan reads power: refused before 16 ports are switched and read for nothing.
      {{"scan", "--freq", "7000"}, "301-499, 801-899, 2001-2999 or 5001-5999 MHz, not 7000 MHz"},
      {{"scan", "--freq", "1000", "--ports", "1"}, "301-499, 801-899, 2001-2999 or 5001-5999 MHz, not 1000 MHz"},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 1) << o;
    EXPECT_TRUE(Contains(o.err, c.says)) << o;
    EXPECT_FALSE(fs::exists(root / "bin" / "Pmcore_KVT.log")) << o;  // nothing loaded
  }
  for (const char* edge : {"301", "499", "801", "899", "2001", "2999", "5001", "5999"}) {
    EXPECT_EQ(Run({"power", "--port", "1", "--freq", edge}).status, 0) << edge;
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, PmctlUsage,
    ::testing::Values(
        Strings{}, Strings{"bogus"}, Strings{"power", "--freq", "2442"},
        Strings{"power", "--port", "17", "--freq", "2442"}, Strings{"power", "--port", "1", "--freq", "two"},
        Strings{"power", "--port", "1", "--freq", "2442", "--count", "2", "--follow"},
        Strings{"power", "--port", "1", "--freq", "2442", "--csv", "x.csv", "--json"},
        Strings{"power", "--port", "1", "--freq", "2442", "--count", "0"}, Strings{"port", "17"}, Strings{"port"},
        Strings{"counter", "--set", "65536"}, Strings{"trace", "--port", "0", "--freq", "2442"},
        Strings{"--path-loss", "t.csv", "--no-path-loss", "list"},
        Strings{"calibrate", "--source-level", "-10", "--freq", "2442", "--ports", "1"},
        Strings{"calibrate", "--source-level", "-10", "--freq", "2442,1000", "--ports", "1", "--out", "t.csv"},
        Strings{"calibrate", "--source-level", "-10", "--freq", "2442", "--ports", "1", "--count", "0", "--out",
                "t.csv"}));

// ---- Failures: exit codes and the library's texts ------------------------------------------

struct FailureCase {
  const char* name;
  std::string options;  // the stand-in's units
  Strings args;
  int status;
  std::string message;      // the start of a line on standard error
  Strings env = {};         // further environment
  std::string script = "";  // the stand-in's scripted answers for the unit, when not empty
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class PmctlFailure : public Pmctl, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PmctlFailure, ExitsWithItsCodeAndSaysWhy) {
  const FailureCase& c = GetParam();
  Strings env = c.env;
  if (!c.script.empty()) env.push_back(Script(c.script));
  const Outcome o = Run(c.args, c.options, env);
  EXPECT_EQ(o.status, c.status) << o;
  bool said = false;
  for (const std::string& line : Lines(o.err)) said = said || line.rfind(c.message, 0) == 0;
  EXPECT_TRUE(said) << o;
  EXPECT_EQ(o.out, "") << o;  // nothing of the library's on standard output either
}

const Strings kPower{"power", "--port", "1", "--freq", "2442"};
const std::string kOldRecord = "VQ7008 T2 A1 B2 2020/04/14 100 0 C8 0.5 -0.3";
// The access code the library requires unless a site sets its own.
const std::string kDefaultCode = "kqvm_7305";
// A unit that answers the two commands of loading (the read of its record, the switch to the
// reset position) and nothing after them: the next ones (a write of the record, a read of it)
// go unanswered.
const std::string kSilentAfterLoading = "model\nmodel\nnone\nnone\n";
// After loading, the unit takes the write of the record (its own answer) and then gives no
// record back, or gives back the record it held before: the write-back reads back a line other
// than the one written.
const std::string kSilentAfterTheWrite = "model\nmodel\nmodel\nnone\n";
const std::string kOldLineAfterTheWrite = "model\nmodel\nmodel\ntext VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3\n";
const Strings kSetCounter{"counter", "--set", "7"};
const Strings kRightCode{"PMCTL_ACCESS_CODE=" + kDefaultCode};

INSTANTIATE_TEST_SUITE_P(
    Cases, PmctlFailure,
    ::testing::Values(
        FailureCase{"no_unit", "--units 0", kPower, 2, "pmctl: no unit attached (ExecInit_VQ712 fail)"},
        FailureCase{"two_units",
                    "--units 2",
                    {"info"},
                    2,
                    "pmctl: 2 units attached; choose one with --serial (ExecInit_VQ712 fail)"},
        FailureCase{"unknown_serial",
                    "--units 2 --serial BENCH2",
                    {"--serial", "NOSUCHUNIT", "info"},
                    2,
                    "pmctl: no unit with serial NOSUCHUNIT; attached: SIM000000001, BENCH2 (ExecInit_VQ712 fail: no "
                    "unit with serial number NOSUCHUNIT)"},
        FailureCase{"silent_unit",
                    "--silent",
                    {"port", "2"},
                    2,
                    "pmctl: the unit's record could not be read or was not accepted (Name Invalid)"},
        FailureCase{"record_refused",
                    "--record '" + kOldRecord + "'",
                    {"counter"},
                    2,
                    "pmctl: the unit's record could not be read or was not accepted (Type Invalid)"},
        FailureCase{"no_library",
                    "",
                    {"--library", "/nonexistent/libPmcore.so", "list"},
                    2,
                    "pmctl: cannot load /nonexistent/libPmcore.so: "},
        FailureCase{"port_not_acknowledged", "--set-answer NO", {"port", "3"}, 3, "pmctl: port 3 not switched"},
        FailureCase{"reading_without_port", "--set-answer NO", kPower, 3,
                    "pmctl: reading on port 1 at 2442 MHz failed"},

        FailureCase{"reading_over_range", "--power 60", kPower, 3,
                    "pmctl: reading on port 1 at 2442 MHz failed: over range (Over range)"},
        FailureCase{"statistic_without_port",
                    "--form trace --set-answer NO",
                    {"stats", "--port", "4", "--freq", "2442"},
                    3,
                    "pmctl: port 4 not switched"},
        // A failed write-back: the library's reason, told apart from a refused code (which sends
        // nothing, so a unit that would not take the write changes nothing about it).
        FailureCase{"counter_not_acknowledged", "--no-write-ack", kSetCounter, 3,
                    "pmctl: counter not written: the record was not written (write flash fail)", kRightCode},
        FailureCase{"counter_not_kept", "", kSetCounter, 3,
                    "pmctl: counter not written: the record was not written (write flash not kept)", kRightCode,
                    kOldLineAfterTheWrite},
        FailureCase{"counter_field_refused", "--record 'VQ7016 T0 A1 B2 2020/04/14 1x0 0 C8 0.5 -0.3'", kSetCounter, 3,
                    "pmctl: counter not written: the record was refused (Counter Invalid)", kRightCode},
        // Taken but not read back: the unit may hold the new counter or the old one.
        FailureCase{"counter_not_read_back", "", kSetCounter, 3,
                    "pmctl: counter not confirmed: the unit's record could not be read (read flash fail)", kRightCode,
                    kSilentAfterTheWrite},
        FailureCase{"code_refused_by_a_unit_that_would_not_write",
                    "--no-write-ack",
                    kSetCounter,
                    3,
                    "pmctl: counter not set: the access code was refused",
                    {"PMCTL_ACCESS_CODE=kqvm_7306"}},
        FailureCase{"counter_not_read",
                    "",
                    {"counter"},
                    3,
                    "pmctl: record not read: the unit's record could not be read (read flash fail)",
                    {},
                    kSilentAfterLoading},
        FailureCase{"record_not_read",
                    "",
                    {"info"},
                    3,
                    "pmctl: record not read: the unit's record could not be read (read flash fail)",
                    {},
                    kSilentAfterLoading},
        FailureCase{"csv_not_created",
                    "",
                    {"power", "--port", "1", "--freq", "2442", "--csv", "/nonexistent/r.csv"},
                    4,
                    "pmctl: cannot create /nonexistent/r.csv: No such file or directory"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// PMCORE_LIBRARY (or --library) names the library to load, or its folder.
TEST_F(Pmctl, LoadsTheLibraryTheEnvironmentNames) {
  const fs::path folder = root / "lib";
  fs::create_directories(folder);
  fs::rename(root / "bin" / "libPmcore.so", folder / "libPmcore.so");
  for (const fs::path& named : {folder, folder / "libPmcore.so"}) {
    fs::remove(folder / "Pmcore_KVT.log");
    const Outcome o = Run({"list"}, "", {"PMCORE_LIBRARY=" + named.string()});
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.out, "SIM000000001\n") << o;
    EXPECT_TRUE(fs::exists(folder / "Pmcore_KVT.log")) << named;  // the library's log, beside the library
  }
}

// ---- list and info ---------------------------------------------------------------------------

TEST_F(Pmctl, ListsEveryAttachedUnitEvenWhenTheLibraryRefusesThem) {
  Outcome o = Run({"list"});
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_EQ(o.out, "SIM000000001\n") << o;

  o = Run({"list"}, "--units 2 --serial 'BENCH 2'");
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_EQ(o.out, "SIM000000001\nBENCH 2\n") << o;
}

// No unit attached is an answer to list, like any other: an empty list.
TEST_F(Pmctl, ListsNoUnitAsAnEmptyList) {
  const struct {
    Strings args;
    std::string out;
  } cases[] = {{{"list"}, ""}, {{"list", "--json"}, "[]\n"}};
  for (const auto& c : cases) {
    const Outcome o = Run(c.args, "--units 0");
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.out, c.out) << o;
    EXPECT_EQ(o.err, "") << o;
  }
}

const std::string kInfoRecord = "--serial QX0000000042 --record 'VQ7008 T3 F3 F4 2021/05/06 4242 9 F8 0.5 -1.25'";
const std::string kInfoLines =
    "serial: QX0000000042\ntype: T3\nports: 8\n"
    "band offset 2.4 GHz: +0.50 dB (added to readings from 2401 to 2999 MHz)\n"
    "band offset 5 GHz: -1.25 dB (added to readings from 5001 to 5999 MHz)\n"
    "date: 2021/05/06\ncounter: 4242\npath loss: none\n";

TEST_F(Pmctl, InfoShowsTheUnitInTheUsersTerms) {
  Outcome o = Run({"info"}, kInfoRecord);
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_EQ(o.out, kInfoLines) << o;

  // -v: the record's ten fields as the unit holds them, too (and the library's lines on stderr).
  o = Run({"-v", "info"}, kInfoRecord);
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_EQ(o.out, kInfoLines +
                       "record: name=VQ7008 type=T3 detail3=F3 detail4=F4 date=2021/05/06 counter=4242 detail7=9 "
                       "detail8=F8 band24=0.5 band5=-1.25\n")
      << o;
  EXPECT_TRUE(Contains(o.err, "KVT Power Controllor Unit")) << o;

  o = Run({"info", "--json"}, kInfoRecord);
  EXPECT_EQ(o.status, 0) << o;
  const std::vector<Json> lines = JsonLines(o.out);
  ASSERT_EQ(lines.size(), 1u) << o;
  const Json expected = Json::parse(R"({"serial":"QX0000000042","type":"T3","ports":8,"band_offset_2g4_db":0.5,
      "band_offset_5g_db":-1.25,"date":"2021/05/06","counter":4242,"path_loss":null,"record":{"name":"VQ7008","type":"T3",
      "detail3":"F3","detail4":"F4","date":"2021/05/06","counter":"4242","detail7":"9","detail8":"F8",
      "band24":"0.5","band5":"-1.25"}})");
  EXPECT_EQ(lines[0], expected) << o;
}

// ---- power -----------------------------------------------------------------------------------

struct Row {
  std::string time;
  int port = 0;
  int freq = 0;
  double dbm = 0;
  long long seq = -1;  // -1: the row has none (a single reading, stats)
  std::string error;   // a failed reading's
};

// Rows on standard output, "TIME PORT FREQ DBM [SEQ]" or "TIME PORT FREQ - SEQ error: WHY", or
// the CSV rows "TIME,PORT,FREQ,DBM,SEQ,ERROR".
std::vector<Row> ParseRows(const std::vector<std::string>& lines, char separator) {
  std::vector<Row> rows;
  for (const std::string& line : lines) {
    std::vector<std::string> f = Split(line, separator);
    Row row;
    double port = 0, freq = 0, seq = -1;
    if (separator == ' ' && f.size() > 6 && f[5] == "error:") {
      for (size_t k = 6; k < f.size(); ++k) row.error += (k > 6 ? " " : "") + f[k];
      f.resize(5);
      f[3] = "nan";
    } else if (separator == ',' && f.size() >= 5) {
      for (size_t k = 5; k < f.size(); ++k) row.error += (k > 5 ? "," : "") + f[k];
      f.resize(5);
      if (!row.error.empty()) f[3] = "nan";
    }
    EXPECT_GE(f.size(), 4u) << line;
    EXPECT_LE(f.size(), 5u) << line;
    if (f.size() < 4 || f.size() > 5) continue;
    EXPECT_TRUE(IsTimestamp(f[0])) << line;
    EXPECT_TRUE(ParseNumber(f[1], &port) && ParseNumber(f[2], &freq) && ParseNumber(f[3], &row.dbm)) << line;
    if (f.size() == 5) {
      EXPECT_TRUE(ParseNumber(f[4], &seq)) << line;
    }
    row.time = f[0];
    row.port = static_cast<int>(port);
    row.freq = static_cast<int>(freq);
    row.seq = static_cast<long long>(seq);
    rows.push_back(row);
  }
  return rows;
}

struct PowerCase {
  const char* name;
  std::string options;
  Strings args;  // after "power"
  int port;
  int freq;
  std::vector<double> dbm;  // the readings, in order
};

std::ostream& operator<<(std::ostream& os, const PowerCase& c) { return os << c.name; }

class PmctlPower : public Pmctl, public ::testing::WithParamInterface<PowerCase> {};

TEST_P(PmctlPower, PrintsOneRowPerReadingOnAPipe) {
  const PowerCase& c = GetParam();
  Strings args{"power"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome o = Run(args, c.options);
  ASSERT_EQ(o.status, 0) << o;
  const std::vector<Row> rows = ParseRows(Lines(o.out), ' ');
  ASSERT_EQ(rows.size(), c.dbm.size()) << o;
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].port, c.port) << o;
    EXPECT_EQ(rows[k].freq, c.freq) << o;
    EXPECT_NEAR(rows[k].dbm, c.dbm[k], 1e-9) << k << "\n" << o;
    // A run's rows only, from slot 0 on; a 1 ms period may well skip slots.
    if (c.dbm.size() == 1) {
      EXPECT_EQ(rows[k].seq, -1) << o;
    } else {
      EXPECT_GT(rows[k].seq, k > 0 ? rows[k - 1].seq : -1) << o;
      if (k == 0) {
        EXPECT_EQ(rows[k].seq, 0) << o;
      }
    }
    if (k > 0) {
      EXPECT_LE(rows[k - 1].time, rows[k].time) << o;
    }
  }
  EXPECT_FALSE(Contains(o.out, "\r")) << o;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PmctlPower,
    ::testing::Values(
        // One reading by default; the record's 2.4 GHz offset (0.5 dB) is the library's to add.
        PowerCase{"one_by_default", "", {"--port", "1", "--freq", "2442"}, 1, 2442, {-22.95}},
        PowerCase{"readings_in_turn_with_offset",
                  "--power-list -10,-20,-30",
                  {"--port", "2", "--freq", "2200", "--count", "4", "--interval", "0", "--offset", "1.5"},
                  2,
                  2200,
                  {-8.5, -18.5, -28.5, -8.5}},
        PowerCase{"on_the_port_asked_for",
                  "--power -40 --port-power 3:-12.25 --port-power 4:-5",
                  {"--port", "3", "--freq", "5800", "--count", "2", "--interval", "1", "--offset", "-1"},
                  3,
                  5800,
                  {-13.55, -13.55}}),  // -12.25 + the record's 5 GHz offset -0.3, - 1
    [](const ::testing::TestParamInfo<PowerCase>& info) { return std::string(info.param.name); });

// A single reading keeps the four fields it always had; a run's rows add seq and error.
TEST_F(Pmctl, PowerAsJsonLines) {
  Outcome o = Run({"power", "--port", "5", "--freq", "2200", "--json"}, "--power -1.25");
  ASSERT_EQ(o.status, 0) << o;
  std::vector<Json> lines = JsonLines(o.out);
  ASSERT_EQ(lines.size(), 1u) << o;
  EXPECT_EQ(lines[0].size(), 4u) << lines[0];
  EXPECT_TRUE(IsTimestamp(lines[0].value("time", ""))) << lines[0];
  EXPECT_EQ(lines[0]["port"], 5);
  EXPECT_EQ(lines[0]["freq_mhz"], 2200);
  EXPECT_EQ(lines[0]["dbm"], -1.25);

  o = Run({"power", "--port", "5", "--freq", "2442", "--count", "2", "--interval", "0", "--json"},
          "--power-list -1.25,3");
  ASSERT_EQ(o.status, 0) << o;
  lines = JsonLines(o.out);
  ASSERT_EQ(lines.size(), 2u) << o;
  const double expected[] = {-0.75, 3.5};  // with the record's 2.4 GHz offset, 0.5 dB
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_EQ(lines[k].size(), 6u) << lines[k];
    EXPECT_EQ(lines[k]["dbm"], expected[k]) << lines[k];  // rounded to hundredths: no -0.7499999
    EXPECT_EQ(lines[k]["seq"], k) << lines[k];
    EXPECT_TRUE(lines[k]["error"].is_null()) << lines[k];
  }
}

// The CSV header and the rows of a file, with what standard output showed beside it.
TEST_F(Pmctl, PowerToCsv) {
  const fs::path csv = root / "readings.csv";
  const Outcome o =
      Run({"power", "--port", "1", "--freq", "2200", "--count", "3", "--interval", "0", "--csv", csv.string()},
          "--serial CSV000000007 --power-list -7,-8,-9");
  ASSERT_EQ(o.status, 0) << o;
  const std::vector<std::string> lines = Lines(ReadFile(csv));
  ASSERT_EQ(lines.size(), 7u) << ReadFile(csv);
  EXPECT_EQ(lines[0], "# serial: CSV000000007");
  EXPECT_EQ(lines[1], "# model: T0, 16 ports");
  ASSERT_EQ(lines[2].rfind("# start: ", 0), 0u) << lines[2];
  const std::string start = lines[2].substr(9);
  EXPECT_TRUE(IsTimestamp(start)) << lines[2];
  EXPECT_EQ(lines[3], "time,port,freq_mhz,dbm,seq,error");

  const std::vector<Row> rows = ParseRows({lines.begin() + 4, lines.end()}, ',');
  const std::vector<Row> shown = ParseRows(Lines(o.out), ' ');
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(shown.size(), 3u) << o;
  for (size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].dbm, -7.0 - static_cast<double>(k));
    EXPECT_EQ(rows[k].time, shown[k].time);
    EXPECT_EQ(rows[k].dbm, shown[k].dbm);
    EXPECT_EQ(rows[k].seq, static_cast<long long>(k));
    EXPECT_EQ(shown[k].seq, static_cast<long long>(k));
    EXPECT_LE(start, rows[k].time);
  }
}

// "-" for a file option is standard output, which then carries the CSV alone: header lines,
// the column names and one row a reading, sample or port.
struct CsvToOutputCase {
  const char* name;
  Strings args;
  std::string unit;  // the stand-in's further options
  std::string columns;
  size_t rows;
};

std::ostream& operator<<(std::ostream& os, const CsvToOutputCase& c) { return os << c.name; }

class PmctlCsvToOutput : public Pmctl, public ::testing::WithParamInterface<CsvToOutputCase> {};

TEST_P(PmctlCsvToOutput, WritesTheCsvAloneOnStandardOutput) {
  const CsvToOutputCase& c = GetParam();
  const Outcome o = Run(c.args, "--serial DASH00000001 " + c.unit);
  EXPECT_EQ(o.status, 0) << o;
  const Strings lines = Lines(o.out);
  ASSERT_EQ(lines.size(), 4 + c.rows) << o;
  EXPECT_EQ(lines[0], "# serial: DASH00000001") << o;
  EXPECT_EQ(lines[3], c.columns) << o;
  const size_t fields = Split(c.columns, ',').size();
  for (size_t k = 4; k < lines.size(); ++k) {
    // A power row's empty error field is the line's last comma.
    const size_t commas = static_cast<size_t>(std::count(lines[k].begin(), lines[k].end(), ','));
    EXPECT_EQ(commas + 1, fields) << lines[k];
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "-")) << "no file named -";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PmctlCsvToOutput,
    ::testing::Values(
        CsvToOutputCase{"power",
                        {"power", "--port", "1", "--freq", "2442", "--count", "2", "--interval", "0", "--csv", "-"},
                        "--power -20",
                        "time,port,freq_mhz,dbm,seq,error",
                        2},
        CsvToOutputCase{"trace",
                        {"trace", "--port", "1", "--freq", "2442", "--csv", "-"},
                        "--form trace",
                        "time,port,freq_mhz,sample,dbm",
                        60},
        CsvToOutputCase{"scan",
                        {"scan", "--freq", "2442", "--ports", "1,2", "--count", "1", "--settle", "0", "--csv", "-"},
                        "--power -20",
                        "port,freq_mhz,mean_dbm,min_dbm,max_dbm,sigma_db,count,failures,rel_db",
                        2}),
    [](const auto& info) { return std::string(info.param.name); });

// --follow reads until Ctrl-C, which ends the run cleanly: every row whole, in the file as on
// standard output.
TEST_F(Pmctl, FollowEndsCleanlyAtCtrlC) {
  const fs::path csv = root / "follow.csv";
  int out = -1, err = -1;
  const pid_t pid =
      Start({"power", "--port", "1", "--freq", "2442", "--follow", "--interval", "20", "--csv", csv.string()}, "", {},
            false, &out, &err);
  ASSERT_GT(pid, 0);
  // Until at least three readings are in the file (header: four lines).
  for (int waited = 0; Lines(ReadFile(csv)).size() < 7 && waited < 10000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGINT);
  Outcome o;
  Drain({{out, &o.out}, {err, &o.err}}, 20);
  o.status = Reap(pid);
  EXPECT_EQ(o.status, 0) << o;
  const std::string file = ReadFile(csv);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.back(), '\n') << file;
  const std::vector<std::string> lines = Lines(file);
  ASSERT_GE(lines.size(), 7u) << file;
  const std::vector<Row> rows = ParseRows({lines.begin() + 4, lines.end()}, ',');
  const std::vector<Row> shown = ParseRows(Lines(o.out), ' ');
  EXPECT_EQ(rows.size(), shown.size()) << o << file;
  for (const Row& row : rows) EXPECT_EQ(row.dbm, -22.95);
}

// pmctl power --follow | head -n 2: the end of the reader ends the run, quietly.
TEST_F(Pmctl, FollowEndsQuietlyWhenTheReaderGoesAway) {
  const fs::path csv = root / "head.csv";
  int out = -1, err = -1;
  const pid_t pid =
      Start({"power", "--port", "1", "--freq", "2442", "--follow", "--interval", "5", "--csv", csv.string()}, "", {},
            false, &out, &err);
  ASSERT_GT(pid, 0);
  std::string shown;
  for (char c = 0; std::count(shown.begin(), shown.end(), '\n') < 2 && read(out, &c, 1) == 1;) shown += c;
  close(out);
  Outcome o;
  o.out = shown;
  Drain({{err, &o.err}}, 20);
  o.status = Reap(pid);
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_FALSE(Contains(o.err, "pmctl:")) << o;
  const std::string file = ReadFile(csv);
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.back(), '\n') << file;
}

// On a terminal one line rewrites itself, and ends with a line feed; the text the library
// prints for every reading does not show (its banner does, on standard error).
TEST_F(Pmctl, PowerOnATerminalRewritesOneLine) {
  const Outcome o = RunOnTerminal({"power", "--port", "1", "--freq", "2200", "--count", "3", "--interval", "0"},
                                  "--power-list -1,-2,-3");
  ASSERT_EQ(o.status, 0) << o;
  // The terminal turns "\n" into "\r\n".
  const std::vector<std::string> pieces = Split(o.out, '\r');
  std::vector<std::string> shown;
  for (const std::string& piece : pieces) {
    if (piece.rfind("\033[K", 0) == 0) shown.push_back(piece.substr(3));
  }
  ASSERT_EQ(shown.size(), 3u) << o;
  const char* values[] = {"-1.00", "-2.00", "-3.00"};
  for (size_t k = 0; k < shown.size(); ++k) {
    EXPECT_TRUE(IsTimestamp(shown[k].substr(0, 24))) << shown[k];
    EXPECT_EQ(shown[k].substr(24), std::string("  port 1  2200 MHz  ") + values[k] + " dBm") << o;
  }
  EXPECT_EQ(o.out.substr(o.out.size() - 2), "\r\n") << o;
  EXPECT_FALSE(Contains(o.out, "$-")) << o;
}

// ---- power as a logger -----------------------------------------------------------------------

// After loading (the record, the reset position), each reading takes three commands: the reset
// position, the port, "get". Reading 1 comes back over range; for reading 2 the unit goes silent
// (both port switches go unanswered, about a second each); from reading 3 on it answers again.
const std::string kOverRangeThenSilent =
    "model\nmodel\n"
    "model\nmodel\nmodel\n"
    "model\nmodel\ntext $60.00 dBm\n"
    "none\nnone\n";
constexpr int kLoggerIntervalMs = 300;

// A --follow run through a unit that fails and goes silent logs every reading, a failed one as a
// row with the library's reason (or pmctl's words when the library gives none), keeps its period
// and skips the slots the silence took, and exits 3 once stopped, having said how many failed.
TEST_F(Pmctl, FollowLogsThroughFailuresOnASteadySchedule) {
  const fs::path csv = root / "log.csv";
  int out = -1, err = -1;
  const pid_t pid = Start({"power", "--port", "1", "--freq", "2442", "--follow", "--interval",
                           std::to_string(kLoggerIntervalMs), "--csv", csv.string()},
                          "", {Script(kOverRangeThenSilent)}, false, &out, &err);
  ASSERT_GT(pid, 0);
  // Until seven readings are in the file (header: four lines).
  for (int waited = 0; Lines(ReadFile(csv)).size() < 11 && waited < 15000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGINT);
  Outcome o;
  Drain({{out, &o.out}, {err, &o.err}}, 20);
  o.status = Reap(pid);

  const std::vector<std::string> lines = Lines(ReadFile(csv));
  ASSERT_GE(lines.size(), 11u) << o;
  const std::vector<Row> rows = ParseRows({lines.begin() + 4, lines.end()}, ',');
  const std::vector<Row> shown = ParseRows(Lines(o.out), ' ');
  ASSERT_EQ(rows.size(), shown.size()) << o;
  EXPECT_EQ(rows[0].error, "");
  EXPECT_EQ(rows[0].dbm, -22.95);
  EXPECT_EQ(rows[1].error, "Over range");
  EXPECT_EQ(shown[1].error, "Over range");
  EXPECT_EQ(lines[5].substr(24), ",1,2442,,1,Over range");  // the value left empty
  // The silent unit's reading sets no text: never the "Over range" of the reading before.
  EXPECT_TRUE(Contains(rows[2].error, "no reason from the library")) << rows[2].error;
  for (size_t k = 3; k < rows.size(); ++k) EXPECT_EQ(rows[k].error, "") << k;

  // Slots 0 to 2 in turn; the silence (about two seconds) skips slots rather than queueing them.
  EXPECT_EQ(rows[1].seq, 1);
  EXPECT_EQ(rows[2].seq, 2);
  EXPECT_GE(rows[3].seq, 2 + 1000 / kLoggerIntervalMs) << o;
  for (size_t k = 4; k < rows.size(); ++k) EXPECT_EQ(rows[k].seq, rows[k - 1].seq + 1) << o;
  // The readings after it keep the period: no burst of queued readings, no drift (loose bounds).
  const auto ms = [](const std::string& time) {
    return std::stod(time.substr(17, 6)) * 1000 + std::stoi(time.substr(14, 2)) * 60000;
  };
  const double span = ms(rows.back().time) - ms(rows[3].time);
  const double slots = static_cast<double>(rows.back().seq - rows[3].seq);
  EXPECT_GT(span, slots * kLoggerIntervalMs * 0.6) << o;
  EXPECT_LT(span, slots * kLoggerIntervalMs * 1.4) << o;

  EXPECT_EQ(o.status, 3) << o;
  EXPECT_EQ(o.err,
            "pmctl: 2 of " + std::to_string(rows.size()) + " readings on port 1 at 2442 MHz failed (error rows)\n")
      << o;
}

// --stop-on-error: the run ends at the first failure, as runs always did, with the reason and
// what the library printed for it.
TEST_F(Pmctl, StopOnErrorEndsTheRunAtTheFirstFailure) {
  const Outcome o =
      Run({"power", "--port", "1", "--freq", "2442", "--count", "5", "--interval", "0", "--stop-on-error", "--json"},
          "", {Script(kOverRangeThenSilent)});
  EXPECT_EQ(o.status, 3) << o;
  const std::vector<Json> rows = JsonLines(o.out);
  ASSERT_EQ(rows.size(), 1u) << o;
  EXPECT_EQ(rows[0]["seq"], 0);
  EXPECT_EQ(o.err,
            "pmctl: reading on port 1 at 2442 MHz failed: over range (Over range)\n"
            "pmctl: the library printed: $60.00 dBm\n")
      << o;
}

// A reading that takes 40% of the period does not push the next ones later: slot k is due at
// start + k * interval, whatever the readings before took.
TEST_F(Pmctl, ReadingsKeepTheirScheduleWhateverTheyTake) {
  const int intervalMs = 250;
  const Outcome o =
      Run({"power", "--port", "1", "--freq", "2442", "--count", "5", "--interval", std::to_string(intervalMs)},
          "--delay 33");  // three answers a reading: about 100 ms
  ASSERT_EQ(o.status, 0) << o;
  const std::vector<Row> rows = ParseRows(Lines(o.out), ' ');
  ASSERT_EQ(rows.size(), 5u) << o;
  for (size_t k = 0; k < rows.size(); ++k) EXPECT_EQ(rows[k].seq, static_cast<long long>(k)) << o;
  const auto ms = [](const std::string& time) { return std::stod(time.substr(17, 6)) * 1000; };
  double span = ms(rows[4].time) - ms(rows[0].time);
  if (span < 0) span += 60000;
  // 4 periods; a schedule that waited the interval after each reading would take 4 * 350 ms.
  EXPECT_GT(span, 4 * intervalMs * 0.8) << o;
  EXPECT_LT(span, 4 * intervalMs + 250) << o;
}

// ---- quiet: standard error ---------------------------------------------------------------------

// Whatever the command, success leaves standard error empty: the library's banner and lines
// stay out of it unless -v.
TEST_F(Pmctl, SuccessPrintsNothingOnStandardError) {
  const struct {
    Strings args;
    std::string options;
  } cases[] = {
      {{"list"}, ""},
      {{"info"}, ""},
      {{"power", "--port", "1", "--freq", "2442"}, ""},
      {{"power", "--port", "1", "--freq", "2442", "--count", "2", "--interval", "0", "--json"}, ""},
      {{"trace", "--port", "1", "--freq", "2442"}, "--form trace"},
      {{"stats", "--port", "1", "--freq", "2442"}, "--form trace"},
      {{"port", "3"}, ""},
      {{"counter"}, ""},
      {{"--version"}, ""},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args, c.options);
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.out.empty(), c.args[0] == "port") << o;  // pmctl port prints nothing
    EXPECT_EQ(o.err, "") << o;
  }
  const Outcome o = Run({"-v", "power", "--port", "1", "--freq", "2442"});
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_TRUE(Contains(o.err, "Dll Ver. 6.2.0.1")) << o;
  EXPECT_TRUE(Contains(o.err, "$-23.45 dBm")) << o;  // the unit's answer as the library prints it
}

TEST_F(Pmctl, VersionNamesPmctlAndTheLibraryLoaded) {
  Outcome o = Run({"--version"});
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_EQ(o.out,
            "pmctl 6.2.0.1 (pmapi.h 6.2.0.1)\nlibPmcore.so 6.2.0.1: " + (root / "bin" / "libPmcore.so").string() + "\n")
      << o;
  o = Run({"--library", "/nonexistent/libPmcore.so", "--version"});
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_TRUE(Contains(o.out, "libPmcore.so: not loaded (cannot load /nonexistent/libPmcore.so")) << o;
}

// ---- choosing a unit by serial number ----------------------------------------------------------

// --serial before or after the command picks that unit among several; list still shows them all.
TEST_F(Pmctl, SerialChoosesTheUnitAmongSeveral) {
  const std::string units = "--units 2 --serial BENCH2 --power -10 --units 1 --serial BENCH3 --power -5";
  const struct {
    Strings args;
    double dbm;
  } cases[] = {
      {{"--serial", "BENCH2", "power", "--port", "1", "--freq", "2200"}, -10},
      {{"power", "--port", "1", "--freq", "2200", "--serial", "BENCH3"}, -5},
      {{"power", "--serial", "SIM000000001", "--port", "1", "--freq", "2200"}, -23.45},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args, units);
    ASSERT_EQ(o.status, 0) << o;
    const std::vector<Row> rows = ParseRows(Lines(o.out), ' ');
    ASSERT_EQ(rows.size(), 1u) << o;
    EXPECT_EQ(rows[0].dbm, c.dbm) << o;
  }
  const fs::path csv = root / "chosen.csv";
  Outcome o = Run({"--serial", "BENCH3", "power", "--port", "1", "--freq", "2200", "--csv", csv.string()}, units);
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_EQ(Lines(ReadFile(csv)).at(0), "# serial: BENCH3");
  // The library's own variable chooses the same way, and pmctl names the unit it chose.
  o = Run({"power", "--port", "1", "--freq", "2200", "--csv", csv.string()}, units, {"PMCORE_UNIT_SERIAL=BENCH2"});
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_EQ(Lines(ReadFile(csv)).at(0), "# serial: BENCH2");
  o = Run({"--serial", "BENCH3", "list"}, units);
  EXPECT_EQ(o.out, "SIM000000001\nBENCH2\nBENCH3\n") << o;
  o = Run({"--serial", "BENCH3", "list", "--json"}, units);
  EXPECT_EQ(Json::parse(o.out), Json::parse(R"(["SIM000000001","BENCH2","BENCH3"])")) << o;
}

// ---- trace and stats -------------------------------------------------------------------------

TEST_F(Pmctl, TraceGivesSixtySamples) {
  // Sample characters: digits are 0 to 9 dBm, 'A' -1, 'a' -27, '@' -50, anything else no level.
  const std::string samples = "0123456789Aa@ " + std::string(46, 'C');
  const fs::path csv = root / "trace.csv";
  const Outcome o =
      Run({"trace", "--port", "6", "--freq", "2442", "--csv", csv.string()}, "--form trace --trace '" + samples + "'");
  ASSERT_EQ(o.status, 0) << o;
  std::vector<double> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -27, -50, -100};
  expected.resize(60, -3);
  const std::vector<std::string> lines = Lines(o.out);
  ASSERT_EQ(lines.size(), 60u) << o;
  for (size_t k = 0; k < lines.size(); ++k) {
    char text[32];
    std::snprintf(text, sizeof text, "%zu %.0f", k, expected[k]);
    EXPECT_EQ(lines[k], text);
  }
  const std::vector<std::string> rows = Lines(ReadFile(csv));
  ASSERT_EQ(rows.size(), 64u);
  EXPECT_EQ(rows[0], "# serial: SIM000000001");
  EXPECT_EQ(rows[3], "time,port,freq_mhz,sample,dbm");
  for (size_t k = 0; k < 60; ++k) {
    const std::vector<std::string> f = Split(rows[4 + k], ',');
    ASSERT_EQ(f.size(), 5u) << rows[4 + k];
    EXPECT_TRUE(IsTimestamp(f[0])) << rows[4 + k];
    EXPECT_EQ(f[1] + "," + f[2] + "," + f[3], "6,2442," + std::to_string(k));
    EXPECT_EQ(std::stod(f[4]), expected[k]) << rows[4 + k];
  }
}

// The statistic is taken on the port asked for: the unit reads -60 dBm on the reset position
// it is left on after loading, -30 on port 3.
TEST_F(Pmctl, StatsOnThePortAskedFor) {
  const Outcome o = Run({"stats", "--port", "3", "--freq", "2442"}, "--form trace --power -60 --port-power 3:-30");
  ASSERT_EQ(o.status, 0) << o;
  const std::vector<Row> rows = ParseRows(Lines(o.out), ' ');
  ASSERT_EQ(rows.size(), 1u) << o;
  EXPECT_EQ(rows[0].port, 3);
  EXPECT_EQ(rows[0].freq, 2442);
  EXPECT_EQ(rows[0].dbm, -30.0);
}

TEST_F(Pmctl, TraceAndStatsAsJson) {
  Outcome o = Run({"trace", "--port", "6", "--freq", "2442", "--json"}, "--form trace --power -30");
  ASSERT_EQ(o.status, 0) << o;
  std::vector<Json> lines = JsonLines(o.out);
  ASSERT_EQ(lines.size(), 1u) << o;
  EXPECT_TRUE(IsTimestamp(lines[0].value("time", ""))) << o;
  EXPECT_EQ(lines[0]["port"], 6);
  EXPECT_EQ(lines[0]["freq_mhz"], 2442);
  EXPECT_EQ(lines[0]["dbm"], std::vector<double>(60, -30.0));

  o = Run({"stats", "--port", "3", "--freq", "2442", "--json"}, "--form trace --power -60 --port-power 3:-30");
  ASSERT_EQ(o.status, 0) << o;
  lines = JsonLines(o.out);
  ASSERT_EQ(lines.size(), 1u) << o;
  EXPECT_EQ(lines[0].size(), 4u) << o;
  EXPECT_EQ(lines[0]["port"], 3);
  EXPECT_EQ(lines[0]["dbm"], -30.0);
}

// ---- counter ---------------------------------------------------------------------------------

TEST_F(Pmctl, CounterIsRead) {
  const Outcome o = Run({"counter"});
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_EQ(o.out, "100\n") << o;
}

struct CodeCase {
  const char* name;
  std::string required;  // PMCORE_COUNTER_ACCESS_CODE, the library's setting ("": its default)
  std::string offered;   // PMCTL_ACCESS_CODE
  bool accepted;
};

std::ostream& operator<<(std::ostream& os, const CodeCase& c) { return os << c.name; }

class PmctlAccessCode : public Pmctl, public ::testing::WithParamInterface<CodeCase> {};

// The code pmctl offers comes from PMCTL_ACCESS_CODE; the one the library requires from its own
// setting. Neither is shown or logged, right or wrong.
TEST_P(PmctlAccessCode, OffersTheCodeOfItsOwnVariable) {
  const CodeCase& c = GetParam();
  Strings env{"PMCTL_ACCESS_CODE=" + c.offered};
  if (!c.required.empty()) env.push_back("PMCORE_COUNTER_ACCESS_CODE=" + c.required);
  const Outcome o = Run({"counter", "--set", "65535"}, "", env);
  if (c.accepted) {
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.out, "65535\n") << o;
  } else {
    EXPECT_EQ(o.status, 3) << o;
    EXPECT_EQ(o.out, "") << o;
    EXPECT_TRUE(Contains(o.err, "pmctl: counter not set: the access code was refused")) << o;
    EXPECT_EQ(Run({"counter"}).out, "100\n");  // nothing written
  }
  const std::string shown = o.out + o.err + Logs();
  for (const std::string& code : {c.offered, c.required}) {
    if (!code.empty()) {
      EXPECT_FALSE(Contains(shown, code)) << code << "\n" << o;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codes, PmctlAccessCode,
                         ::testing::Values(CodeCase{"default_code", "", kDefaultCode, true},
                                           CodeCase{"wrong_code", "", "kqvm_7306", false},
                                           CodeCase{"site_code", "site-code-4711", "site-code-4711", true},
                                           // The library's setting is what is required, not what is offered.
                                           CodeCase{"not_the_site_code", "site-code-4711", "site-code-4712", false},
                                           CodeCase{"default_code_at_a_site", "site-code-4711", kDefaultCode, false}),
                         [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST_F(Pmctl, CounterWithoutCodeOrTerminalIsAUsageError) {
  // The library's setting is no code offered; nor is an empty PMCTL_ACCESS_CODE.
  for (const Strings& env :
       {Strings{}, Strings{"PMCORE_COUNTER_ACCESS_CODE=site-code-4711"}, Strings{"PMCTL_ACCESS_CODE="}}) {
    const Outcome o = Run({"counter", "--set", "5"}, "", env);
    EXPECT_EQ(o.status, 1) << o;
    EXPECT_TRUE(Contains(o.err, "pmctl: no terminal to ask for the counter access code on")) << o;
  }
}

struct PromptCase {
  const char* name;
  std::string typed;
  int status;
  std::string shows;  // on the terminal after the prompt
};

std::ostream& operator<<(std::ostream& os, const PromptCase& c) { return os << c.name; }

class PmctlPrompt : public Pmctl, public ::testing::WithParamInterface<PromptCase> {};

// Without the variable the code is asked for on the terminal, and never shown.
TEST_P(PmctlPrompt, AsksForTheCodeWithoutEcho) {
  const PromptCase& c = GetParam();
  const std::string prompt = "Counter access code: ";
  const Outcome o = RunOnTerminal({"counter", "--set", "42"}, "", prompt, c.typed);
  EXPECT_EQ(o.status, c.status) << o;
  const size_t at = o.out.find(prompt);
  ASSERT_NE(at, std::string::npos) << o;
  EXPECT_TRUE(Contains(o.out.substr(at), c.shows)) << o;
  const std::string code = c.typed.substr(0, c.typed.find_first_of("\n\x03"));
  if (!code.empty()) {
    EXPECT_FALSE(Contains(o.out, code)) << o;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, PmctlPrompt,
    ::testing::Values(PromptCase{"right_code", "kqvm_7305\n", 0, "42\r\n"},
                      PromptCase{"wrong_code", "kqvm_7306\n", 3, "pmctl: counter not set: the access code was refused"},
                      PromptCase{"ctrl_c", "kqvm\x03", 1, "pmctl: no counter access code entered (interrupted)"}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

// ---- Path loss: calibrate, --path-loss, loss_db ----------------------------------------------

// Ports 1 and 2 behind paths of 3 and 5.5 dB from a -10 dBm source; no band offsets.
const char kTwoPaths[] =
    "--record 'VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0 0' --power -30 --port-power 1:-13 --port-power 2:-15.5";

class PmctlPathLoss : public Pmctl {
 protected:
  // A table for the stand-in's default unit (or `serial`'s) with these rows after its header.
  fs::path Table(const std::string& name, const std::string& rows, const std::string& serial = "SIM000000001") {
    const fs::path file = root / name;
    std::ofstream(file) << "# Pmcore path loss\n# serial: " << serial << "\nport,freq_mhz,loss_db\n" << rows;
    return file;
  }
};

TEST_F(PmctlPathLoss, CalibrateWritesTheTableOfEachPathUncorrected) {
  const fs::path table = root / "t.csv";
  // A table set by the library's setting is not applied to the calibration's readings.
  const Outcome o = Run({"calibrate", "--source-level", "-10", "--freq", "2200,2442", "--ports", "2,1", "--count", "3",
                         "--all-connected", "--out", table.string()},
                        kTwoPaths, {"PMCORE_PATH_LOSS_FILE=" + Table("old.csv", "1,2442,7\n2,2442,7\n").string()});
  ASSERT_EQ(o.status, 0) << o;
  EXPECT_EQ(o.err, "") << o;
  EXPECT_EQ(o.out, "2 2200 5.50 0.000 3\n2 2442 5.50 0.000 3\n1 2200 3.00 0.000 3\n1 2442 3.00 0.000 3\n") << o;
  const std::vector<std::string> lines = Lines(ReadFile(table));
  ASSERT_EQ(lines.size(), 9u) << ReadFile(table);
  EXPECT_EQ(lines[0], "# Pmcore path loss");
  EXPECT_EQ(lines[1], "# serial: SIM000000001");
  EXPECT_EQ(lines[2].rfind("# date: ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "# source level: -10.00 dBm");
  EXPECT_EQ(lines[4], "port,freq_mhz,loss_db,sigma_db,count");
  EXPECT_EQ(lines[5], "2,2200,5.50,0.000,3");
  EXPECT_EQ(lines[8], "1,2442,3.00,0.000,3");
  EXPECT_FALSE(fs::exists(root / "t.csv.tmp"));
}

struct CorrectedCase {
  const char* name;
  Strings args;       // after --path-loss TABLE, all with --json
  const char* value;  // the JSON field of the corrected level
  double dbm;         // 0 with no value to check (a trace's whole-dBm samples)
  double lossDb;
};

std::ostream& operator<<(std::ostream& os, const CorrectedCase& c) { return os << c.name; }

class PmctlCorrected : public PmctlPathLoss, public ::testing::WithParamInterface<CorrectedCase> {};

// The table calibrate wrote corrects every kind of reading back to the source's level.
TEST_P(PmctlCorrected, ReadsTheSourceLevelWithTheLossAdded) {
  const CorrectedCase& c = GetParam();
  const fs::path table = root / "t.csv";
  ASSERT_EQ(Run({"calibrate", "--source-level", "-10", "--freq", "2442", "--ports", "1,2", "--all-connected", "--out",
                 table.string()},
                kTwoPaths)
                .status,
            0);
  Strings args{"--path-loss", table.string()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back("--json");
  const Outcome o = Run(args, kTwoPaths);
  ASSERT_EQ(o.status, 0) << o;
  const std::vector<Json> lines = JsonLines(o.out);
  ASSERT_FALSE(lines.empty()) << o;
  const Json& last = lines.back();
  EXPECT_EQ(last["loss_db"], c.lossDb) << last;
  if (c.dbm != 0) {
    EXPECT_EQ(last[c.value], c.dbm) << last;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, PmctlCorrected,
    ::testing::Values(CorrectedCase{"power", {"power", "--port", "1", "--freq", "2442"}, "dbm", -10.0, 3.0},
                      CorrectedCase{"power_run",
                                    {"power", "--port", "2", "--freq", "2442", "--count", "2", "--interval", "0"},
                                    "dbm",
                                    -10.0,
                                    5.5},
                      CorrectedCase{
                          "scan", {"scan", "--freq", "2442", "--ports", "1,2", "--count", "2"}, "mean_dbm", -10.0, 5.5},
                      CorrectedCase{"stats", {"stats", "--port", "2", "--freq", "2442"}, "dbm", 0, 5.5},
                      CorrectedCase{"trace", {"trace", "--port", "1", "--freq", "2442"}, "dbm", 0, 3.0}),
    [](const ::testing::TestParamInfo<CorrectedCase>& info) { return std::string(info.param.name); });

// CSV gains loss_db as its last column, and only while a table is in use.
TEST_F(PmctlPathLoss, CsvHasTheLossColumnOnlyWithATable) {
  const fs::path table = Table("t.csv", "1,2442,3\n");
  Outcome o = Run({"--path-loss", table.string(), "power", "--port", "1", "--freq", "2442", "--csv", "-"}, kTwoPaths);
  ASSERT_EQ(o.status, 0) << o;
  std::vector<std::string> lines = Lines(o.out);
  ASSERT_EQ(lines.size(), 5u) << o;
  EXPECT_EQ(lines[3], "time,port,freq_mhz,dbm,seq,error,loss_db");
  EXPECT_EQ(lines[4].substr(lines[4].find(',')), ",1,2442,-10.00,,,3.00") << o;

  // The library's setting names the table; --no-path-loss sets none.
  for (const bool none : {false, true}) {
    Strings args{"power", "--port", "1", "--freq", "2442", "--csv", "-"};
    if (none) args.insert(args.begin(), "--no-path-loss");
    o = Run(args, kTwoPaths, {"PMCORE_PATH_LOSS_FILE=" + table.string()});
    ASSERT_EQ(o.status, 0) << o;
    lines = Lines(o.out);
    ASSERT_EQ(lines.size(), 5u) << o;
    EXPECT_EQ(lines[3], none ? "time,port,freq_mhz,dbm,seq,error" : "time,port,freq_mhz,dbm,seq,error,loss_db");
    EXPECT_TRUE(Contains(lines[4], none ? ",-13.00," : ",-10.00,")) << o;
  }
}

struct TableFailure {
  const char* name;
  const char* rows;    // the table's, after its header
  const char* serial;  // the unit the table names
  Strings args;        // after --path-loss TABLE
  std::string says;    // on standard error, after "pmctl: "; TABLE stands for the file
};

std::ostream& operator<<(std::ostream& os, const TableFailure& c) { return os << c.name; }

class PmctlTableFailure : public PmctlPathLoss, public ::testing::WithParamInterface<TableFailure> {};

// A table that cannot serve the reading fails it with the library's text (exit code 3); info
// tells why.
TEST_P(PmctlTableFailure, FailsTheReadingWithTheLibrarysText) {
  const TableFailure& c = GetParam();
  const std::string table = Table("t.csv", c.rows, c.serial).string();
  const auto named = [&](std::string text) {
    for (size_t at; (at = text.find("TABLE")) != std::string::npos;) text.replace(at, 5, table);
    return text;
  };
  Strings args{"--path-loss", table};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const Outcome o = Run(args, kTwoPaths);
  EXPECT_EQ(o.status, 3) << o;
  EXPECT_EQ(o.out, "") << o;
  EXPECT_TRUE(Contains(o.err, "pmctl: " + named(c.says))) << o;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, PmctlTableFailure,
    ::testing::Values(
        TableFailure{"refused",
                     "1,2442,3\n1,2442,4\n",
                     "SIM000000001",
                     {"power", "--port", "1", "--freq", "2442"},
                     "--path-loss TABLE: path loss table not usable (path loss table TABLE, line 5: "},
        TableFailure{"another_unit",
                     "1,2442,3\n",
                     "SIM000000099",
                     {"power", "--port", "1", "--freq", "2442"},
                     "reading on port 1 at 2442 MHz failed: path loss table not usable (path loss table TABLE is for "
                     "unit SIM000000099, not SIM000000001)"},
        TableFailure{"no_point_for_the_port",
                     "1,2442,3\n",
                     "SIM000000001",
                     {"power", "--port", "2", "--freq", "2442"},
                     "reading on port 2 at 2442 MHz failed: path loss table not usable (no path loss for port 2 in "
                     "TABLE)"}),
    [](const ::testing::TestParamInfo<TableFailure>& info) { return std::string(info.param.name); });

TEST_F(PmctlPathLoss, InfoNamesTheTableAndWhyItCannotBeUsed) {
  const std::string inUse = Table("t.csv", "1,2442,3\n2,915,1\n").string();
  const std::string other = Table("other.csv", "1,2442,3\n", "SIM000000099").string();
  const std::string refused = Table("refused.csv", "0,2442,3\n").string();
  const struct {
    Strings args;
    std::string line;
  } cases[] = {
      {{"info"}, "path loss: none"},
      {{"--path-loss", inUse, "info"}, "path loss: " + inUse + " (ports 1 2)"},
      {{"--path-loss", other, "info"},
       "path loss: " + other + ": path loss table not usable (path loss table " + other +
           " is for unit SIM000000099, not SIM000000001)"},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.args, kTwoPaths);
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_EQ(Lines(o.out).back(), c.line) << o;
  }
  // A table the library's setting named and refused: pmctl runs on, and info says why.
  const Outcome o = Run({"info", "--json"}, kTwoPaths, {"PMCORE_PATH_LOSS_FILE=" + refused});
  ASSERT_EQ(o.status, 0) << o;
  const std::vector<Json> lines = JsonLines(o.out);
  ASSERT_EQ(lines.size(), 1u) << o;
  const Json& loss = lines[0]["path_loss"];
  EXPECT_EQ(loss["file"], refused) << loss;
  EXPECT_EQ(loss["refused"], true) << loss;
  EXPECT_EQ(loss["ports"], Json::array()) << loss;
  EXPECT_EQ(loss["error"].get<std::string>().rfind("path loss table " + refused + ", line 4: ", 0), 0u) << loss;
}

struct CalibrationEnd {
  const char* name;
  std::string units;
  std::string ports;
  Strings extra;  // after the calibration's options
  int status;
  std::string says;  // on standard error
};

std::ostream& operator<<(std::ostream& os, const CalibrationEnd& c) { return os << c.name; }

class PmctlCalibrationEnd : public PmctlPathLoss, public ::testing::WithParamInterface<CalibrationEnd> {};

// A calibration that cannot finish writes no table, not even part of one.
TEST_P(PmctlCalibrationEnd, WritesNoTable) {
  const CalibrationEnd& c = GetParam();
  const fs::path table = root / "t.csv";
  Strings args{"calibrate", "--source-level", "-10", "--freq", "2442", "--ports", c.ports, "--out", table.string()};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  const Outcome o = Run(args, c.units);
  EXPECT_EQ(o.status, c.status) << o;
  EXPECT_TRUE(Contains(o.err, c.says)) << o;
  EXPECT_FALSE(fs::exists(table)) << o;
  EXPECT_FALSE(fs::exists(root / "t.csv.tmp")) << o;
}

INSTANTIATE_TEST_SUITE_P(
    Ends, PmctlCalibrationEnd,
    ::testing::Values(
        CalibrationEnd{"nobody_to_move_the_source",
                       kTwoPaths,
                       "1,2",
                       {},
                       1,
                       "pmctl: standard input is not a terminal to confirm each port on: connect the source to every "
                       "port and use --all-connected"},
        CalibrationEnd{"a_reading_fails",
                       "--no-reading",
                       "1,2",
                       {"--all-connected"},
                       3,
                       "pmctl: reading on port 1 at 2442 MHz failed: no reading from the unit (No Power.)"},
        CalibrationEnd{"ports_not_a_list",
                       kTwoPaths,
                       "1,17",
                       {"--all-connected"},
                       1,
                       "pmctl: --ports: not a list of ports 1 to 16: 1,17"},
        // A table lists each port at each frequency once: the library would refuse it.
        CalibrationEnd{
            "a_port_twice", kTwoPaths, "1-3,2", {"--all-connected"}, 1, "pmctl: --ports: port 2 given twice"},
        CalibrationEnd{"a_frequency_twice",
                       kTwoPaths,
                       "1",
                       {"--all-connected", "--freq", "2402,2480,2402"},
                       1,
                       "pmctl: --freq: 2402 MHz given twice"}),
    [](const ::testing::TestParamInfo<CalibrationEnd>& info) { return std::string(info.param.name); });

// On a terminal the operator is asked to move the source to each port and confirms with Enter;
// Ctrl-C there ends the calibration without a table.
TEST_F(PmctlPathLoss, CalibrateAsksForTheSourceOnEachPort) {
  const fs::path table = root / "t.csv";
  const Strings args{"calibrate", "--source-level", "-10", "--freq", "2442", "--ports", "2", "--out", table.string()};
  const std::string prompt = "Connect the source to port 2, then press Enter (Ctrl-C stops): ";
  Outcome o = RunOnTerminal(args, kTwoPaths, prompt, "\n");
  EXPECT_EQ(o.status, 0) << o;
  EXPECT_TRUE(Contains(o.out, "2 2442 5.50 0.000 10")) << o;
  EXPECT_TRUE(Contains(ReadFile(table), "\n2,2442,5.50,0.000,10\n")) << ReadFile(table);

  fs::remove(table);
  o = RunOnTerminal(args, kTwoPaths, prompt, "\x03");
  EXPECT_EQ(o.status, 3) << o;
  EXPECT_TRUE(Contains(o.out, "pmctl: calibration stopped before its end: no table written")) << o;
  EXPECT_FALSE(fs::exists(table)) << o;
}

// ---- Through the real hidapi-hidraw ----------------------------------------------------------

// A unit of the umockdev bench outlives the pmctl process, so the switch can be seen on it.
TEST_F(Pmctl, SwitchesTheUnitsPortThroughHidraw) {
  sim::Bench bench;
  bench.addUnit();
  std::string output;
  const int status =
      bench.run({program().string(), "port", "5"}, &output, {{"PMCORE_UNIT_LOG_DIR", (root / "logs").string()}}, 20);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(bench.unit(0).port(), 5) << output;
}

// ---- pmctl scan -----------------------------------------------------------------------------

// Eight ports (the record's name says so), no band offsets, a level of its own on ports 3 and 6.
const char kEightPortUnit[] =
    "--record \"VQ7008 T0 A1 B2 2020/04/14 100 0 C8 0 0\" --power -20 --port-power 3:-30 --port-power 6:-12.5";

TEST_F(Pmctl, ScanGivesOneRowPerPortOfTheRecordWithThatPortsLevel) {
  const Outcome o =
      Run({"scan", "--freq", "2442", "--count", "3", "--settle", "5", "--reference", "1"}, kEightPortUnit);
  ASSERT_EQ(o.status, 0) << o;
  const std::vector<std::string> rows = Lines(o.out);
  ASSERT_EQ(rows.size(), 8u) << o;
  for (int port = 1; port <= 8; ++port) {
    const std::string level = port == 3 ? "-30.00" : port == 6 ? "-12.50" : "-20.00";
    const std::string relative = port == 3 ? "-10.00" : port == 6 ? "7.50" : "0.00";
    EXPECT_EQ(rows[port - 1], std::to_string(port) + " " + level + " " + level + " " + level + " 0.00 3 0 " + relative)
        << o;
  }
}

TEST_F(Pmctl, ScanAsJsonAndCsv) {
  const Outcome json = Run({"scan", "--freq", "2442", "--ports", "6,3", "--count", "2", "--json"}, kEightPortUnit);
  ASSERT_EQ(json.status, 0) << json;
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 2u) << json;
  const nlohmann::json first = nlohmann::json::parse(lines[0]), second = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(first["port"], 6);
  EXPECT_EQ(first["mean_dbm"], -12.5);
  EXPECT_EQ(first["count"], 2);
  EXPECT_EQ(first["failures"], 0);
  EXPECT_EQ(second["port"], 3);
  EXPECT_EQ(second["min_dbm"], -30.0);
  EXPECT_FALSE(second.contains("rel_db"));

  const fs::path csv = root / "scan.csv";
  const Outcome o =
      Run({"scan", "--freq", "2442", "--ports", "2-3", "--count", "1", "--csv", csv.string()}, kEightPortUnit);
  ASSERT_EQ(o.status, 0) << o;
  const std::vector<std::string> file = Lines(ReadFile(csv));
  ASSERT_EQ(file.size(), 6u) << ReadFile(csv);
  EXPECT_EQ(file[0], "# serial: SIM000000001");
  EXPECT_EQ(file[1], "# model: T0, 8 ports");
  EXPECT_TRUE(IsTimestamp(file[2].substr(std::string("# start: ").size()))) << file[2];
  EXPECT_EQ(file[3], "port,freq_mhz,mean_dbm,min_dbm,max_dbm,sigma_db,count,failures,rel_db");
  EXPECT_EQ(file[4], "2,2442,-20.00,-20.00,-20.00,0.00,1,0,");
  EXPECT_EQ(file[5], "3,2442,-30.00,-30.00,-30.00,0.00,1,0,");
}

TEST_F(Pmctl, ScanOfAUnitGivingNoReadingFailsWithTheLibrarysText) {
  const Outcome o = Run({"scan", "--freq", "2442", "--ports", "1", "--count", "2", "--settle", "0"}, "--no-reading");
  EXPECT_EQ(o.status, 3) << o;
  EXPECT_EQ(o.out, "1 - - - - 2 2\n") << o;
  EXPECT_TRUE(Contains(o.err, "pmctl: no reading on port 1 at 2442 MHz: no reading from the unit (No Power.)")) << o;
}

// Port 1 fails "Over range"; port 2 reads 0.0 twice, a failure that sets no text: its row must
// not carry port 1's.
TEST_F(Pmctl, ScanRowsCarryTheirOwnFailuresText) {
  const Outcome o = Run({"scan", "--freq", "2442", "--ports", "1,2", "--count", "1", "--settle", "0", "--json"},
                        "--port-power 1:60 --port-power 2:0");
  EXPECT_EQ(o.status, 3) << o;
  const Strings rows = Lines(o.out);
  ASSERT_EQ(rows.size(), 2u) << o;
  EXPECT_EQ(nlohmann::json::parse(rows[0])["failures_by_text"], nlohmann::json({{"Over range", 1}})) << o;
  EXPECT_EQ(nlohmann::json::parse(rows[1])["failures_by_text"], nlohmann::json({{"", 1}})) << o;
  EXPECT_TRUE(Contains(o.err, "pmctl: no reading on port 1 at 2442 MHz: over range (Over range)")) << o;
}

TEST_F(Pmctl, ScanRefusesAPortListOutsideOneToSixteen) {
  const Outcome o = Run({"scan", "--freq", "2442", "--ports", "1-17"});
  EXPECT_EQ(o.status, 1) << o;
  EXPECT_EQ(o.out, "") << o;
}

// The unit of the bench records every command: each port is switched once, then read N times
// with the port left as it is.
TEST_F(Pmctl, ScanSwitchesEachPortOnceThenReadsItThroughHidraw) {
  sim::Bench bench;
  bench.addUnit();
  std::string output;
  const int status = bench.run({program().string(), "scan", "--freq", "2442", "--ports", "4,2", "--count", "3"},
                               &output, {{"PMCORE_UNIT_LOG_DIR", (root / "logs").string()}}, 20);
  ASSERT_EQ(status, 0) << output;
  std::string sequence;
  for (const std::vector<uint8_t>& command : bench.unit(0).commands()) {
    const std::string word(command.begin(), command.begin() + std::min<size_t>(3, command.size()));
    if (word == "get") sequence += "g";
    if (word == "set") sequence += "s";
  }
  // The library's own switch steps (to the reset position, then the port) come before each
  // port's three readings; no reading switches again.
  EXPECT_TRUE(std::regex_match(sequence, std::regex("s+g{3}s+g{3}"))) << sequence;
  EXPECT_EQ(bench.unit(0).port(), 2) << output;
}

// Two units on one PC, each read by its own pmctl at the same time, chosen by serial number:
// both processes hold their unit open through hidraw together, and neither sees the other's.
TEST_F(Pmctl, TwoProcessesReadTwoUnitsChosenBySerial) {
  sim::Bench bench;
  const struct {
    const char* serial;
    double dbm;
  } units[] = {{"BENCHUNIT001", -11.5}, {"BENCHUNIT002", -33.25}};
  for (const auto& u : units) {
    sim::UnitConfig config;
    config.serial = u.serial;
    config.powerDbm = u.dbm;
    config.record = "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0 0";  // no band offsets
    bench.addUnit(config);
  }
  standIn = false;
  Strings env{"PMCORE_UNIT_LOG_DIR=" + (root / "logs").string()};
  for (const auto& [name, value] : bench.childEnvironment()) env.push_back(name + "=" + value);
  int out[2], err[2];
  pid_t pids[2];
  for (int k = 0; k < 2; ++k) {
    // Each its own copy of pmctl and the library, so that each keeps its own library log.
    const fs::path folder = root / ("process" + std::to_string(k));
    fs::create_directories(folder);
    fs::copy_file(program(), folder / "pmctl");
    fs::copy_file(root / "bin" / "libPmcore.so", folder / "libPmcore.so");
    fs::copy(root / "bin" / "pmcore", folder / "pmcore", fs::copy_options::recursive);
    pids[k] = Start({"--library", folder.string(), "--serial", units[k].serial, "power", "--port", "1", "--freq",
                     "2442", "--count", "4", "--interval", "150"},
                    "", env, false, &out[k], &err[k]);
    ASSERT_GT(pids[k], 0);
  }
  for (int k = 0; k < 2; ++k) {
    Outcome o;
    Drain({{out[k], &o.out}, {err[k], &o.err}}, 20);
    o.status = Reap(pids[k]);
    EXPECT_EQ(o.status, 0) << o;
    EXPECT_EQ(o.err, "") << o;
    const std::vector<Row> rows = ParseRows(Lines(o.out), ' ');
    ASSERT_EQ(rows.size(), 4u) << o;
    for (const Row& row : rows) EXPECT_EQ(row.dbm, units[k].dbm) << units[k].serial << "\n" << o;
  }
}

}  // namespace
