// pmctl: the KVT power controller unit from the command line, through libPmcore.so.
//
//   pmctl list | info | power | trace | stats | port P | counter [--set N] | scan | serve
//
// The library is bound at run time (library.h says why and how its printing is kept off
// standard output). Loading it runs its discovery, which opens the one attached unit; every
// command but list needs that to have worked. Failures go to standard error as "pmctl: " and
// the library's last-error text, with pmctl's words after it, and end with one of the exit
// codes of exit_codes.h.
#include <signal.h>
#include <time.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_code.h"
#include "exit_codes.h"
#include "library.h"
#include "output.h"
#include "scan.h"
#include "serve.h"

namespace pmctl {

const char kExitCodesHelp[] =
    "Exit codes:\n"
    "  0  success (also when Ctrl-C ends a run of readings)\n"
    "  1  usage error: a wrong command line, or no counter access code given\n"
    "  2  libPmcore.so not loaded, or no usable unit: none attached, more than one,\n"
    "     not opened, or its record not accepted\n"
    "  3  the operation failed on the unit: a reading, a port switch, the counter\n"
    "  4  an output file could not be written\n"
    "Failures are reported on standard error as \"pmctl: \" and the library's last-error\n"
    "text. Time stamps are UTC: 2025-01-31T12:00:00.250Z.";

namespace {

constexpr int kTraceSamples = 60;
constexpr int kStatisticPort = 99;  // PmApi_GetPower3: the statistic over 20 traces

struct Options {
  std::string library;
  bool verbose = false;
  int port = 0;
  int freqMHz = 0;
  int count = 1;
  bool follow = false;
  int intervalMs = 1000;
  double offsetDb = 0;
  std::string csv;
  bool json = false;
  unsigned counterValue = 0;
  bool setCounter = false;
};

// Reports a failure: the library's last-error text (when there is one) with pmctl's words. The
// library never clears that text, but a run of pmctl ends at its first failure, and a load that
// found the unit leaves it empty: the text is never an older failure's.
int Fail(const Library* library, int code, const std::string& what) {
  std::string text = library != nullptr ? library->LastError() : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  std::fflush(Output());
  if (text.empty()) {
    std::fprintf(stderr, "pmctl: %s\n", what.c_str());
  } else {
    std::fprintf(stderr, "pmctl: %s (%s)\n", text.c_str(), what.c_str());
  }
  return code;
}

std::string At(const Options& o) {
  return "port " + std::to_string(o.port) + " at " + std::to_string(o.freqMHz) + " MHz";
}

// Writes a line on pmctl's standard output. False when it could not be written; a reader that
// has gone away (a closed pipe) sets *closed.
bool Emit(const std::string& line, bool* closed = nullptr) {
  std::FILE* out = Output();
  std::fputs(line.c_str(), out);
  if (std::fflush(out) == 0) return true;
  if (closed != nullptr) *closed = errno == EPIPE;
  return false;
}

// ---- Ctrl-C during a run of readings ---------------------------------------------------------

volatile std::sig_atomic_t g_stop = 0;

// The first Ctrl-C ends the run after the reading in progress; a second one ends pmctl at once
// (the CSV rows written so far are in the file already).
extern "C" void OnStop(int signal) {
  if (g_stop) {
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    return;
  }
  g_stop = 1;
}

void CatchStop() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader that goes away shows as a failed write, which ends the run with the file closed.
  std::signal(SIGPIPE, SIG_IGN);
}

// Waits ms milliseconds; false when a stop was asked for meanwhile.
bool Wait(int ms) {
  using namespace std::chrono;
  const auto end = steady_clock::now() + milliseconds(ms);
  while (!g_stop) {
    const auto left = duration_cast<nanoseconds>(end - steady_clock::now());
    if (left.count() <= 0) return true;
    // In slices, so that a stop that comes just before the sleep waits one slice at most.
    const long long slice = std::min<long long>(left.count(), 100'000'000);
    timespec pause{static_cast<time_t>(slice / 1'000'000'000), static_cast<long>(slice % 1'000'000'000)};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// ---- Commands ------------------------------------------------------------------------------

std::string Describe(const Model& model) {
  return (model.type.empty() ? std::string("?") : model.type) + ", " + std::to_string(model.ports) + " ports";
}

std::string FirstSerial(const Library& library) {
  const std::vector<std::string> serials = library.Serials();
  return serials.empty() ? std::string() : serials.front();
}

int OpenCsv(const Library& library, const Options& o, const std::string& start, const char* columns, CsvFile* csv) {
  if (o.csv.empty()) return kOk;
  std::string error;
  if (!csv->Open(o.csv, &error) ||
      !csv->WriteHeader(FirstSerial(library), Describe(library.GetModel()), start, columns, &error))
    return Fail(nullptr, kOutput, error);
  return kOk;
}

int List(const Library& library) {
  const std::vector<std::string> serials = library.Serials();
  if (serials.empty()) return Fail(&library, kNoUnit, "no unit attached");
  std::string lines;
  for (const std::string& serial : serials) lines += serial + "\n";
  return Emit(lines) ? kOk : Fail(nullptr, kOutput, std::string("standard output: ") + std::strerror(errno));
}

int Info(const Library& library) {
  int counter = 0;
  char detail4[16] = {};
  char detail3[16] = {};
  if (!library.api().PmApi_ReadSta(0, &counter, detail4, detail3))
    return Fail(&library, kUnitFailed, "the unit's record could not be read");
  const Model model = library.GetModel();  // the fields just read
  std::string text;
  text += "serial: " + FirstSerial(library) + "\n";
  text += "type: " + model.type + "\n";
  text += "ports: " + std::to_string(model.ports) + "\n";
  text += "detail3: " + model.detail3 + "\n";
  text += "detail4: " + model.detail4 + "\n";
  text += "date: " + model.date + "\n";
  text += "detail8: " + model.detail8 + "\n";
  text += "counter: " + std::to_string(counter) + "\n";
  return Emit(text) ? kOk : Fail(nullptr, kOutput, std::string("standard output: ") + std::strerror(errno));
}

int Power(const Library& library, const Options& o) {
  const std::string start = Now();
  CsvFile csv;
  if (const int code = OpenCsv(library, o, start, "time,port,freq_mhz,dbm", &csv); code != kOk) return code;
  CatchStop();
  const bool live = !o.json && OutputIsTerminal();

  int code = kOk;
  std::string failure;
  const Library* failed = nullptr;  // the library, when its last-error text explains the failure
  bool shown = false;               // a live line is on the terminal
  for (int taken = 0; o.follow || taken < o.count; ++taken) {
    if (taken > 0 && !Wait(o.intervalMs)) break;
    if (g_stop) break;
    double dbm = 0;
    const bool ok = library.api().PmApi_GetPower(0, o.port, o.freqMHz, &dbm);
    const Reading reading{Now(), o.port, o.freqMHz, dbm + o.offsetDb};
    if (!ok) {
      if (g_stop) break;  // the reading was cut short on the way out
      code = kUnitFailed;
      failure = "reading on " + At(o) + " failed";
      failed = &library;
      break;
    }
    if (csv.IsOpen() && !csv.WriteRow(CsvRow(reading), &failure)) {
      code = kOutput;
      break;
    }
    bool closed = false;
    const std::string line =
        live ? "\r\033[K" + LiveLine(reading) : (o.json ? JsonLine(reading) : PlainRow(reading)) + "\n";
    if (!Emit(line, &closed)) {
      // A reader that has gone away (pmctl power --follow | head) ends the run; other errors fail it.
      if (!closed) {
        code = kOutput;
        failure = std::string("standard output: ") + std::strerror(errno);
      }
      break;
    }
    shown = live;
  }
  if (shown) Emit("\n");
  std::string closeError;
  if (!csv.Close(&closeError) && code == kOk) {
    code = kOutput;
    failure = closeError;
  }
  return code == kOk ? kOk : Fail(failed, code, failure);
}

int Trace(const Library& library, const Options& o) {
  const std::string start = Now();
  double samples[kTraceSamples];
  std::fill(std::begin(samples), std::end(samples), -100.0);
  if (!library.api().PmApi_GetPower3(0, o.port, o.freqMHz, samples))
    return Fail(&library, kUnitFailed, "trace on " + At(o) + " failed");
  const std::string time = Now();

  CsvFile csv;
  if (const int code = OpenCsv(library, o, start, "time,port,freq_mhz,sample,dbm", &csv); code != kOk) return code;
  std::string rows;
  std::string error;
  for (int k = 0; k < kTraceSamples; ++k) {
    char row[32];
    std::snprintf(row, sizeof row, "%d %.0f\n", k, samples[k]);
    rows += row;
    if (csv.IsOpen() && !csv.WriteRow(CsvTraceRow(Reading{time, o.port, o.freqMHz, samples[k]}, k), &error))
      return Fail(nullptr, kOutput, error);
  }
  if (!csv.Close(&error)) return Fail(nullptr, kOutput, error);
  return Emit(rows) ? kOk : Fail(nullptr, kOutput, std::string("standard output: ") + std::strerror(errno));
}

int Stats(const Library& library, const Options& o) {
  // The statistic reads 20 traces on the port the unit is on, so the port is switched first.
  if (!library.api().PmApi_SetPort(0, o.port, 0))
    return Fail(&library, kUnitFailed, "port " + std::to_string(o.port) + " not switched");
  double dbm = 0;
  if (!library.api().PmApi_GetPower3(0, kStatisticPort, o.freqMHz, &dbm))
    return Fail(&library, kUnitFailed, "trace statistic on " + At(o) + " failed");
  const Reading reading{Now(), o.port, o.freqMHz, dbm};
  return Emit(PlainRow(reading) + "\n")
             ? kOk
             : Fail(nullptr, kOutput, std::string("standard output: ") + std::strerror(errno));
}

int SwitchPort(const Library& library, const Options& o) {
  if (!library.api().PmApi_SetPort(0, o.port, 0))
    return Fail(&library, kUnitFailed, "port " + std::to_string(o.port) + " not switched");
  return kOk;
}

int Counter(const Library& library, const Options& o) {
  if (o.setCounter) {
    // The code offered, from pmctl's own variable. The library reads the code it requires from
    // its settings (Pmcore.ini, PMCORE_COUNTER_ACCESS_CODE); taking the offered one from there
    // too would make every code match. An empty variable counts as none given.
    std::string code;
    const char* fromEnvironment = std::getenv("PMCTL_ACCESS_CODE");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
      code = fromEnvironment;
    } else {
      std::string error;
      if (!PromptAccessCode(&code, &error)) return Fail(nullptr, kUsage, error);
    }
    // A refused code leaves the library's last-error text as it was; a write-back that fails sets
    // it to the reason. The text is empty before the call (see Fail), so no reason can pass for
    // a text left over from earlier.
    const std::string before = library.LastError();
    const bool written = library.api().PmApi_WTS(0, code.c_str(), o.counterValue);
    Forget(&code);
    if (!written) {
      if (library.LastError() == before)
        return Fail(nullptr, kUnitFailed, "counter not set: the access code was refused");
      // The unit took the write but gave no record back: what it holds now is not known.
      if (library.LastError() == "read flash fail")
        return Fail(&library, kUnitFailed, "counter not confirmed: the unit's record could not be read back");
      return Fail(&library, kUnitFailed, "counter not written");
    }
    // Written: the library has read the record back and found the unit holding the line with
    // this counter. Reading it once more would check nothing new, and a read that failed then
    // would report a write that worked as failed.
    return Emit(std::to_string(o.counterValue) + "\n")
               ? kOk
               : Fail(nullptr, kOutput, std::string("standard output: ") + std::strerror(errno));
  }
  // The counter as the unit's record holds it. A unit that gives no record fails the read; the
  // counter the library reports then is its own copy, so it is not shown.
  int counter = 0;
  if (!library.api().PmApi_RTS(0, &counter)) return Fail(&library, kUnitFailed, "the unit's record could not be read");
  return Emit(std::to_string(counter) + "\n")
             ? kOk
             : Fail(nullptr, kOutput, std::string("standard output: ") + std::strerror(errno));
}

}  // namespace
}  // namespace pmctl

