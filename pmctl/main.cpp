// pmctl: the KVT power controller unit from the command line, through libPmcore.so.
//
//   pmctl [--serial SN] list | info | power | trace | stats | port P | counter [--set N] | scan | serve
//
// The library is bound at run time (library.h says why and how its printing is kept off
// standard output). Loading it runs its discovery, which opens the attached unit (the one whose
// serial number --serial names, when given); every command but list needs that to have worked.
// Failures go to standard error as "pmctl: " and the library's last-error text, with pmctl's
// words after it, and end with one of the exit codes of exit_codes.h.
#include <time.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_code.h"
#include "envelope.h"
#include "exit_codes.h"
#include "library.h"
#include "output.h"
#include "scan.h"
#include "serve.h"
#include "stop.h"

namespace pmctl {

const char kExitCodesHelp[] =
    "Exit codes:\n"
    "  0  success (also when Ctrl-C ends a run of readings)\n"
    "  1  usage error: a wrong command line (a frequency outside the unit's windows\n"
    "     included), or no counter access code given\n"
    "  2  libPmcore.so not loaded, or no usable unit: none attached, more than one\n"
    "     without --serial, none with the serial number given, not opened, or its\n"
    "     record not accepted\n"
    "  3  the operation failed on the unit: a reading, a port switch, the counter;\n"
    "     a power run with --count or --follow in which any reading failed (every\n"
    "     row written, the failed ones as error rows)\n"
    "  4  an output file could not be written\n"
    "Failures are reported on standard error as \"pmctl: \" and the library's last-error\n"
    "text, then what the library printed during the failed step. Nothing else goes to\n"
    "standard error unless -v. Time stamps are UTC: 2025-01-31T12:00:00.250Z.";

namespace {

constexpr int kTraceSamples = 60;
constexpr int kStatisticPort = 99;  // PmApi_GetPower3: the statistic over 20 traces
constexpr long long kNanosPerMs = 1'000'000;
constexpr long long kWaitSliceNs = 100'000'000;  // a stop is seen within this while waiting

struct Options {
  std::string library;
  std::string serial;
  bool verbose = false;
  int port = 0;
  int freqMHz = 0;
  int count = 1;
  bool follow = false;
  bool stopOnError = false;
  int intervalMs = 1000;
  double offsetDb = 0;
  std::string csv;
  bool json = false;
  unsigned counterValue = 0;
  bool setCounter = false;
};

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

int EmitOrFail(const std::string& text) {
  return Emit(text) ? kOk : Fail(kOutput, std::string("standard output: ") + std::strerror(errno));
}

// Readings on a fixed schedule: slot k is due at start + k * interval on the steady clock, so
// the period does not drift with the time a reading takes. A reading that overruns its slot
// makes the next reading wait for the next slot still ahead; the slots passed meanwhile are
// skipped, never caught up with, and show as a gap in the sequence numbers.
class Schedule {
 public:
  explicit Schedule(int intervalMs) : start_(Clock::now()), interval_(std::chrono::milliseconds(intervalMs)) {}

  // Waits until slot is due; false when a stop was asked for meanwhile.
  bool WaitFor(long long slot) const {
    const auto due = start_ + interval_ * slot;
    while (!StopRequested()) {
      const long long left = std::chrono::duration_cast<std::chrono::nanoseconds>(due - Clock::now()).count();
      if (left <= 0) return true;
      // In slices, so that a stop that comes just before the sleep waits one slice at most.
      const long long slice = std::min(left, kWaitSliceNs);
      timespec pause{static_cast<time_t>(slice / 1'000'000'000), static_cast<long>(slice % 1'000'000'000)};
      nanosleep(&pause, nullptr);
    }
    return false;
  }

