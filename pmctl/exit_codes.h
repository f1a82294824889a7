// pmctl's exit codes; `pmctl --help` and the README list them.
#pragma once

namespace pmctl {

enum ExitCode : int {
  kOk = 0,
  kUsage = 1,       // the command line is wrong, or no access code was given
  kNoUnit = 2,      // libPmcore.so not loaded, or no usable unit (none, several, not opened, record refused)
  kUnitFailed = 3,  // the unit or the library refused or failed the operation
  kOutput = 4,      // an output file could not be written
};

extern const char kExitCodesHelp[];

}  // namespace pmctl
