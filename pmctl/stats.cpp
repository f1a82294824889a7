// pmctl stats: the library's statistic over 20 traces on a port.
#include <memory>

#include "command.h"
#include "envelope.h"
#include "exit_codes.h"

namespace pmctl {

namespace {

struct StatsOptions {
  PortAndFrequency at;
  bool json = false;
};

int Stats(const Library& library, const StatsOptions& o) {
  // The statistic reads 20 traces on the port the unit is on, so the port is switched first.
  if (const int code = SwitchPort(library, o.at.port); code != kOk) return code;
  double dbm = 0;
  const pmclient::Outcome read =
      library.Call([&] { return library.api().PmApi_GetPower3(0, pmclient::kStatisticPort, o.at.freqMHz, &dbm); });
  if (!read.ok) return Fail(kUnitFailed, "trace statistic on " + At(o.at) + " failed", read);
  const Reading reading{Now(), o.at.port, o.at.freqMHz, dbm, std::nullopt, ""};
  const LossField loss = LossAt(library, PathLossInUse(library), o.at.port, o.at.freqMHz);
  return EmitOrFail(o.json ? JsonLine(ReadingJson(reading, loss)) : PlainRow(reading) + "\n");
}

}  // namespace

Command AddStatsCommand(CLI::App& app, const GlobalOptions& /*global*/) {
  auto options = std::make_shared<StatsOptions>();
  CLI::App* stats = app.add_subcommand(
      "stats", "The statistic over 20 traces on a port, in dBm (about a second): TIME PORT FREQ_MHZ DBM");
  AddPortAndFrequency(stats, false, &options->at);
  stats->add_flag("--json", options->json, "one JSON object instead of the row");
  stats->footer("The statistic has no band offsets added and no range check.");
  return MakeCommand(stats, Needs::kUnit, options, Stats);
}

}  // namespace pmctl
