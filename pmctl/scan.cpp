// pmctl scan: the unit's RF ports one after another, N readings each after a settling time,
// one row per port (mean, minimum, maximum, σ, count, failures).
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "command.h"
#include "csv.h"
#include "envelope.h"
#include "exit_codes.h"
#include "frequency_check.h"
#include "stop.h"

namespace pmctl {

namespace {

// Upper bounds for --count and --settle.
constexpr int kMaxCount = 100000;
constexpr int kMaxSettleMs = 60 * 1000;
// Long waits are cut into slices of this length so that StopRequested is checked between them.
constexpr long long kWaitSliceMs = 100;  // a stop during a settling wait is seen within this

struct ScanOptions {
  std::string ports;  // "1-16", "1,3,5-8"; empty: 1 to the unit's port count
  int freqMHz = 0;
  int count = 5;
  int settleMs = 100;
  int referencePort = 0;
  std::string csv;
  bool json = false;
};

// E.g. 1250 ms becomes 1 s and 250 000 000 ns.
void SleepMs(long long ms) {
  timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000L};
  nanosleep(&pause, nullptr);
}

// Steady-clock milliseconds, unaffected by changes to the wall clock; the runner uses them as
// nowMs to time the settling waits.
long long SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Level fields show '-' when the port has no level, while count and failures are always numbers;
// REL_DB is appended only when the row has one.
std::string PlainScanRow(const measure::ScanRow& row) {
  const measure::Stats& s = row.stats;
  const auto level = [&](double value) { return s.HasLevel() ? measure::Decimal(value) : std::string("-"); };
  std::string text = std::to_string(row.port) + " " + level(s.meanDbm) + " " + level(s.min) + " " + level(s.max) + " " +
                     (s.HasLevel() ? measure::Decimal(s.sigmaDb) : std::string("-")) + " " + std::to_string(s.count) +
                     " " + std::to_string(s.failures);
  if (row.hasRelative) text += " " + measure::Decimal(row.relativeDb);
  return text;
}

// Without a level, the level fields are left out rather than set to null. failures_by_text is
// always present, as an empty object when no reading failed.
std::string JsonScanRow(const measure::ScanRow& row, int freqMHz, const LossField& loss) {
  const measure::Stats& s = row.stats;
  nlohmann::json json = {{"port", row.port}, {"freq_mhz", freqMHz}, {"count", s.count}, {"failures", s.failures}};
  if (s.HasLevel()) {
    json["mean_dbm"] = Hundredths(s.meanDbm);
    json["min_dbm"] = Hundredths(s.min);
    json["max_dbm"] = Hundredths(s.max);
    json["sigma_db"] = Hundredths(s.sigmaDb);
  }
  if (row.hasRelative) json["rel_db"] = Hundredths(row.relativeDb);
  if (row.switchFailed) json["switch_failed"] = row.switchFailure;
  AddJsonLoss(loss, &json);
  nlohmann::json failures = nlohmann::json::object();
  for (const measure::FailureCount& failure : s.failuresByText) failures[failure.text] = failure.count;
  json["failures_by_text"] = failures;
  return json.dump();
}

// The text most of a port's failed readings gave ("" when they gave none).
std::string CommonestFailure(const measure::Stats& stats) {
  const auto& texts = stats.failuresByText;
  // On equal counts max_element keeps the first, so ties go to the text listed first; with no
  // texts the result is end() and the text is empty.
  const auto commonest =
      std::max_element(texts.begin(), texts.end(), [](const auto& a, const auto& b) { return a.count < b.count; });
  return commonest == texts.end() ? std::string() : commonest->text;
}

int Scan(const Library& library, const ScanOptions& o) {
  measure::ScanPlan plan;
  plan.freqMHz = o.freqMHz;
  plan.count = o.count;
  plan.settleMs = o.settleMs;
  plan.referencePort = o.referencePort;
  const Model model = library.GetModel();
  // Without --ports, the unit's model gives the port count, and the ports 1 to that count are
  // scanned in order.
  if (o.ports.empty()) {
    if (model.ports <= 0) return Fail(kUnitFailed, "the unit's record gives no port count: name --ports");
    for (int port = 1; port <= model.ports; ++port) plan.ports.push_back(port);
  } else if (!measure::ParsePorts(o.ports, &plan.ports)) {
    return Fail(kUsage, "--ports: not a list of ports 1 to 16: " + o.ports);
  }

  const std::string start = Now();
  const bool withLoss = PathLossInUse(library);
  CsvFile csv;
  // Only whether a loss column exists is known here; each row's own loss is looked up as it is
  // written.
  if (const int code = OpenCsv(library, o.csv, start, Columns(measure::kScanColumns, LossField{withLoss, {}}), &csv);
      code != kOk)
    return code;
  std::string error;

  const pmapi::Api& api = library.api();
  measure::ScanCalls calls;
  // Each call's failure carries its own text, never one a port before left.
  calls.switchPort = [&](int port, std::string* failure) {
    // Each port is switched once before its readings.
    const pmclient::Outcome switched = library.Call([&] { return api.PmApi_SetPort(0, port, 0); });
    *failure = switched.text;
    return switched.ok;
  };
  calls.read = [&](int port, int freqMHz, double* dbm, std::string* failure) {
    const pmclient::Outcome read = library.Call([&] { return api.PmApi_GetPower(0, port, freqMHz, dbm); });
    *failure = read.text;
    return read.ok;
  };
  calls.nowMs = SteadyMs;
  measure::ScanRunner runner(plan, calls);
  CatchStop();

  // Rows go out as their port is done, so that a long scan shows its progress.
  size_t written = 0;
  // Writes the rows below upTo that are not yet out. written survives between calls, so each row
  // goes out once, in port order.
  const auto writeDone = [&](size_t upTo) -> int {
    const std::vector<measure::ScanRow> rows = runner.sequencer().Rows();
    for (; written < upTo && written < rows.size(); ++written) {
      const measure::ScanRow& row = rows[written];
      const LossField loss = LossAt(library, withLoss, row.port, plan.freqMHz);
      const std::string csvRow = measure::ScanCsvRow(row, plan.freqMHz) + CsvLoss(loss);
      if (csv.IsOpen() && !csv.WriteRow(csvRow, &error))
        return csv.ToOutput() && errno == EPIPE ? kOk : Fail(kOutput, error);
      if (csv.ToOutput()) continue;
      const std::string line = (o.json ? JsonScanRow(row, plan.freqMHz, loss) : PlainScanRow(row)) + "\n";
      // A reader that has gone away misses the rest; the scan goes on to its end.
      bool closed = false;
      // When the reader has closed, the line is dropped and the scan carries on to its end.
      if (!Emit(line, &closed) && !closed)
        return Fail(kOutput, std::string("standard output: ") + std::strerror(errno));
    }
    return kOk;
  };
  while (!StopRequested()) {
    // While the runner waits (e.g. settling), sleep at most one slice, then check for a stop
    // again.
    if (const long long wait = runner.WaitMs(); wait > 0) {
      SleepMs(std::min(wait, kWaitSliceMs));
      continue;
    }
    // Each step may finish a port; portIndex then bounds the rows that are done.
    const bool more = runner.Step();
    if (const int code = writeDone(runner.sequencer().portIndex()); code != kOk) return code;
    if (!more) break;
  }
  // After a stop the runner is told to end, and the rows of the finished ports are then written.
  if (StopRequested()) runner.Stop();
  if (const int code = writeDone(runner.sequencer().portIndex()); code != kOk) return code;
  if (!csv.Close(&error)) return Fail(kOutput, error);
  // A scan stopped by Ctrl-C ends with success and skips the per-port checks below.
  if (StopRequested()) return kOk;

  // A port without a single reading (its switch failed, or every reading did) fails the scan.
  for (const measure::ScanRow& row : runner.sequencer().Rows()) {
    // The first port in scan order that fails decides the error; a failed switch is reported
    // before missing readings.
    if (row.switchFailed)
      return Fail(kUnitFailed, "port " + std::to_string(row.port) + " not switched", row.switchFailure);
    if (!row.stats.HasLevel())
      return Fail(kUnitFailed,
                  "no reading on port " + std::to_string(row.port) + " at " + std::to_string(plan.freqMHz) + " MHz",
                  CommonestFailure(row.stats));
  }
  return kOk;
}

}  // namespace

