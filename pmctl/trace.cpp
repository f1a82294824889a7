// pmctl trace: the 60 samples of one trace.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

#include "command.h"
#include "envelope.h"
#include "exit_codes.h"

namespace pmctl {

namespace {

constexpr double kNoSample = -100.0;  // what a sample holds that the library did not fill

struct TraceOptions {
  PortAndFrequency at;
  std::string csv;
  bool json = false;
};

int Trace(const Library& library, const TraceOptions& o) {
  // Taken before the read and handed to OpenCsv; every row carries the time taken after the read
  // instead.
  const std::string start = Now();
  double samples[pmclient::kTraceSamples];
  // Any sample the call leaves unwritten reaches the lines, CSV and JSON as kNoSample.
  std::fill(std::begin(samples), std::end(samples), kNoSample);
  const pmclient::Outcome read =
      library.Call([&] { return library.api().PmApi_GetPower3(0, o.at.port, o.at.freqMHz, samples); });
  if (!read.ok) return Fail(kUnitFailed, "trace on " + At(o.at) + " failed", read);
  const std::string time = Now();
  const LossField loss = LossAt(library, PathLossInUse(library), o.at.port, o.at.freqMHz);

  CsvFile csv;
  if (const int code = OpenCsv(library, o.csv, start, Columns(kTraceColumns, loss), &csv); code != kOk) return code;
  std::string rows;
  std::string error;
  // The plain rows are built for all samples whatever the output, since the choice is made after
  // the loop; a failed CSV write ends the command with kOutput and the rest are not written.
  for (int k = 0; k < pmclient::kTraceSamples; ++k) {
    char row[32];
    // The dBm is rounded to a whole number here, so -37.6 at sample 7 prints "7 -38"; the CSV and
    // JSON get the unrounded value.
    std::snprintf(row, sizeof row, "%d %.0f\n", k, samples[k]);
    rows += row;
    if (csv.IsOpen() &&
        !csv.WriteRow(CsvTraceRow(Reading{time, o.at.port, o.at.freqMHz, samples[k], std::nullopt, ""}, k, loss),
                      &error))
      return Fail(kOutput, error);
  }
  if (!csv.Close(&error)) return Fail(kOutput, error);
  // CSV on standard output replaces both the lines and the JSON object.
  if (csv.ToOutput()) return kOk;
  if (o.json) {
    Json trace{{"time", time},
               {"port", o.at.port},
               {"freq_mhz", o.at.freqMHz},
               {"dbm", std::vector<double>(std::begin(samples), std::end(samples))}};
    AddJsonLoss(loss, &trace);
    return EmitOrFail(JsonLine(trace));
  }
  return EmitOrFail(rows);
}

}  // namespace

Command AddTraceCommand(CLI::App& app, const GlobalOptions& /*global*/) {
  auto options = std::make_shared<TraceOptions>();
  CLI::App* trace = app.add_subcommand("trace", "The 60 samples of one trace, in dBm: SAMPLE DBM a line");
  AddPortAndFrequency(trace, false, &options->at);
  trace->add_option("--csv", options->csv,
                    "also write the samples to FILE as CSV (-: standard output, instead of the lines)");
  trace->add_flag("--json", options->json, "one JSON object (\"dbm\": the 60 samples) instead of lines");
  return MakeCommand(trace, Needs::kUnit, options, Trace);
}

}  // namespace pmctl
