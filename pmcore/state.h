// Library-wide state: the 16 units, what the last list operation and Init found, the flags of
// an initialised library, and its lock. Every table has a fixed size.
#pragma once

#include <cstdint>
#include <string>

#include "path_loss_table.h"
#include "platform/platform.h"
#include "sizes.h"
#include "unit_link.h"

namespace pmcore {

// The path loss table set, if any. A refused one stays set with its refusal, so that readings fail
// with it rather than go uncorrected; file is the name as it was given.
struct PathLossSetting {
  enum Status { kNone = 0, kInUse = 1, kRefused = 2 };  // as PmApi_GetPathLossFile tells them
  Status status = kNone;
  std::string file;
  std::string refusal;
  PathLossTable table;
};

// Everything the library holds while it is loaded, in one object, but for what the library tells
// about itself (diagnostics.h): the library-wide tables and flags here, each unit's own data
// inside its ControlUnit. Every table has a fixed size.
struct LibraryState {
  LibraryState();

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
  // Init's latest result, the load's own included (0 before any).
  int32_t initResult = 0;
  PathLossSetting pathLoss;  // replaced whole, under the lock
  char hostName[kTextSize] = {};
  char dllFolder[kTextSize] = {};
  platform::RecursiveLock libLock;
  bool init_flag = false;
  bool units_open_flag = false;
  // A unit that went away was released: Close still has work to do, and the port its caller
  // chose is selected again once the unit is found again.
  bool unitLost = false;
  // Set when the call in progress found its unit gone: that call fails ("Unit lost") rather than
  // looking for the unit again at once.
  bool lostInCall = false;

  // Back to the state of a load that found no unit, for tests and fuzzers: devices still open
  // are released, tables, flags and the last-error text cleared. The log files stay as they are.
  void Reset();
  // Reacts to a unit whose link went away since last asked: the library counts as not
  // initialised, so that the next call that initialises finds the unit again, and the call in
  // progress fails. Every reading of the flags above comes after it.
  void NoticeLostLinks();
};

extern LibraryState lib;

// Holds the library lock for a scope; it is left on every way out.
class LockHold {
 public:
  LockHold() { lib.libLock.Enter(); }
  ~LockHold() { lib.libLock.Leave(); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;
};

// Marks the start of a caller's call into an export that initialises on demand.
void BeginCall();

// Completes and closes every log, the library's and each unit's: the last step of an unload.
void CloseLogs();

}  // namespace pmcore
