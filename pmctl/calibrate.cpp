// pmctl calibrate: a path loss table measured with a source of known level at the DUT end of each
// path. The steps (which port, which frequency, how many readings, what the table says) are the
// client layer's CalibrationRun, which Kestrel's calibration panel follows too; this file takes
// the readings and talks to the operator on the terminal.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "csv.h"
#include "envelope.h"
#include "exit_codes.h"
#include "frequency_check.h"
#include "path_loss.h"
#include "scan.h"
#include "stop.h"

namespace pmctl {

namespace {

constexpr int kMaxCount = 100000;
constexpr int kMaxSettleMs = 60 * 1000;
constexpr double kMaxSourceLevelDbm = 100.0;
constexpr int kInputPollMs = 100;  // a stop while waiting for Enter is seen within this

struct CalibrateOptions {
  double sourceLevelDbm = 0.0;
  std::vector<int> freqsMHz;
  std::string ports;
  pmclient::CalibrationPlan plan;  // count, settle and all-connected read straight into it
  std::string out;
};

enum class Answer { kEnter, kStopped, kClosed };

// Waits for the operator's Enter on standard input (a terminal), seeing a stop meanwhile.
Answer WaitForEnter() {
  while (!StopRequested()) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, kInputPollMs) <= 0) continue;
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n == 1 && c == '\n') return Answer::kEnter;
    if (n == 0 || (n < 0 && errno != EINTR)) return Answer::kClosed;
  }
  return Answer::kStopped;
}

// Asks the operator to move the source to port; false when they did not (a stop, input closed).
bool AskToMoveSource(int port, std::string* why) {
  std::fflush(Output());
  std::fprintf(stderr, "Connect the source to port %d, then press Enter (Ctrl-C stops): ", port);
  std::fflush(stderr);
  const Answer answer = WaitForEnter();
  if (answer != Answer::kEnter) std::fputs("\n", stderr);
  if (answer == Answer::kClosed) *why = "standard input closed before the source was on port " + std::to_string(port);
  return answer == Answer::kEnter;
}

// "PORT FREQ_MHZ LOSS_DB SIGMA_DB COUNT": a point as it is done.
std::string PointRow(const pmclient::CalibrationPoint& point) {
  return std::to_string(point.port) + " " + std::to_string(point.freqMHz) + " " + measure::Decimal(point.lossDb) + " " +
         measure::Decimal(point.sigmaDb, 3) + " " + std::to_string(point.count) + "\n";
}

int Stopped() { return Fail(kUnitFailed, "calibration stopped before its end: no table written"); }

// Runs the calibration's steps to the end; pmctl's exit code (a failure or a stop reported).
int RunSteps(const Library& library, pmclient::CalibrationRun* run) {
  size_t shown = 0;
  using Step = pmclient::CalibrationRun::Step;
  for (Step step = run->Next(); step != Step::kDone; step = run->Next()) {
    if (StopRequested()) return Stopped();
    std::string why;
    switch (step) {
      case Step::kMoveSource:
        if (!AskToMoveSource(run->port(), &why)) return why.empty() ? Stopped() : Fail(kUsage, why);
        run->SourceMoved();
        break;
      case Step::kSettle:
        if (!PauseUnlessStopped(run->plan().settleMs)) return Stopped();
        run->Settled();
        break;
      case Step::kRead: {
        const PortAndFrequency at{run->port(), run->freqMHz()};
        double dbm = 0.0;
        const pmclient::Outcome read =
            library.Call([&] { return library.api().PmApi_GetPower(0, at.port, at.freqMHz, &dbm); });
        if (!read.ok) return StopRequested() ? Stopped() : Fail(kUnitFailed, "reading on " + At(at) + " failed", read);
        run->Record(dbm);
        break;
      }
      case Step::kDone:
        break;
    }
    for (; shown < run->points().size(); ++shown) {
      if (const int code = EmitOrFail(PointRow(run->points()[shown])); code != kOk) return code;
    }
  }
  return kOk;
}

