// The library's settings: built-in defaults, then Pmcore.ini beside the library (section
// [Pmcore], key=value), then environment variables, which win. Read once, on first use.
#pragma once

#include <cstddef>
#include <string>

namespace pmcore {

struct Settings {
  int factoryWriteModeValue = 493027;           // PMCORE_FACTORY_WRITE_MODE
  int diagnosticModeValue = 57264913;           // PMCORE_DIAGNOSTIC_MODE
  std::string counterAccessCode = "kqvm_7305";  // PMCORE_COUNTER_ACCESS_CODE; never logged or printed
  std::string unitLogFolder;                    // PMCORE_UNIT_LOG_DIR; folder of pm1.log .. pm16.log
  std::string hidapiLibrary;                    // PMCORE_HIDAPI; the hidapi shared library to bind
                                                // ("": the library's own, then the system's)
  // PMCORE_UNIT_SERIAL; the serial number of the unit to open when several are attached ("": the
  // one attached unit). Unlike the other keys an empty value counts: it clears a choice made in
  // Pmcore.ini, so that one process can go back to "the one unit".
  std::string unitSerial;
  // PMCORE_PATH_LOSS_FILE; the path loss table set when the library loads ("": none). Pmcore.ini's
  // relative name is taken from the library's folder, the environment's as given; an empty
  // variable, as for unitSerial, clears the file's choice.
  std::string pathLossFile;
};

const Settings& GetSettings();

// The folder part of a file's path, without the trailing separator, into out. False when the
// path names no folder or the folder does not fit.
bool FolderOf(const char* path, char* out, size_t size);
// The folder that holds the library file. False when the library cannot tell: then nothing is
// looked for or written beside it (never in the caller's current folder instead).
bool LibraryFolder(char* out, size_t size);

// Reads key=value lines of section [Pmcore] from iniText into settings. Unknown keys and values
// that do not parse are ignored. Keys are matched without regard to case.
void ApplyIniText(const std::string& iniText, Settings& settings);
// Applies the PMCORE_* environment variables.
void ApplyEnvironment(Settings& settings);
// Pmcore.ini's text, found in folder ("": none known), then the environment: what the library
// reads at its load.
void ApplySources(const std::string& iniText, const std::string& folder, Settings& settings);

}  // namespace pmcore
