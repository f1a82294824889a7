/*
 * Builds the library's one Settings object on first use: built-in defaults and a platform log
 * folder, then the [Pmcore] section of Pmcore.ini beside the library file, then PMCORE_*
 * variables. The ini and the environment both go through Apply, so each key parses the same way
 * from either source. A relative path loss name from the ini is joined to the library's folder
 * before the environment is applied, so an environment name stays as given.
 */
#include "settings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/platform.h"

namespace pmcore {

namespace {

std::string Trim(const std::string& text) {
  const char* space = " \t\r\n";
  const size_t first = text.find_first_not_of(space);
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Parses the whole text in base 10 or nothing: "12x" stops with end at 'x', "" and overflow fail
// too, and on failure *value is left as it was, so the earlier setting holds.
bool ParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  // The range check matters where long is wider than int: "3000000000" parses as a long but is
  // refused here.
  if (errno != 0 || end == text.c_str() || *end != '\0' || parsed < INT_MIN || parsed > INT_MAX) return false;
  *value = static_cast<int>(parsed);
  return true;
}

// The key must already be lower case. Empty values are skipped for the code, folder and library
// keys, but unitserial and pathlossfile take them so that a choice can be cleared.
void Apply(const std::string& key, const std::string& value, Settings& settings) {
  if (key == "factorywritemodevalue") {
    ParseInt(value, &settings.factoryWriteModeValue);
  } else if (key == "diagnosticmodevalue") {
    ParseInt(value, &settings.diagnosticModeValue);
  } else if (key == "counteraccesscode") {
    if (!value.empty()) settings.counterAccessCode = value;
  } else if (key == "unitlogfolder") {
    if (!value.empty()) settings.unitLogFolder = value;
  } else if (key == "hidapilibrary") {
    if (!value.empty()) settings.hidapiLibrary = value;
  } else if (key == "unitserial") {
    settings.unitSerial = value;
  } else if (key == "pathlossfile") {
    settings.pathLossFile = value;
  }
}

std::string DefaultUnitLogFolder() {
#ifdef _WIN32
  return "C:\\Windows";
#else
  // XDG_STATE_HOME counts only when it is absolute; a relative one falls through to HOME.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    return std::string(state) + "/pmcore";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
    return std::string(home) + "/.local/state/pmcore";
  return "/tmp/pmcore";
#endif
}

bool IsAbsolutePath(const std::string& path) {
#ifdef _WIN32
  // "C:\x", "C:/x" and "\x" count as absolute; the drive-relative "C:x" does not.
  const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
                     (path[2] == '\\' || path[2] == '/');
  return drive || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
#else
  return !path.empty() && path[0] == '/';
#endif
}

std::string InFolder(const std::string& folder, const std::string& name) {
  return folder + platform::kPathSeparator + name;
}

Settings Load() {
  Settings settings;
  settings.unitLogFolder = DefaultUnitLogFolder();
  char folder[4096];
  std::string folderName;
  std::ostringstream iniText;
  // With no known library folder, no ini is read and folderName stays empty, so a relative path
  // loss name is not joined to any folder.
  if (LibraryFolder(folder, sizeof folder)) {
    folderName = folder;
    if (std::ifstream ini(InFolder(folderName, "Pmcore.ini")); ini) iniText << ini.rdbuf();
  }
  ApplySources(iniText.str(), folderName, settings);
  platform::MakeFolders(settings.unitLogFolder.c_str());
  return settings;
}

}  // namespace

void ApplyIniText(const std::string& iniText, Settings& settings) {
  std::istringstream lines(iniText);
  std::string line;
  bool inSection = false;
  while (std::getline(lines, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // The whole line is trimmed first, so "[PMCORE]  " opens the section but "[ Pmcore ]" does
      // not; lines before any header are skipped.
      inSection = Lower(line) == "[pmcore]";
      continue;
    }
    // Only the first '=' splits: "counteraccesscode=a=b" gives the value "a=b".
    const size_t equals = line.find('=');
    if (!inSection || equals == std::string::npos) continue;
    Apply(Lower(Trim(line.substr(0, equals))), Trim(line.substr(equals + 1)), settings);
  }
}

void ApplyEnvironment(Settings& settings) {
  static const struct {
    const char* variable;
    const char* key;
  } kVariables[] = {
      {"PMCORE_FACTORY_WRITE_MODE", "factorywritemodevalue"},
      {"PMCORE_DIAGNOSTIC_MODE", "diagnosticmodevalue"},
      {"PMCORE_COUNTER_ACCESS_CODE", "counteraccesscode"},
      {"PMCORE_UNIT_LOG_DIR", "unitlogfolder"},
      {"PMCORE_HIDAPI", "hidapilibrary"},
      {"PMCORE_UNIT_SERIAL", "unitserial"},
      {"PMCORE_PATH_LOSS_FILE", "pathlossfile"},
  };
  for (const auto& entry : kVariables) {
    // An unset variable changes nothing; a set but empty one still reaches Apply.
    if (const char* value = std::getenv(entry.variable)) Apply(entry.key, value, settings);
  }
}

void ApplySources(const std::string& iniText, const std::string& folder, Settings& settings) {
  ApplyIniText(iniText, settings);
  // This must run before ApplyEnvironment, or an environment path would be joined to the folder
  // too.
  if (!settings.pathLossFile.empty() && !IsAbsolutePath(settings.pathLossFile) && !folder.empty())
    settings.pathLossFile = InFolder(folder, settings.pathLossFile);
  ApplyEnvironment(settings);
}

bool FolderOf(const char* path, char* out, size_t size) {
  // Only the last separator counts: "/opt/lib/pm.so" gives "/opt/lib", "/pm.so" gives "".
  const char* cut = path != nullptr ? std::strrchr(path, platform::kPathSeparator) : nullptr;
  if (cut == nullptr || out == nullptr) return false;
  const size_t length = static_cast<size_t>(cut - path);
  // The terminator needs a byte of its own, so a length equal to size is refused.
  if (length >= size) return false;
  std::memcpy(out, path, length);
  out[length] = '\0';
  return true;
}

bool LibraryFolder(char* out, size_t size) {
  char path[4096];
  return platform::ModulePath(path, sizeof path) && FolderOf(path, out, size);
}

const Settings& GetSettings() {
  // A function-local static: Load runs on the first call only, and later calls share its result.
  static const Settings settings = Load();
  return settings;
}

}  // namespace pmcore