  // The slot after `slot`: the next one, or the first still ahead when that one has passed.
  long long Next(long long slot) const {
    if (interval_.count() == 0) return slot + 1;
    const long long ahead = (Clock::now() - start_) / interval_ + 1;
    return std::max(slot + 1, ahead);
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_;
  std::chrono::nanoseconds interval_;
};

// ---- Commands ------------------------------------------------------------------------------

int OpenCsv(const Library& library, const Options& o, const std::string& start, const char* columns, CsvFile* csv) {
  if (o.csv.empty()) return kOk;
  std::string error;
  if (!csv->Open(o.csv, Output(), &error)) return Fail(kOutput, error);
  const Model model = library.GetModel();
  if (!csv->WriteHeader(library.OpenedSerial(), model.type, model.ports, start, columns, &error))
    return Fail(kOutput, error);
  return kOk;
}

int List(const Library& library, const Options& o) {
  const std::vector<std::string> serials = library.Serials();
  // No unit attached is an answer, not a failure: an empty list.
  if (o.json) return EmitOrFail(JsonLine(Json(serials)));
  std::string lines;
  for (const std::string& serial : serials) lines += serial + "\n";
  return EmitOrFail(lines);
}

// A band offset as the record holds it, in dB; nullopt when the field is no number.
std::optional<double> Decibels(const std::string& field) {
  char* end = nullptr;
  const double value = std::strtod(field.c_str(), &end);
  if (field.empty() || end == field.c_str()) return std::nullopt;
  return value;
}

// The record's ten fields by name, as the unit holds them.
Json RawRecord(const Library& library) {
  static const char* const kNames[] = {"name",    "type",    "detail3", "detail4", "date",
                                       "counter", "detail7", "detail8", "band24",  "band5"};
  Json record = Json::object();
  for (int field = 0; field < 10; ++field) record[kNames[field]] = library.RecordField(field);
  return record;
}

int Info(const Library& library, const Options& o) {
  int counter = 0;
  char detail4[16] = {};
  char detail3[16] = {};
  const pmclient::Outcome read =
      library.Call([&] { return library.api().PmApi_ReadSta(0, &counter, detail4, detail3); });
  if (!read.ok) return Fail(kUnitFailed, "the unit's record could not be read", read);
  const Model model = library.GetModel();  // the fields just read
  const Json record = RawRecord(library);
  if (o.json) {
    Json info{{"serial", library.OpenedSerial()}, {"type", model.type}, {"ports", model.ports}};
    for (const BandOffset& band : kBandOffsets) {
      const std::optional<double> db = Decibels(library.RecordField(band.field));
      info[band.jsonKey] = db ? Json(*db) : Json(nullptr);
    }
    info["date"] = model.date;
    info["counter"] = counter;
    info["record"] = record;
    return EmitOrFail(JsonLine(info));
  }
  std::string text;
  text += "serial: " + library.OpenedSerial() + "\n";
  text += "type: " + model.type + "\n";
  text += "ports: " + std::to_string(model.ports) + "\n";
  for (const BandOffset& band : kBandOffsets) {
    char line[128];
    const std::string field = library.RecordField(band.field);
    if (const std::optional<double> db = Decibels(field)) {
      std::snprintf(line, sizeof line, "band offset %s: %+.2f dB (added to readings from %d to %d MHz)\n", band.band,
                    *db, band.lowMHz, band.highMHz);
    } else {
      std::snprintf(line, sizeof line, "band offset %s: none (the record holds \"%s\")\n", band.band, field.c_str());
    }
    text += line;
  }
  text += "date: " + model.date + "\n";
  text += "counter: " + std::to_string(counter) + "\n";
  if (o.verbose) {
    text += "record:";
    for (const auto& [name, value] : record.items()) text += " " + name + "=" + value.get<std::string>();
    text += "\n";
  }
  return EmitOrFail(text);
}

// Why a reading failed: the reading's own text; for the failures that set none (pmapi.h),
// pmctl's words.
std::string ReadingError(const pmclient::Outcome& reading) {
  return reading.text.empty() ? "no reason from the library (a port switch not acknowledged, or 0.0 read twice)"
                              : reading.text;
}

// One row of a power run on every output (CSV alone when it goes to standard output). False
// when the run must end: *code then says why (kOk: the reader has gone away).
bool WriteReading(const Reading& reading, const Options& o, bool live, CsvFile* csv, int* code, std::string* failure) {
  if (csv->IsOpen() && !csv->WriteRow(CsvRow(reading), failure)) {
    *code = csv->ToOutput() && errno == EPIPE ? kOk : kOutput;
    return false;
  }
  if (csv->ToOutput()) return true;
  bool closed = false;
  const std::string line =
      live ? "\r\033[K" + LiveLine(reading) : (o.json ? JsonLine(ReadingJson(reading)) : PlainRow(reading) + "\n");
  if (Emit(line, &closed)) return true;
  // A reader that has gone away (pmctl power --follow | head) ends the run; other errors fail it.
  *code = closed ? kOk : kOutput;
  if (!closed) *failure = std::string("standard output: ") + std::strerror(errno);
  return false;
}

int Power(const Library& library, const Options& o, bool run) {
  const std::string start = Now();
  CsvFile csv;
  if (const int code = OpenCsv(library, o, start, kPowerColumns, &csv); code != kOk) return code;
  CatchStop();
  const bool live = !o.json && !csv.ToOutput() && OutputIsTerminal();
  // One reading alone, or a run told to stop at the first failure, fails as pmctl always has;
  // a run logs a failure as a row and goes on.
  const bool stopAtFailure = !run || o.stopOnError;

  int code = kOk;
  std::string failure;
  pmclient::Outcome failed;  // the reading that ended the run, when one did
  bool shown = false;        // a live line is on the terminal
  long long failures = 0;
  long long taken = 0;
  const Schedule schedule(o.intervalMs);
  for (long long slot = 0; o.follow || taken < o.count; slot = schedule.Next(slot), ++taken) {
    if (!schedule.WaitFor(slot) || StopRequested()) break;
    double dbm = 0;
    const pmclient::Outcome read =
        library.Call([&] { return library.api().PmApi_GetPower(0, o.port, o.freqMHz, &dbm); });
    const bool ok = read.ok;
    if (!ok && StopRequested()) break;  // the reading was cut short on the way out
    if (!ok && stopAtFailure) {
      code = kUnitFailed;
      failure = "reading on " + At(o) + " failed";
      failed = read;
      break;
    }
    Reading reading{Now(), o.port, o.freqMHz, dbm + o.offsetDb, slot, ok ? std::string() : ReadingError(read)};
    if (!run) reading.seq.reset();
    failures += ok ? 0 : 1;
    if (!WriteReading(reading, o, live, &csv, &code, &failure)) break;
    shown = live;
  }
  if (shown) Emit("\n");
  std::string closeError;
  if (!csv.Close(&closeError) && code == kOk) {
    code = kOutput;
    failure = closeError;
  }
  if (code == kUnitFailed) return Fail(code, failure, failed);
  if (code != kOk) return Fail(code, failure);
  if (failures == 0) return kOk;
  std::fflush(Output());
  std::fprintf(stderr, "pmctl: %lld of %lld readings on %s failed (error rows)\n", failures, taken, At(o).c_str());
  return kUnitFailed;
}

int Trace(const Library& library, const Options& o) {
  const std::string start = Now();
  double samples[kTraceSamples];
  std::fill(std::begin(samples), std::end(samples), -100.0);
  const pmclient::Outcome read =
      library.Call([&] { return library.api().PmApi_GetPower3(0, o.port, o.freqMHz, samples); });
  if (!read.ok) return Fail(kUnitFailed, "trace on " + At(o) + " failed", read);
  const std::string time = Now();

  CsvFile csv;
  if (const int code = OpenCsv(library, o, start, kTraceColumns, &csv); code != kOk) return code;
  std::string rows;
  std::string error;
  for (int k = 0; k < kTraceSamples; ++k) {
    char row[32];
    std::snprintf(row, sizeof row, "%d %.0f\n", k, samples[k]);
    rows += row;
    if (csv.IsOpen() &&
        !csv.WriteRow(CsvTraceRow(Reading{time, o.port, o.freqMHz, samples[k], std::nullopt, ""}, k), &error))
      return Fail(kOutput, error);
  }
  if (!csv.Close(&error)) return Fail(kOutput, error);
  if (csv.ToOutput()) return kOk;
  if (o.json) {
    const Json trace{{"time", time},
                     {"port", o.port},
                     {"freq_mhz", o.freqMHz},
                     {"dbm", std::vector<double>(std::begin(samples), std::end(samples))}};
    return EmitOrFail(JsonLine(trace));
  }
  return EmitOrFail(rows);
}

int SwitchPort(const Library& library, const Options& o) {
  const pmclient::Outcome switched = library.Call([&] { return library.api().PmApi_SetPort(0, o.port, 0); });
  if (!switched.ok) return Fail(kUnitFailed, "port " + std::to_string(o.port) + " not switched", switched);
  return kOk;
}

int Stats(const Library& library, const Options& o) {
  // The statistic reads 20 traces on the port the unit is on, so the port is switched first.
  if (const int code = SwitchPort(library, o); code != kOk) return code;
  double dbm = 0;
  const pmclient::Outcome read =
      library.Call([&] { return library.api().PmApi_GetPower3(0, kStatisticPort, o.freqMHz, &dbm); });
  if (!read.ok) return Fail(kUnitFailed, "trace statistic on " + At(o) + " failed", read);
  const Reading reading{Now(), o.port, o.freqMHz, dbm, std::nullopt, ""};
  return EmitOrFail(o.json ? JsonLine(ReadingJson(reading)) : PlainRow(reading) + "\n");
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
      if (!PromptAccessCode(&code, &error)) return Fail(kUsage, error);
    }
    // A refused code leaves the library's last-error text as it was; a write-back that fails sets
    // it to the reason. The call empties it first, so no reason can pass for a text left over.
    const pmclient::Outcome written =
        library.Call([&] { return library.api().PmApi_WTS(0, code.c_str(), o.counterValue); });
    Forget(&code);
    if (!written.ok) {
      if (written.condition == pmclient::Condition::kNoText)
        return Fail(kUnitFailed, "counter not set: the access code was refused");
      // The unit took the write but gave no record back: what it holds now is not known.
      if (written.condition == pmclient::Condition::kRecordUnreadable)
        return Fail(kUnitFailed, "counter not confirmed: the unit's record could not be read back", written);
      return Fail(kUnitFailed, "counter not written", written);
    }
    // Written: the library has read the record back and found the unit holding the line with
    // this counter. Reading it once more would check nothing new, and a read that failed then
    // would report a write that worked as failed.
    return EmitOrFail(std::to_string(o.counterValue) + "\n");
  }
  // The counter as the unit's record holds it. A unit that gives no record fails the read; the
  // counter the library reports then is its own copy, so it is not shown.
  int counter = 0;
  const pmclient::Outcome read = library.Call([&] { return library.api().PmApi_RTS(0, &counter); });
  if (!read.ok) return Fail(kUnitFailed, "the unit's record could not be read", read);
  return EmitOrFail(std::to_string(counter) + "\n");
}

// pmctl's version, the header's it was built with, and the library's (from its banner).
int Version(const Options& o) {
  std::string text = "pmctl " PMCTL_VERSION " (pmapi.h " PMCORE_VERSION_STRING ")\n";
  Library library;
  std::string error;
  const bool loaded = library.Load(o.library, o.verbose, &error);
  if (!loaded && library.version().empty()) {
    text += "libPmcore.so: not loaded (" + error + ")\n";
  } else {
    text += "libPmcore.so " + (library.version().empty() ? std::string("(version not given)") : library.version()) +
            ": " + library.file() + "\n";
  }
  return EmitOrFail(text);
}

}  // namespace
}  // namespace pmctl

