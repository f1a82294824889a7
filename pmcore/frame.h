// Library-wide state, the load and unload steps, the logs and the last-error text.
// Every table has a fixed size; other parts of the library reach the state through here.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"
#include "units.h"

namespace pmcore {

constexpr int kUnitSlots = 16;
constexpr int kInfoEntries = 32;
constexpr int kInfoFields = 10;
constexpr int kInfoFieldSize = 16;
constexpr int kSerialUnits = 13;  // UTF-16 code units of one serial-number entry
constexpr int kTextSize = 256;

extern ControlUnit cuTable[kUnitSlots];
extern char infoTable[kInfoEntries][kInfoFields][kInfoFieldSize];
extern int32_t g_counter[kUnitSlots];
extern int32_t portCount;
extern double band24Offset;
extern double band5Offset;
extern int32_t boardNum;
extern int32_t cuNum;
extern int32_t list_counter;
extern char16_t listSN[kUnitSlots][kSerialUnits];
extern char16_t openSN[kUnitSlots][kSerialUnits];
extern char lastErrorText[kTextSize];
extern char scratchText[kTextSize];
extern char hostName[kTextSize];
extern char dllFolder[kTextSize];
extern FILE* libLog;
extern RepeatFolder libLogRepeats;  // folds the lines of libLog that repeat
extern platform::RecursiveLock libLock;
extern bool init_flag;
extern bool units_open_flag;
// A unit that went away was released (LoseDevice): PmApi_Close still has work to do, and the
// port its caller chose is selected again once the unit is found again.
extern bool unitLost;
// Set when the call in progress found its unit gone: that call fails ("Unit lost") rather than
// looking for the unit again at once.
extern bool lostInCall;
extern int32_t log_counter;

// Copies text into lastErrorText (cut to fit).
void SetLastErrorText(const char* text);
// Writes a line that already ends in "\n" to the library log, if it is open.
void LibLog(const char* line, bool flush = true);
// Failures of bad arguments: a log line and the last-error text.
void RefuseArgument(const char* function);  // "Invalid argument"
void RefuseUnitIndex();                      // "cuSeq is invalid"

// Holds the library lock for a scope; it is left on every way out.
class LockHold {
 public:
  LockHold() { libLock.Enter(); }
  ~LockHold() { libLock.Leave(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
};

// Run by the platform when the library is attached to and detached from a process.
void LoadStep();
void UnloadStep();
// The unload step of a process that is ending with the library loaded (Windows): closes the logs
// only, leaving hidapi alone.
void UnloadAtProcessExit();

// Completes the library log (the repeats it still holds) and closes it.
void CloseLibraryLog();

// Opens the library log (mode "w+"): tries times, waiting waitMs after each failed try.
// Returns the stream or null.
FILE* OpenLibraryLog(const char* name, int tries, uint32_t waitMs);

}  // namespace pmcore
