// pmctl: the KVT power controller unit from the command line, through libPmcore.so.
//
//   pmctl [--serial SN] [--path-loss FILE | --no-path-loss]
//         list | info | power | trace | stats | port P | scan | calibrate | counter [--set N] | serve
//
// The library is bound at run time (library.h says why and how its printing is kept off
// standard output). Loading it runs its discovery, which opens the attached unit (the one whose
// serial number --serial names, when given); every command but list needs that to have worked.
// Failures go to standard error as "pmctl: ", what failed and why in the user's words, with the
// library's last-error text in brackets, and end with one of the exit codes of exit_codes.h.
//
// This file only reads the command line and runs the command given; each command lives in a
// file of its own (command.h).
#include <CLI/CLI.hpp>
#include <cstdlib>
#include <string>
#include <vector>

#include "command.h"
#include "exit_codes.h"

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
    "     row written, the failed ones as error rows); a path loss table refused\n"
    "     (--path-loss); a calibration stopped before its end (no table written)\n"
    "  4  an output file could not be written\n"
    "Failures are reported on standard error as \"pmctl: \", what failed and why, with the\n"
    "library's last-error text in brackets, then what the library printed during the\n"
    "failed step. Nothing else goes to standard error unless -v. Time stamps are UTC: 2025-01-31T12:00:00.250Z.";

// The commands in the order pmctl --help lists them.
constexpr AddCommand kCommands[] = {AddListCommand,    AddInfoCommand, AddPowerCommand, AddTraceCommand,
                                    AddStatsCommand,   AddPortCommand, AddScanCommand,  AddCalibrateCommand,
                                    AddCounterCommand, AddServeCommand};

}  // namespace pmctl

int main(int argc, char** argv) {
  using namespace pmctl;
  GlobalOptions global;

  CLI::App app{"Drives the KVT power controller unit (USB HID 0xBCCE:0xB6E0) through libPmcore.so."};
  app.name("pmctl");
  app.footer(kExitCodesHelp);
  app.require_subcommand(0, 1);  // one, unless --version
  app.fallthrough();
  app.add_option("--library", global.library,
                 "libPmcore.so to load, or its folder (default: the one beside pmctl, else found by file name)")
      ->envname("PMCORE_LIBRARY");
  app.add_option("--serial", global.serial,
                 "the unit to use, by its serial number (pmctl list), when several are attached; sets "
                 "PMCORE_UNIT_SERIAL for the library")
      ->envname("PMCORE_UNIT_SERIAL");
  CLI::Option* pathLoss =
      app.add_option("--path-loss", global.pathLoss,
                     "the path loss table (CSV) to correct every reading with, in place of the library's setting")
          ->type_name("FILE");
  app.add_flag("--no-path-loss", global.noPathLoss, "no path loss correction, whatever the library's setting")
      ->excludes(pathLoss);
  app.add_flag("-v,--verbose", global.verbose,
               "show what the library prints (on standard error); info: the raw record");
  CLI::Option* version = app.add_flag("--version", "pmctl's version and the library's");
  std::vector<Command> commands;
  for (const AddCommand add : kCommands) commands.push_back(add(app, global));

  try {
    app.parse(argc, argv);
    if (version->count() == 0 && app.get_subcommands().empty()) throw CLI::RequiredError("A subcommand");
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kOk : kUsage;
  }
  // The library reads its settings once, while it loads: the choice goes in before.
  if (!global.serial.empty()) setenv("PMCORE_UNIT_SERIAL", global.serial.c_str(), 1);

  TakeStandardOutput();
  if (version->count() > 0) return Version(global);
  Library library(global.serial);
  std::string error;
  if (!library.Load(global.library, global.verbose, &error)) return Fail(kNoUnit, error);
  if (const int code = ApplyPathLossOptions(library, global); code != kOk) return code;
  for (const Command& command : commands) {
    if (!command.cli->parsed()) continue;
    std::string why;
    if (command.needs == Needs::kUnit && !library.UnitReady(&why)) return FailUnusable(why, library.LoadOutcome());
    return command.run(library);
  }
  return kUsage;
}
