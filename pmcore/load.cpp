#include "load.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diagnostics.h"
#include "hid.h"
#include "library.h"
#include "path_loss_in_use.h"
#include "pmapi.h"
#include "settings.h"
#include "state.h"

namespace pmcore {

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
// A library log that another process still holds is tried again for a while.
constexpr int kLogOpenTries = 3;
constexpr uint32_t kLogOpenWaitMs = 1000;

}  // namespace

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
    diagnostics.libLog = OpenLibraryLog(logName, kLogOpenTries, kLogOpenWaitMs);

  lib.unitSerial = GetSettings().unitSerial;
  SetPathLossAtLoad(GetSettings().pathLossFile);
  InitLibrary(nullptr, 0);
}

void UnloadStep() {
  CloseLibrary();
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
