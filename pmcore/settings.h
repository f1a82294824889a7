// The library's settings: built-in defaults, then Pmcore.ini beside the library (section
// [Pmcore], key=value), then environment variables, which win. Read once, on first use.
#pragma once

#include <string>

namespace pmcore {

struct Settings {
  int factoryWriteModeValue = 493027;    // PMCORE_FACTORY_WRITE_MODE
  int diagnosticModeValue = 57264913;    // PMCORE_DIAGNOSTIC_MODE
  std::string counterAccessCode = "kqvm_7305";  // PMCORE_COUNTER_ACCESS_CODE; never logged or printed
  std::string unitLogFolder;             // PMCORE_UNIT_LOG_DIR; folder of pm1.log .. pm16.log
  std::string hidapiLibrary;             // PMCORE_HIDAPI; the hidapi shared library to bind
};

const Settings& GetSettings();

// Reads key=value lines of section [Pmcore] from iniText into settings. Unknown keys and values
// that do not parse are ignored. Keys are matched without regard to case.
void ApplyIniText(const std::string& iniText, Settings& settings);
// Applies the PMCORE_* environment variables.
void ApplyEnvironment(Settings& settings);

}  // namespace pmcore
