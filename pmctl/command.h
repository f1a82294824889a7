// pmctl's commands, each in a file of its own and registered the same way: its Add function puts
// the subcommand and its options on the command line and returns a Command, which keeps the
// options they are read into and runs once the library has loaded. main.cpp only reads the
// command line and runs the command given. The steps several commands take are here too.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <memory>
#include <string>

#include "library.h"
#include "output.h"

namespace pmctl {

// The options in front of the command, which every command may read.
struct GlobalOptions {
  std::string library;
  std::string serial;
  std::string pathLoss;     // --path-loss: the table set once the library is loaded
  bool noPathLoss = false;  // --no-path-loss: no table, whatever the library's setting says
  bool verbose = false;
};

// What a command needs before it runs.
enum class Needs {
  kLibrary,  // the library loaded
  kUnit,     // and the unit it found, opened and accepted while it loaded
};

struct Command {
  CLI::App* cli = nullptr;
  Needs needs = Needs::kUnit;
  std::function<int(const Library&)> run;  // pmctl's exit code
};

// Registers a command: `run` gets the library and the options, which live as long as the command.
template <typename Options, typename Run>
Command MakeCommand(CLI::App* cli, Needs needs, std::shared_ptr<Options> options, Run run) {
  return {cli, needs, [options, run](const Library& library) { return run(library, *options); }};
}

using AddCommand = Command (*)(CLI::App& app, const GlobalOptions& global);

// Each in its own file, in the order of pmctl --help.
Command AddListCommand(CLI::App& app, const GlobalOptions& global);
Command AddInfoCommand(CLI::App& app, const GlobalOptions& global);
Command AddPowerCommand(CLI::App& app, const GlobalOptions& global);
Command AddTraceCommand(CLI::App& app, const GlobalOptions& global);
Command AddStatsCommand(CLI::App& app, const GlobalOptions& global);
Command AddPortCommand(CLI::App& app, const GlobalOptions& global);
Command AddScanCommand(CLI::App& app, const GlobalOptions& global);
Command AddCalibrateCommand(CLI::App& app, const GlobalOptions& global);
Command AddCounterCommand(CLI::App& app, const GlobalOptions& global);
Command AddServeCommand(CLI::App& app, const GlobalOptions& global);

// pmctl --version: pmctl's version, the header's it was built with, and the library's.
int Version(const GlobalOptions& global);

// ---- Steps several commands take ------------------------------------------------------------

// Where a reading is taken: the RF port and the centre frequency.
struct PortAndFrequency {
  int port = 0;
  int freqMHz = 0;
};

// The required --port and --freq of a reading: a text reading's frequency windows, or a trace's.
void AddPortAndFrequency(CLI::App* command, bool textReading, PortAndFrequency* at);
// "port P at F MHz", for failures.
std::string At(const PortAndFrequency& at);

// Writes a line on pmctl's standard output. False when it could not be written; a reader that
// has gone away (a closed pipe) sets *closed.
bool Emit(const std::string& line, bool* closed = nullptr);
// Emit, failing pmctl (kOutput) when the text could not be written.
int EmitOrFail(const std::string& text);

// Opens the CSV file `path` names (nothing when it is empty) and writes its header for the
// opened unit; pmctl's exit code.
int OpenCsv(const Library& library, const std::string& path, const std::string& start, const std::string& columns,
            CsvFile* csv);

// Switches the unit to `port`; pmctl's exit code, the failure reported.
int SwitchPort(const Library& library, int port);

// --path-loss and --no-path-loss, acted on once the library is loaded: the table set (a refusal
// ends pmctl with its reason) or cleared; pmctl's exit code.
int ApplyPathLossOptions(const Library& library, const GlobalOptions& global);
// Whether the library has a path loss table in use: rows then carry loss_db.
bool PathLossInUse(const Library& library);
// The loss_db of rows at port and frequency: shown while a table is in use, with the loss the
// library adds there (none when it cannot say: a reading there fails for its table too).
LossField LossAt(const Library& library, bool inUse, int port, int freqMHz);

}  // namespace pmctl