// The first value given twice, if any: a table lists each port at each frequency once.
std::optional<int> Repeated(std::vector<int> values) {
  std::sort(values.begin(), values.end());
  const auto twice = std::adjacent_find(values.begin(), values.end());
  return twice == values.end() ? std::nullopt : std::optional<int>(*twice);
}

int Calibrate(const Library& library, CalibrateOptions o) {
  if (!measure::ParsePorts(o.ports, &o.plan.ports))
    return Fail(kUsage, "--ports: not a list of ports 1 to 16: " + o.ports);
  if (const std::optional<int> port = Repeated(o.plan.ports))
    return Fail(kUsage, "--ports: port " + std::to_string(*port) + " given twice");
  if (const std::optional<int> freq = Repeated(o.freqsMHz))
    return Fail(kUsage, "--freq: " + std::to_string(*freq) + " MHz given twice");
  o.plan.sourceLevelDbm = o.sourceLevelDbm;
  o.plan.freqsMHz = o.freqsMHz;
  if (!o.plan.allConnected && isatty(STDIN_FILENO) != 1)
    return Fail(kUsage,
                "standard input is not a terminal to confirm each port on: connect the source to every port and use "
                "--all-connected");
  const std::string serial = library.OpenedSerial();
  if (serial.empty()) return Fail(kUnitFailed, "the unit's serial number is not known: choose the unit with --serial");
  // The table measures the paths as they are: no table of before may correct the readings.
  pmclient::SetPathLossTable(library.api(), "");

  CatchStop();
  pmclient::CalibrationRun run(o.plan);
  if (const int code = RunSteps(library, &run); code != kOk) return code;
  const std::string text =
      pmclient::CalibrationTableText(serial, pmclient::DateUtcNow(), o.plan.sourceLevelDbm, run.points());
  std::string error;
  if (!pmclient::WriteTableFile(o.out, text, &error)) return Fail(kOutput, error);
  return kOk;
}

}  // namespace

Command AddCalibrateCommand(CLI::App& app, const GlobalOptions& /*global*/) {
  auto options = std::make_shared<CalibrateOptions>();
  CalibrateOptions& o = *options;
  CLI::App* calibrate = app.add_subcommand("calibrate", "Measure a path loss table with a source of known level");
  calibrate->add_option("--source-level", o.sourceLevelDbm, "the source's level in dBm at the DUT end of each path")
      ->required()
      ->check(CLI::Range(-kMaxSourceLevelDbm, kMaxSourceLevelDbm));
  calibrate->add_option("--freq", o.freqsMHz, "frequencies in MHz, comma-separated: " + pmclient::PowerWindowsText())
      ->required()
      ->delimiter(',')
      ->check(FrequencyCheck(true));
  calibrate->add_option("--ports", o.ports, "the ports in order, e.g. 1-4 or 1,3,5-8")->required();
  calibrate
      ->add_option("--count", o.plan.count,
                   "readings per port and frequency (default " + std::to_string(o.plan.count) + ")")
      ->check(CLI::Range(1, kMaxCount));
  calibrate
      ->add_option("--settle", o.plan.settleMs,
                   "milliseconds waited after the source is moved and at each frequency (default " +
                       std::to_string(o.plan.settleMs) + ")")
      ->check(CLI::Range(0, kMaxSettleMs));
  calibrate->add_flag("--all-connected", o.plan.allConnected,
                      "a source is on every path at once: nobody is asked to move it");
  calibrate->add_option("--out", o.out, "the table file to write")->required()->type_name("FILE");
  calibrate->footer(
      "For each port, and each frequency on it, COUNT readings are taken uncorrected (whatever\n"
      "table is set); their mean, taken in mW, gives loss = source level - mean. Without\n"
      "--all-connected pmctl asks on the terminal to connect the source to each port in turn\n"
      "and waits for Enter. Rows as points are done: PORT FREQ_MHZ LOSS_DB SIGMA_DB COUNT.\n"
      "The table (--path-loss FILE reads it) is written whole at the end, with the unit's\n"
      "serial number, the date, the source level and each point's sigma and count; a failed\n"
      "reading or Ctrl-C ends the calibration without writing it.");
  return MakeCommand(calibrate, Needs::kUnit, options, Calibrate);
}

}  // namespace pmctl
