#include "frame.h"

#include <cstring>
#include <exception>

#include "hid.h"
#include "pmapi.h"
#include "settings.h"

namespace pmcore {

// The unit objects are built before the load step runs (it has a later priority), each opening
// its unit log.
__attribute__((init_priority(101))) ControlUnit cuTable[kUnitSlots];
char infoTable[kInfoEntries][kInfoFields][kInfoFieldSize];
int32_t g_counter[kUnitSlots];
int32_t portCount;
double band24Offset;
double band5Offset;
int32_t boardNum;
int32_t cuNum;
int32_t list_counter;
char16_t listSN[kUnitSlots][kSerialUnits];
char16_t openSN[kUnitSlots][kSerialUnits];
char lastErrorText[kTextSize];
char scratchText[kTextSize];
char hostName[kTextSize];
char dllFolder[kTextSize];
FILE* libLog;
platform::RecursiveLock libLock;
bool init_flag;
bool units_open_flag;
bool unitLost;
bool lostInCall;
int32_t log_counter = 1;

namespace {
const char* const kBannerRule = "-----------------------------------------\n";
const char* const kBanner[] = {
    "-       KVT Power Controllor Unit       -\n",
    "-       Dll Ver. 6.2.0.1                -\n",
    "-       Built 2020/04/14 19:32          -\n",
};
const char* const kLibraryLogName = "Pmcore_KVT.log";

}  // namespace

void SetLastErrorText(const char* text) {
  std::snprintf(lastErrorText, sizeof lastErrorText, "%s", text != nullptr ? text : "");
}

void LibLog(const char* line, bool flush) {
  if (libLog == nullptr || line == nullptr) return;
  std::fputs(line, libLog);
  if (flush) std::fflush(libLog);
}

void RefuseArgument(const char* function) {
  char line[kTextSize];
  std::snprintf(line, sizeof line, "%s: invalid argument\n", function);
  LibLog(line);
  SetLastErrorText("Invalid argument");
}

void RefuseUnitIndex() {
  SetLastErrorText("cuSeq is invalid");
  LibLog("cuSeq is invalid\n");
}

void ControlUnit::WriteLog(const char* text) {
  if (text == nullptr) return;
  const size_t length = std::strlen(text);
  for (FILE* log : {unitLog, libLog}) {
    if (log == nullptr) continue;
    std::fwrite(text, 1, length, log);
    std::fwrite("\r\n", 1, 2, log);
    std::fflush(log);
  }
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

  const bool folderKnown = LibraryFolder(dllFolder, sizeof dllFolder);

  int errorCode = 0;
  if (!platform::HostName(hostName, sizeof hostName, &errorCode)) {
    std::snprintf(hostName, sizeof hostName, "null");
    std::printf("Error:%d\n", errorCode);
  }
  std::printf("Host: %s\n", hostName);
  std::fflush(stdout);

  libLock.Create();
  std::memset(infoTable, 0, sizeof infoTable);

  // A name that does not fit is never cut short into another file's name.
  char logName[2 * kTextSize];
  const int length = std::snprintf(logName, sizeof logName, "%s%c%s", dllFolder, platform::kPathSeparator,
                                   kLibraryLogName);
  // A library that cannot tell its folder keeps no library log rather than one in the caller's
  // current folder.
  if (folderKnown && length > 0 && static_cast<size_t>(length) < sizeof logName)
    libLog = OpenLibraryLog(logName, 3, 1000);

  PmApi_Init(nullptr, 0);
}

void UnloadStep() {
  PmApi_Close();
  if (libLog != nullptr) {
    std::fclose(libLog);
    libLog = nullptr;
  }
  hid_exit();
  hid::Unbind();
  libLock.Destroy();
}

// While the process ends, other DLLs (hidapi among them) may already be detached and the loader
// lock is held: nothing is called in or freed, and the system releases the unit's handle with the
// process. Only the logs are completed (fclose flushes) and closed. The library lock is not taken,
// since a thread the exit ended may still hold it.
void UnloadAtProcessExit() {
  LibLog("Unload at process exit\n");
  for (ControlUnit& unit : cuTable) {
    if (unit.unitLog == nullptr) continue;
    std::fclose(unit.unitLog);
    unit.unitLog = nullptr;
  }
  if (libLog != nullptr) {
    std::fclose(libLog);
    libLog = nullptr;
  }
}

}  // namespace pmcore

using namespace pmcore;

extern "C" {

PMAPI_EXPORT const char* PMAPI_CALL PmApi_GetLastError(void) { return lastErrorText; }

PMAPI_EXPORT void PMAPI_CALL PmApi_GetLastError2(char** out) {
  if (out == nullptr || *out == nullptr) return;
  std::memcpy(*out, lastErrorText, std::strlen(lastErrorText) + 1);
}

PMAPI_EXPORT void PMAPI_CALL MySleep(unsigned int ms) {
  const uint32_t start = platform::TickCount();
  do {
    platform::PumpOneMessage();
    platform::SleepMs(1);
  } while (static_cast<uint32_t>(platform::TickCount() - start) < ms);
}

}  // extern "C"