int main(int argc, char** argv) {
  using namespace pmctl;
  Options o;

  CLI::App app{"Drives the KVT power controller unit (USB HID 0xBCCE:0xB6E0) through libPmcore.so."};
  app.name("pmctl");
  app.footer(kExitCodesHelp);
  app.require_subcommand(0, 1);  // one, unless --version
  app.fallthrough();
  app.add_option("--library", o.library,
                 "libPmcore.so to load, or its folder (default: the one beside pmctl, else found by file name)")
      ->envname("PMCORE_LIBRARY");
  app.add_option("--serial", o.serial,
                 "the unit to use, by its serial number (pmctl list), when several are attached; sets "
                 "PMCORE_UNIT_SERIAL for the library");
  app.add_flag("-v,--verbose", o.verbose, "show what the library prints (on standard error); info: the raw record");
  CLI::Option* version = app.add_flag("--version", "pmctl's version and the library's");

  CLI::App* list = app.add_subcommand("list", "Serial numbers of the attached units, one a line");
  CLI::App* info = app.add_subcommand(
      "info", "The unit: serial number, type, port count, band offsets in dB, the record's date, counter");
  for (CLI::App* command : {list, info}) command->add_flag("--json", o.json, "one JSON document instead of lines");
  info->footer("-v adds the record's ten fields as the unit holds them; --json always has them (\"record\").");

  const auto addPortAndFrequency = [&](CLI::App* command, bool textReading) {
    command->add_option("--port", o.port, "RF port, 1 to 16")->required()->check(CLI::Range(1, 16));
    command
        ->add_option("--freq", o.freqMHz,
                     "centre frequency in MHz: " + (textReading ? PowerWindowsText() : TraceWindowText()))
        ->required()
        ->check(FrequencyCheck(textReading));
  };

  CLI::App* power = app.add_subcommand("power", "Timestamped power readings in dBm");
  addPortAndFrequency(power, true);
  CLI::Option* count =
      power->add_option("--count", o.count, "number of readings (default 1)")->check(CLI::Range(1, 1 << 30));
  CLI::Option* follow = power->add_flag("--follow", o.follow, "read until Ctrl-C");
  follow->excludes(count);
  power->add_option("--interval", o.intervalMs, "period of the readings in ms (default 1000), on a fixed schedule")
      ->check(CLI::Range(0, 24 * 3600 * 1000));
  power->add_flag("--stop-on-error", o.stopOnError, "end a run at the first failed reading (exit code 3)");
  power->add_option("--offset", o.offsetDb, "dB added to every reading")->check(CLI::Range(-100.0, 100.0));
  CLI::Option* csv = power->add_option(
      "--csv", o.csv, "also write the readings to FILE as CSV (-: standard output, instead of the rows)");
  CLI::Option* json = power->add_flag("--json", o.json, "one JSON object a line instead of rows");
  json->excludes(csv);
  power->footer(
      "On a terminal one line shows the latest reading; otherwise one row a reading:\n"
      "TIME PORT FREQ_MHZ DBM, and SEQ after it in a run (--count or --follow).\n"
      "In a run, reading SEQ is due at start + SEQ * interval; a reading that\n"
      "overruns its slot skips the slots passed (a gap in SEQ), never catching up.\n"
      "A failed reading is a row all the same,\n"
      "TIME PORT FREQ_MHZ - SEQ error: WHY (CSV column error, JSON field error, dbm\n"
      "empty or null), and the run goes on; the exit code is then 3.\n"
      "Ctrl-C ends a run after the reading in progress.\n\n" +
      EnvelopeHelp());

  CLI::App* trace = app.add_subcommand("trace", "The 60 samples of one trace, in dBm: SAMPLE DBM a line");
  addPortAndFrequency(trace, false);
  trace->add_option("--csv", o.csv, "also write the samples to FILE as CSV (-: standard output, instead of the lines)");
  trace->add_flag("--json", o.json, "one JSON object (\"dbm\": the 60 samples) instead of lines");

  CLI::App* stats = app.add_subcommand(
      "stats", "The statistic over 20 traces on a port, in dBm (about a second): TIME PORT FREQ_MHZ DBM");
  addPortAndFrequency(stats, false);
  stats->add_flag("--json", o.json, "one JSON object instead of the row");
  stats->footer("The statistic has no band offsets added and no range check.");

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
    if (version->count() == 0 && app.get_subcommands().empty()) throw CLI::RequiredError("A subcommand");
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kOk : kUsage;
  }
  o.setCounter = set->count() > 0;
  // The library reads its settings once, while it loads: the choice goes in before.
  if (!o.serial.empty()) setenv("PMCORE_UNIT_SERIAL", o.serial.c_str(), 1);

  TakeStandardOutput();
  if (version->count() > 0) return Version(o);
  Library library;
  std::string error;
  if (!library.Load(o.library, o.verbose, &error)) return Fail(kNoUnit, error);
  if (list->parsed()) return List(library, o);
  if (serve->parsed()) return RunServe(library, serveOptions);  // also without a unit: it may come later

  std::string why;
  if (!library.UnitReady(&why)) {
    const pmclient::Outcome load = library.LoadOutcome();
    return Fail(kNoUnit, why, load);
  }
  if (info->parsed()) return Info(library, o);
  if (power->parsed()) return Power(library, o, follow->count() > 0 || count->count() > 0);
  if (trace->parsed()) return Trace(library, o);
  if (stats->parsed()) return Stats(library, o);
  if (port->parsed()) return SwitchPort(library, o);
  if (counter->parsed()) return Counter(library, o);
  if (scan->parsed()) return Scan(library, scanOptions);
  return kUsage;
}
