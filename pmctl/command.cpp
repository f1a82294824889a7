#include "command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "envelope.h"
#include "exit_codes.h"
#include "frequency_check.h"

namespace pmctl {

void AddPortAndFrequency(CLI::App* command, bool textReading, PortAndFrequency* at) {
  command
      ->add_option("--port", at->port,
                   "RF port, " + std::to_string(pmclient::kFirstPort) + " to " + std::to_string(pmclient::kLastPort))
      ->required()
      ->check(CLI::Range(pmclient::kFirstPort, pmclient::kLastPort));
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
  if (std::fflush(out) == 0) return true;
  if (closed != nullptr) *closed = errno == EPIPE;
  return false;
}

int EmitOrFail(const std::string& text) {
  return Emit(text) ? kOk : Fail(kOutput, std::string("standard output: ") + std::strerror(errno));
}

int OpenCsv(const Library& library, const std::string& path, const std::string& start, const char* columns,
            CsvFile* csv) {
  if (path.empty()) return kOk;
  std::string error;
  if (!csv->Open(path, Output(), &error)) return Fail(kOutput, error);
  const Model model = library.GetModel();
  if (!csv->WriteHeader(library.OpenedSerial(), model.type, model.ports, start, columns, &error))
    return Fail(kOutput, error);
  return kOk;
}

int SwitchPort(const Library& library, int port) {
  const pmclient::Outcome switched = library.Call([&] { return library.api().PmApi_SetPort(0, port, 0); });
  if (!switched.ok) return Fail(kUnitFailed, "port " + std::to_string(port) + " not switched", switched);
  return kOk;
}

}  // namespace pmctl
