// Library-wide state, the load and unload steps, the logs and the last-error text.
// Every table has a fixed size; other parts of the library reach the state through here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "units.h"

namespace pmcore {

// Everything the library holds while it is loaded, in one object: the library-wide tables and
// flags here, each unit's own data inside its ControlUnit. Every table has a fixed size.
struct LibraryState {
  int32_t log_counter = 1;  // numbers the unit logs; ahead of cuTable, whose units take it
  ControlUnit cuTable[kUnitSlots];
  // Derived from the record by Init; the unit parsed last sets them.
  int32_t portCount = 0;
  double band24Offset = 0;
  double band5Offset = 0;
  int32_t boardNum = 0;                            // units found by the last list operation
  int32_t cuNum = 0;                               // units opened: 0 or 1
  int32_t list_counter = 0;                        // cursor of PmApi_Get_Device
  char16_t listSN[kUnitSlots][kSerialUnits] = {};  // serial numbers of the last list operation
  // The serial number of the unit discovery opens, from the setting unitSerial at load; empty:
  // the one attached unit.
  std::string unitSerial;
  // PmApi_Init's latest result, the load's own included (0 before any).
  int32_t initResult = 0;
  char lastErrorText[kTextSize] = {};
  char hostName[kTextSize] = {};
  char dllFolder[kTextSize] = {};
  FILE* libLog = nullptr;
  RepeatFolder libLogRepeats;  // folds the lines of libLog that repeat
  platform::RecursiveLock libLock;
  bool init_flag = false;
  bool units_open_flag = false;
  // A unit that went away was released (LoseDevice): PmApi_Close still has work to do, and the
  // port its caller chose is selected again once the unit is found again.
  bool unitLost = false;
  // Set when the call in progress found its unit gone: that call fails ("Unit lost") rather than
  // looking for the unit again at once.
  bool lostInCall = false;

  // Back to the state of a load that found no unit, for tests and fuzzers: devices still open
  // are released, tables, flags and the last-error text cleared. The log files stay as they are.
  void Reset();
};

extern LibraryState lib;

// Copies text into lastErrorText (cut to fit).
void SetLastErrorText(const char* text);
// Writes a line that already ends in "\n" to the library log, if it is open.
void LibLog(const char* line, bool flush = true);
// Failures of bad arguments: a log line and the last-error text.
void RefuseArgument(const char* function);  // "Invalid argument"
void RefuseUnitIndex();                     // "cuSeq is invalid"

// What an export leaves behind when an exception reaches its guard: a line for the library log
// and the last-error text, either of them none (null).
struct FaultTexts {
  const char* logLine;
  const char* errorText;
};
// The texts of an export that has none of its own.
inline constexpr FaultTexts kExceptionTexts{"Exception\n", "Exception"};

// The one guard of the C boundary, through which every export does its work. A unit index
// outside the table and a missing pointer are refused, and an exception, which must not reach a
// caller, becomes a failure with the export's fault texts ("Exception" unless it names others).
class Export {
 public:
  explicit Export(const char* function, FaultTexts fault = kExceptionTexts) : function_(function), fault_(fault) {}
  // True for an index of the unit table; otherwise refused ("cuSeq is invalid").
  bool Unit(int cuSeq) const;
  // True when no pointer is null; otherwise refused ("Invalid argument").
  template <typename... Pointers>
  bool Given(const Pointers*... pointers) const {
    if (((pointers != nullptr) && ...)) return true;
    RefuseArgument(function_);
    return false;
  }
  // body, for an export without a result.
  template <typename Body>
  void Run(Body&& body) const noexcept {
    try {
      body();
    } catch (...) {
      Failed();
    }
  }
  // body's result, or failure when it throws.
  template <typename Result, typename Body>
  Result Run(Result failure, Body&& body) const noexcept {
    try {
      return body();
    } catch (...) {
      Failed();
      return failure;
    }
  }

 private:
  void Failed() const noexcept;
  const char* function_;
  FaultTexts fault_;
};

// Holds the library lock for a scope; it is left on every way out.
class LockHold {
 public:
  LockHold() { lib.libLock.Enter(); }
  ~LockHold() { lib.libLock.Leave(); }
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
// Completes and closes every log, the library's and each unit's: the last step of an unload.
void CloseLogs();

// Opens the library log (mode "w+"): tries times, waiting waitMs after each failed try.
// Returns the stream or null.
FILE* OpenLibraryLog(const char* name, int tries, uint32_t waitMs);

}  // namespace pmcore
