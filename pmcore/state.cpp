#include "state.h"

#include <cstring>

#include "diagnostics.h"

namespace pmcore {

// Built before the load step runs (it has a later priority), each unit opening its unit log.
__attribute__((init_priority(101))) LibraryState lib;

LibraryState::LibraryState() {
  for (int slot = 0; slot < kUnitSlots; ++slot) cuTable[slot].TakeSlot(slot);
}

void LibraryState::Reset() {
  for (ControlUnit& unit : cuTable) unit.Reset();
  portCount = 0;
  band24Offset = band5Offset = 0;
  boardNum = cuNum = list_counter = 0;
  std::memset(listSN, 0, sizeof listSN);
  unitSerial.clear();
  initResult = 0;
  pathLoss = PathLossSetting();
  init_flag = units_open_flag = unitLost = lostInCall = false;
  diagnostics.Reset();
}

void LibraryState::NoticeLostLinks() {
  for (ControlUnit& unit : cuTable) {
    if (!unit.TakeLoss()) continue;
    units_open_flag = false;
    init_flag = false;
    unitLost = true;
    lostInCall = true;
  }
}

void BeginCall() {
  // A unit lost in an earlier call is reacted to first, so that only this call's own loss fails it.
  lib.NoticeLostLinks();
  lib.lostInCall = false;
}

// Every log writes what its folder still holds (a count, a repetition cut short) and is closed:
// a unit's log too when its unit never opened, was lost, or sits in a slot that is never opened,
// since no close of the unit will come to finish it.
void CloseLogs() {
  for (ControlUnit& unit : lib.cuTable) unit.CloseLog();
  CloseLibraryLog();
}

}  // namespace pmcore