Command AddScanCommand(CLI::App& app, const GlobalOptions& /*global*/) {
  auto options = std::make_shared<ScanOptions>();
  ScanOptions* o = options.get();
  // Every option fills the shared ScanOptions that MakeCommand keeps with Scan.
  CLI::App* scan = app.add_subcommand("scan", "Readings on each RF port in turn: one row per port");
  // Checked before any port is switched, as power checks it: a scan reads power.
  scan->add_option("--freq", o->freqMHz, "centre frequency in MHz: " + pmclient::PowerWindowsText())
      ->required()
      ->check(FrequencyCheck(true));
  scan->add_option("--ports", o->ports, "ports in order, e.g. 1-16 or 1,3,5-8 (default: 1 to the unit's port count)");
  // --count and --settle are range-checked here, so Scan never sees values outside these bounds.
  scan->add_option("--count", o->count, "readings per port (default 5)")->check(CLI::Range(1, kMaxCount));
  scan->add_option("--settle", o->settleMs, "milliseconds after each switch before the first reading (default 100)")
      ->check(CLI::Range(0, kMaxSettleMs));
  scan->add_option("--reference", o->referencePort, "a port whose mean the others are given relative to (rel_db)")
      ->check(CLI::Range(pmclient::kFirstPort, pmclient::kLastPort));
  CLI::Option* csv =
      scan->add_option("--csv", o->csv, "also write the rows to FILE as CSV (-: standard output, instead of the rows)");
  // --json and --csv exclude each other, as in power.
  scan->add_flag("--json", o->json, "one JSON object a port instead of rows")->excludes(csv);
  scan->footer(
      "Rows: PORT MEAN_DBM MIN_DBM MAX_DBM SIGMA_DB COUNT FAILURES [REL_DB], '-' for a port without a\n"
      "reading. The mean is averaged as power; sigma is the spread of the readings in dB. Each port is\n"
      "switched once, then read as it is. Ctrl-C ends the scan with the rows of the ports done.\n"
      "With a path loss table in use, each port's readings are corrected by its own loss, given\n"
      "as CSV column and JSON field loss_db.");
  return MakeCommand(scan, Needs::kUnit, options, Scan);
}

}  // namespace pmctl
