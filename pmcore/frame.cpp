#include "frame.h"

#include <cstring>
#include <exception>

#include "hid.h"
#include "pmapi.h"
#include "settings.h"

namespace pmcore {

// Built before the load step runs (it has a later priority), each unit opening its unit log.
__attribute__((init_priority(101))) LibraryState lib;

void LibraryState::Reset() {
  for (ControlUnit& unit : cuTable) unit.Reset();
  portCount = 0;
  band24Offset = band5Offset = 0;
  boardNum = cuNum = list_counter = 0;
  std::memset(listSN, 0, sizeof listSN);
  unitSerial.clear();
  initResult = 0;
  std::memset(lastErrorText, 0, sizeof lastErrorText);
  init_flag = units_open_flag = unitLost = lostInCall = false;
  libLogRepeats.Reset();
}

namespace {
const char* const kBannerRule = "-----------------------------------------\n";
constexpr char kVersionLine[] = "-       Dll Ver. " PMCORE_VERSION_STRING "                -\n";
static_assert(sizeof kVersionLine == 43, "a banner line is 41 characters and its line end");
const char* const kBanner[] = {
    "-       KVT Power Controllor Unit       -\n",
    kVersionLine,
    "-       Built 2020/04/14 19:32          -\n",
};
const char* const kLibraryLogName = "Pmcore_KVT.log";

}  // namespace

void SetLastErrorText(const char* text) {
  std::snprintf(lib.lastErrorText, sizeof lib.lastErrorText, "%s", text != nullptr ? text : "");
}

void LibLog(const char* line, bool flush) {
  if (lib.libLog == nullptr || line == nullptr) return;
  lib.libLogRepeats.Write(lib.libLog, line, std::strlen(line), flush, platform::TickCount());
}

void RefuseArgument(const char* function) {
  char line[kTextSize];
  std::snprintf(line, sizeof line, "%s: invalid argument\n", function);
  LibLog(line);
  SetLastErrorText("Invalid argument");
}

bool Export::Unit(int cuSeq) const {
  if (InUnitTable(cuSeq)) return true;
  RefuseUnitIndex();
  return false;
}

void Export::Failed() const noexcept {
  if (fault_.logLine != nullptr) LibLog(fault_.logLine);
  if (fault_.errorText != nullptr) SetLastErrorText(fault_.errorText);
}

void RefuseUnitIndex() {
  SetLastErrorText("cuSeq is invalid");
  LibLog("cuSeq is invalid\n");
}

void CloseLibraryLog() {
  if (lib.libLog == nullptr) return;
  lib.libLogRepeats.Finish(lib.libLog);
  std::fclose(lib.libLog);
  lib.libLog = nullptr;
  lib.libLogRepeats.Reset();
}

FILE* OpenLibraryLog(const char* name, int tries, uint32_t waitMs) {
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (FILE* log = std::fopen(name, "w+")) return log;
    platform::SleepMs(waitMs);
  }
  return nullptr;
}

void LoadStep() {
  std::fputs(kBannerRule, stdout);
  for (const char* line : kBanner) std::fputs(line, stdout);
  std::fputs(kBannerRule, stdout);

  const bool folderKnown = LibraryFolder(lib.dllFolder, sizeof lib.dllFolder);

  int errorCode = 0;
  if (!platform::HostName(lib.hostName, sizeof lib.hostName, &errorCode)) {
    std::snprintf(lib.hostName, sizeof lib.hostName, "null");
    std::printf("Error:%d\n", errorCode);
  }
  std::printf("Host: %s\n", lib.hostName);
  std::fflush(stdout);

  lib.libLock.Create();
  for (ControlUnit& unit : lib.cuTable) std::memset(unit.info, 0, sizeof unit.info);

  // A name that does not fit is never cut short into another file's name.
  char logName[2 * kTextSize];
  const int length =
      std::snprintf(logName, sizeof logName, "%s%c%s", lib.dllFolder, platform::kPathSeparator, kLibraryLogName);
  // A library that cannot tell its folder keeps no library log rather than one in the caller's
  // current folder.
  if (folderKnown && length > 0 && static_cast<size_t>(length) < sizeof logName)
    lib.libLog = OpenLibraryLog(logName, 3, 1000);

  lib.unitSerial = GetSettings().unitSerial;
  PmApi_Init(nullptr, 0);
}

// Every log writes what its folder still holds (a count, a repetition cut short) and is closed:
// a unit's log too when its unit never opened, was lost, or sits in a slot that is never opened,
// since no close of the unit will come to finish it.
void CloseLogs() {
  for (ControlUnit& unit : lib.cuTable) unit.CloseLog();
  CloseLibraryLog();
}

void UnloadStep() {
  PmApi_Close();
  CloseLogs();
  hid_exit();
  hid::Unbind();
  lib.libLock.Destroy();
}

// While the process ends, other DLLs (hidapi among them) may already be detached and the loader
// lock is held: nothing is called in or freed, and the system releases the unit's handle with the
// process. Only the logs are completed (fclose flushes) and closed. The library lock is not taken,
// since a thread the exit ended may still hold it.
void UnloadAtProcessExit() {
  LibLog("Unload at process exit\n");
  CloseLogs();
}

}  // namespace pmcore

using namespace pmcore;

extern "C" {

PMAPI_EXPORT void PMAPI_CALL PmApi_ClearLastError(void) { SetLastErrorText(""); }

PMAPI_EXPORT const char* PMAPI_CALL PmApi_GetLastError(void) { return lib.lastErrorText; }

PMAPI_EXPORT void PMAPI_CALL PmApi_GetLastError2(char** out) {
  if (out == nullptr || *out == nullptr) return;
  std::memcpy(*out, lib.lastErrorText, std::strlen(lib.lastErrorText) + 1);
}

PMAPI_EXPORT void PMAPI_CALL MySleep(unsigned int ms) {
  const uint32_t start = platform::TickCount();
  do {
    platform::PumpOneMessage();
    platform::SleepMs(1);
  } while (static_cast<uint32_t>(platform::TickCount() - start) < ms);
}

}  // extern "C"
