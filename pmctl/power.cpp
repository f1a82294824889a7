// pmctl power: timestamped power readings, one or a run on a fixed schedule.
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "command.h"
#include "envelope.h"
#include "exit_codes.h"
#include "stop.h"

namespace pmctl {

namespace {

constexpr long long kNanosPerSecond = 1'000'000'000;
constexpr long long kWaitSliceNs = 100'000'000;  // a stop is seen within this while waiting
constexpr int kMaxCount = 1 << 30;
constexpr int kMaxIntervalMs = 24 * 3600 * 1000;
constexpr double kMaxOffsetDb = 100.0;

struct PowerOptions {
  PortAndFrequency at;
  int count = 1;
  bool follow = false;
  bool stopOnError = false;
  int intervalMs = 1000;
  double offsetDb = 0;
  std::string csv;
  bool json = false;
  CLI::Option* countGiven = nullptr;
  CLI::Option* followGiven = nullptr;

  // A run (--count or --follow) numbers its readings and logs a failure as a row.
  bool IsRun() const { return followGiven->count() > 0 || countGiven->count() > 0; }
};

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
      timespec pause{static_cast<time_t>(slice / kNanosPerSecond), static_cast<long>(slice % kNanosPerSecond)};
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

// Why a reading failed: the reading's own text; for the failures that set none (pmapi.h),
// pmctl's words.
std::string ReadingError(const pmclient::Outcome& reading) {
  return reading.text.empty() ? "no reason from the library (a port switch not acknowledged, or 0.0 read twice)"
                              : reading.text;
}

// One row of a power run on every output (CSV alone when it goes to standard output). False
// when the run must end: *code then says why (kOk: the reader has gone away).
bool WriteReading(const Reading& reading, const LossField& loss, const PowerOptions& o, bool live, CsvFile* csv,
                  int* code, std::string* failure) {
  if (csv->IsOpen() && !csv->WriteRow(CsvRow(reading, loss), failure)) {
    *code = csv->ToOutput() && errno == EPIPE ? kOk : kOutput;
    return false;
  }
  if (csv->ToOutput()) return true;
  bool closed = false;
  const std::string line = live ? "\r\033[K" + LiveLine(reading)
                                : (o.json ? JsonLine(ReadingJson(reading, loss)) : PlainRow(reading) + "\n");
  if (Emit(line, &closed)) return true;
  // A reader that has gone away (pmctl power --follow | head) ends the run; other errors fail it.
  *code = closed ? kOk : kOutput;
  if (!closed) *failure = std::string("standard output: ") + std::strerror(errno);
  return false;
}

int Power(const Library& library, const PowerOptions& o) {
  const bool run = o.IsRun();
  const std::string start = Now();
  // Every reading of the run is at the same port and frequency: the same loss.
  const LossField loss = LossAt(library, PathLossInUse(library), o.at.port, o.at.freqMHz);
  CsvFile csv;
  if (const int code = OpenCsv(library, o.csv, start, Columns(kPowerColumns, loss), &csv); code != kOk) return code;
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
        library.Call([&] { return library.api().PmApi_GetPower(0, o.at.port, o.at.freqMHz, &dbm); });
    const bool ok = read.ok;
    if (!ok && StopRequested()) break;  // the reading was cut short on the way out
    if (!ok && stopAtFailure) {
      code = kUnitFailed;
      failure = "reading on " + At(o.at) + " failed";
      failed = read;
      break;
    }
    Reading reading{Now(), o.at.port, o.at.freqMHz, dbm + o.offsetDb, slot, ok ? std::string() : ReadingError(read)};
    if (!run) reading.seq.reset();
    failures += ok ? 0 : 1;
    if (!WriteReading(reading, loss, o, live, &csv, &code, &failure)) break;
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
  std::fprintf(stderr, "pmctl: %lld of %lld readings on %s failed (error rows)\n", failures, taken, At(o.at).c_str());
  return kUnitFailed;
}

}  // namespace

Command AddPowerCommand(CLI::App& app, const GlobalOptions& /*global*/) {
  auto options = std::make_shared<PowerOptions>();
  PowerOptions& o = *options;
  CLI::App* power = app.add_subcommand("power", "Timestamped power readings in dBm");
  AddPortAndFrequency(power, true, &o.at);
  o.countGiven =
      power->add_option("--count", o.count, "number of readings (default 1)")->check(CLI::Range(1, kMaxCount));
  o.followGiven = power->add_flag("--follow", o.follow, "read until Ctrl-C");
  o.followGiven->excludes(o.countGiven);
  power->add_option("--interval", o.intervalMs, "period of the readings in ms (default 1000), on a fixed schedule")
      ->check(CLI::Range(0, kMaxIntervalMs));
  power->add_flag("--stop-on-error", o.stopOnError, "end a run at the first failed reading (exit code 3)");
  power->add_option("--offset", o.offsetDb, "dB added to every reading")
      ->check(CLI::Range(-kMaxOffsetDb, kMaxOffsetDb));
  CLI::Option* csv = power->add_option(
      "--csv", o.csv, "also write the readings to FILE as CSV (-: standard output, instead of the rows)");
  power->add_flag("--json", o.json, "one JSON object a line instead of rows")->excludes(csv);
  power->footer(
      "On a terminal one line shows the latest reading; otherwise one row a reading:\n"
      "TIME PORT FREQ_MHZ DBM, and SEQ after it in a run (--count or --follow).\n"
      "In a run, reading SEQ is due at start + SEQ * interval; a reading that\n"
      "overruns its slot skips the slots passed (a gap in SEQ), never catching up.\n"
      "A failed reading is a row all the same,\n"
      "TIME PORT FREQ_MHZ - SEQ error: WHY (CSV column error, JSON field error, dbm\n"
      "empty or null), and the run goes on; the exit code is then 3.\n"
      "With a path loss table in use (--path-loss), readings are corrected by the\n"
      "library and carry the loss added: CSV column loss_db, JSON field loss_db.\n"
      "Ctrl-C ends a run after the reading in progress.\n\n" +
      pmclient::EnvelopeHelp());
  return MakeCommand(power, Needs::kUnit, options, Power);
}

}  // namespace pmctl