int main(int argc, char** argv) {
  using namespace pmctl;
  Options o;

  CLI::App app{"Drives the KVT power controller unit (USB HID 0xBCCE:0xB6E0) through libPmcore.so."};
  app.name("pmctl");
  app.footer(kExitCodesHelp);
  app.require_subcommand(1);
  app.fallthrough();
  app.add_option("--library", o.library,
                 "libPmcore.so to load, or its folder (default: the one beside pmctl, else found by file name)")
      ->envname("PMCORE_LIBRARY");
  app.add_flag("-v,--verbose", o.verbose, "show what the library prints (on standard error)");

  CLI::App* list = app.add_subcommand("list", "Serial numbers of the attached units, one a line");
  CLI::App* info = app.add_subcommand("info", "The unit's serial number, record fields, port count and counter");

  const auto addPortAndFrequency = [&](CLI::App* command) {
    command->add_option("--port", o.port, "RF port, 1 to 16")->required()->check(CLI::Range(1, 16));
    command->add_option("--freq", o.freqMHz, "centre frequency in MHz")->required()->check(CLI::Range(1, 9999));
  };

  CLI::App* power = app.add_subcommand("power", "Timestamped power readings in dBm");
  addPortAndFrequency(power);
  CLI::Option* count =
      power->add_option("--count", o.count, "number of readings (default 1)")->check(CLI::Range(1, 1 << 30));
  CLI::Option* follow = power->add_flag("--follow", o.follow, "read until Ctrl-C");
  follow->excludes(count);
  power->add_option("--interval", o.intervalMs, "milliseconds between readings (default 1000)")
      ->check(CLI::Range(0, 24 * 3600 * 1000));
  power->add_option("--offset", o.offsetDb, "dB added to every reading")->check(CLI::Range(-100.0, 100.0));
  CLI::Option* csv = power->add_option("--csv", o.csv, "also write the readings to FILE as CSV");
  CLI::Option* json = power->add_flag("--json", o.json, "one JSON object a line instead of rows");
  json->excludes(csv);
  power->footer(
      "On a terminal one line shows the latest reading; otherwise one row a reading:\n"
      "TIME PORT FREQ_MHZ DBM. Ctrl-C ends a run after the reading in progress.");

  CLI::App* trace = app.add_subcommand("trace", "The 60 samples of one trace, in dBm: SAMPLE DBM a line");
  addPortAndFrequency(trace);
  trace->add_option("--csv", o.csv, "also write the samples to FILE as CSV");

  CLI::App* stats = app.add_subcommand(
      "stats", "The statistic over 20 traces on a port, in dBm (about a second): TIME PORT FREQ_MHZ DBM");
  addPortAndFrequency(stats);

  CLI::App* port = app.add_subcommand("port", "Switch the unit to an RF port");
  port->add_option("port", o.port, "RF port, 1 to 16; 0 the reset position")->required()->check(CLI::Range(0, 16));

  ScanOptions scanOptions;
  CLI::App* scan = AddScanCommand(app, &scanOptions);

  CLI::App* counter = app.add_subcommand("counter", "Read the counter of the unit's record, or set it");
  CLI::Option* set = counter->add_option("--set", o.counterValue, "new value, 0 to 65535")->check(CLI::Range(0, 65535));
  counter->footer(
      "Setting it takes the counter access code: PMCTL_ACCESS_CODE, else asked for on the\n"
      "terminal without echo. The code the unit requires is the library's setting (Pmcore.ini,\n"
      "PMCORE_COUNTER_ACCESS_CODE).");

  ServeOptions serveOptions;
  CLI::App* serve = AddServeCommand(&app, &serveOptions);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kOk : kUsage;
  }
  o.setCounter = set->count() > 0;

  TakeStandardOutput();
  Library library;
  std::string error;
  if (!library.Load(o.library, o.verbose, &error)) return Fail(nullptr, kNoUnit, error);
  if (list->parsed()) return List(library);
  if (serve->parsed()) return RunServe(library, serveOptions);  // also without a unit: it may come later

  std::string why;
  if (!library.UnitReady(&why)) return Fail(&library, kNoUnit, why);
  if (info->parsed()) return Info(library);
  if (power->parsed()) return Power(library, o);
  if (trace->parsed()) return Trace(library, o);
  if (stats->parsed()) return Stats(library, o);
  if (port->parsed()) return SwitchPort(library, o);
  if (counter->parsed()) return Counter(library, o);
  if (scan->parsed()) return Scan(library, scanOptions);
  return kUsage;
}
