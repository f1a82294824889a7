#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "settings.h"

namespace {

using pmcore::Settings;

TEST(Settings, DefaultsAreTheUnitsValues) {
  const Settings s;
  EXPECT_EQ(s.factoryWriteModeValue, 493027);
  EXPECT_EQ(s.diagnosticModeValue, 57264913);
  EXPECT_EQ(s.counterAccessCode, "kqvm_7305");
}

TEST(Settings, IniFileSectionIsRead) {
  struct {
    const char* ini;
    int factory;
    int diagnostic;
    const char* code;
    const char* hidapi;
  } const cases[] = {
      {"[Pmcore]\nfactoryWriteModeValue=1\ndiagnosticModeValue = -2\ncounterAccessCode=abc\nhidapiLibrary=x.so\n", 1,
       -2, "abc", "x.so"},
      {"[pmcore]\r\nFACTORYWRITEMODEVALUE=7\r\n", 7, 57264913, "kqvm_7305", ""},
      {"[Other]\nfactoryWriteModeValue=1\n[Pmcore]\nhidapiLibrary=libhidapi-libusb.so.0\n", 493027, 57264913,
       "kqvm_7305", "libhidapi-libusb.so.0"},
      {"; comment\nfactoryWriteModeValue=1\n", 493027, 57264913, "kqvm_7305", ""},  // outside the section
      {"[Pmcore]\nfactoryWriteModeValue=12x\ndiagnosticModeValue=99999999999\ncounterAccessCode=\n", 493027, 57264913,
       "kqvm_7305", ""},  // values that do not parse keep the defaults
      {"[Pmcore]\nno equals sign\nunknownKey=5\n", 493027, 57264913, "kqvm_7305", ""},
  };
  for (const auto& c : cases) {
    Settings s;
    pmcore::ApplyIniText(c.ini, s);
    EXPECT_EQ(s.factoryWriteModeValue, c.factory) << c.ini;
    EXPECT_EQ(s.diagnosticModeValue, c.diagnostic) << c.ini;
    EXPECT_EQ(s.counterAccessCode, c.code) << c.ini;
    EXPECT_EQ(s.hidapiLibrary, c.hidapi) << c.ini;
  }
}

TEST(Settings, EnvironmentWinsOverTheFile) {
  Settings s;
  pmcore::ApplyIniText("[Pmcore]\nfactoryWriteModeValue=1\nunitLogFolder=/from/file\n", s);
  const char* folder = std::getenv("PMCORE_UNIT_LOG_DIR");
  const std::string savedFolder = folder != nullptr ? folder : "";
  setenv("PMCORE_FACTORY_WRITE_MODE", "42", 1);
  setenv("PMCORE_UNIT_LOG_DIR", "/from/env", 1);
  setenv("PMCORE_HIDAPI", "stand-in.so", 1);
  pmcore::ApplyEnvironment(s);
  unsetenv("PMCORE_FACTORY_WRITE_MODE");
  unsetenv("PMCORE_HIDAPI");
  if (folder != nullptr) setenv("PMCORE_UNIT_LOG_DIR", savedFolder.c_str(), 1);
  else unsetenv("PMCORE_UNIT_LOG_DIR");
  EXPECT_EQ(s.factoryWriteModeValue, 42);
  EXPECT_EQ(s.unitLogFolder, "/from/env");
  EXPECT_EQ(s.hidapiLibrary, "stand-in.so");
}

// unitSerial is taken as written, and an empty value is a choice too: none, whatever the file
// said; the environment wins as for every key.
TEST(Settings, UnitSerialFromTheFileAndTheEnvironment) {
  const struct {
    const char* ini;
    const char* variable;  // PMCORE_UNIT_SERIAL, unset when null
    const char* serial;
  } cases[] = {
      {"[Pmcore]\nunitSerial = SIM000000002 \n", nullptr, "SIM000000002"},
      {"[Pmcore]\nunitSerial=SIM000000002\n", "BENCH 7", "BENCH 7"},
      {"[Pmcore]\nunitSerial=SIM000000002\n", "", ""},
      {"[Pmcore]\nunitSerial=\n", nullptr, ""},
      {"", nullptr, ""},
  };
  for (const auto& c : cases) {
    Settings s;
    pmcore::ApplyIniText(c.ini, s);
    if (c.variable != nullptr) setenv("PMCORE_UNIT_SERIAL", c.variable, 1);
    pmcore::ApplyEnvironment(s);
    unsetenv("PMCORE_UNIT_SERIAL");
    EXPECT_EQ(s.unitSerial, c.serial) << c.ini;
  }
}

}  // namespace

namespace {

// The library's folder is cut from its own path at the last separator. A path that names no
// folder gives none at all: the library then reads and writes nothing beside itself, rather than
// in the caller's current folder.
TEST(LibraryFolder, IsThePathUpToItsLastSeparatorOrNothing) {
  const std::string sep(1, pmcore::platform::kPathSeparator);
  const std::string longFolder = sep + std::string(300, 'd');
  const struct {
    std::string path;
    size_t room;
    std::optional<std::string> folder;
  } cases[] = {
      {sep + "opt" + sep + "bench" + sep + "libPmcore.so", 64, sep + "opt" + sep + "bench"},
      {sep + "libPmcore.so", 64, ""},
      {"libPmcore.so", 64, std::nullopt},
      {"", 64, std::nullopt},
      {longFolder + sep + "lib", 256, std::nullopt},  // a folder that does not fit is no folder
      {longFolder + sep + "lib", 512, longFolder},
  };
  for (const auto& c : cases) {
    char out[512] = "untouched";
    EXPECT_EQ(pmcore::FolderOf(c.path.c_str(), out, c.room), c.folder.has_value()) << c.path;
    if (c.folder) {
      EXPECT_EQ(std::string(out), *c.folder) << c.path;
    }
  }
  char out[8];
  EXPECT_FALSE(pmcore::FolderOf(nullptr, out, sizeof out));
}

}  // namespace
