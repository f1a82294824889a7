/*
 * The steps several pmctl commands share: registering --port and --freq, writing lines to pmctl's
 * output, opening a CSV file with its header, switching the unit's port, and acting on the path
 * loss options. Each step that can fail reports its failure through Fail and returns pmctl's exit
 * code, so a command returns it at once whenever it is not kOk.
 */
#include "command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "envelope.h"
#include "exit_codes.h"
#include "frequency_check.h"
#include "path_loss.h"

namespace pmctl {

void AddPortAndFrequency(CLI::App* command, bool textReading, PortAndFrequency* at) {
  command
      ->add_option("--port", at->port,
                   "RF port, " + std::to_string(pmclient::kFirstPort) + " to " + std::to_string(pmclient::kLastPort))
      ->required()
      ->check(CLI::Range(pmclient::kFirstPort, pmclient::kLastPort));
  // textReading picks both the windows the help names and the check FrequencyCheck applies.
  command
      ->add_option("--freq", at->freqMHz,
                   "centre frequency in MHz: " +
                       (textReading ? pmclient::PowerWindowsText() : pmclient::TraceWindowText()))
      ->required()
      ->check(FrequencyCheck(textReading));
}

std::string At(const PortAndFrequency& at) {
  return "port " + std::to_string(at.port) + " at " + std::to_string(at.freqMHz) + " MHz";
}

bool Emit(const std::string& line, bool* closed) {
  std::FILE* out = Output();
  std::fputs(line.c_str(), out);
  // Flushed at each line, so a reader sees every row as it is made and a failed write shows here
  // rather than at exit.
  if (std::fflush(out) == 0) return true;
  if (closed != nullptr) *closed = errno == EPIPE;
  return false;
}

int EmitOrFail(const std::string& text) {
  // errno is still the one the failed write in Emit left.
  return Emit(text) ? kOk : Fail(kOutput, std::string("standard output: ") + std::strerror(errno));
}

int OpenCsv(const Library& library, const std::string& path, const std::string& start, const std::string& columns,
            CsvFile* csv) {
  // No path given: no CSV file, and nothing fails.
  if (path.empty()) return kOk;
  std::string error;
  if (!csv->Open(path, Output(), &error)) return Fail(kOutput, error);
  const Model model = library.GetModel();
  // The header names the opened unit's serial number, model type and port count ahead of the
  // columns.
  if (!csv->WriteHeader(library.OpenedSerial(), model.type, model.ports, start, columns, &error))
    return Fail(kOutput, error);
  return kOk;
}

int SwitchPort(const Library& library, int port) {
  const pmclient::Outcome switched = library.Call([&] { return library.api().PmApi_SetPort(0, port, 0); });
  if (!switched.ok) return Fail(kUnitFailed, "port " + std::to_string(port) + " not switched", switched);
  return kOk;
}

int ApplyPathLossOptions(const Library& library, const GlobalOptions& global) {
  // Neither given: the table the library's own setting named, if any, stays.
  if (!global.noPathLoss && global.pathLoss.empty()) return kOk;
  // --no-path-loss leaves the file empty, which clears.
  const pmclient::Outcome set = pmclient::SetPathLossTable(library.api(), global.pathLoss);
  return set.ok ? kOk : Fail(kUnitFailed, "--path-loss " + global.pathLoss, set);
}

bool PathLossInUse(const Library& library) {
  return pmclient::PathLossTable(library.api()).state == pmclient::TableState::kInUse;
}

LossField LossAt(const Library& library, bool inUse, int port, int freqMHz) {
  LossField loss;
  loss.shown = inUse;
  double lossDb = 0.0;
  // A port or frequency the table cannot give leaves the field shown but without its db value.
  if (inUse && pmclient::PathLossAt(library.api(), port, freqMHz, &lossDb).ok) loss.db = lossDb;
  return loss;
}

}  // namespace pmctl
