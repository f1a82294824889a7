#include "port.h"

#include <cstdint>

#include "diagnostics.h"
#include "library.h"
#include "pmapi.h"
#include "port_codes.h"
#include "state.h"

namespace pmcore {

namespace {

// How a switch makes sure that the library is initialised: by Init on demand, or, for the port
// selected again behind an Init that just succeeded, by finding it still so. Both give 1 when the
// library is initialised, -1 when it is not.
using Readiness = int (*)();

int StillInitialised() {
  lib.NoticeLostLinks();
  return lib.init_flag ? 1 : -1;
}

// Checks that the library is initialised and unit cuSeq open. initFailLine is the log line of a
// library that is not.
bool ReadyToSend(int cuSeq, Readiness ready, const char* initFailLine) {
  if (ready() < 0) {
    LibLog(initFailLine);
    return false;
  }
  // A negative index names no unit, like one beyond the opened ones.
  if (!InUnitTable(cuSeq) || cuSeq >= lib.cuNum) {
    RefuseUnitIndex();
    return false;
  }
  lib.NoticeLostLinks();
  if (!lib.units_open_flag) {
    SetLastErrorText("Pmcore isn't initialized.");
    LibLog("Pmcore isn't initialized.\n");
    return false;
  }
  return true;
}

bool SwitchPort(int cuSeq, int port, Readiness ready) {
  if (InUnitTable(cuSeq)) lib.cuTable[cuSeq].chosenPort = port;
  // The library is initialised before a code is chosen: the type code and port count that choose
  // it belong to the unit this very call may find, never to one seen before. A library that was
  // never initialised holds type code 0, as the log line of the ports of 100 and above expects.
  const bool hundredsStep = port > 99 && InUnitTable(cuSeq) && lib.cuTable[cuSeq].typeCode == 0;
  if (!ReadyToSend(cuSeq, ready, hundredsStep ? "no init\n" : "init fail\n")) return false;
  int32_t code = kNoEntry;
  if (port > 99 && lib.cuTable[cuSeq].typeCode == 0) {
    code = HundredsPortCode(port);
    if (!SendPortCode(cuSeq, code)) return false;
  }
  // Again after the first step, whose unit may have gone away.
  if (!ReadyToSend(cuSeq, ready, "init fail\n")) return false;
  const int32_t tableCode = PortCode(lib.cuTable[cuSeq].typeCode, lib.portCount, port);
  if (tableCode != kNoEntry) code = tableCode;
  return SendPortCode(cuSeq, code);
}

}  // namespace

int InitOnDemand() {
  // Under the lock, so that callers on two threads (against the advice) never initialise at the
  // same time.
  LockHold hold;
  lib.NoticeLostLinks();
  if (lib.init_flag) return 1;
  if (lib.lostInCall) return -1;
  const bool reselect = lib.unitLost;
  const int32_t port = lib.cuTable[0].chosenPort;
  const int result = InitLibrary(nullptr, 0);
  if (result > 0 && reselect) SwitchPort(0, port, StillInitialised);
  return result;
}

bool SelectPort(int cuSeq, int port) { return SwitchPort(cuSeq, port, InitOnDemand); }

bool SelectPortForCall(int cuSeq, int port) {
  BeginCall();
  return SelectPort(cuSeq, port);
}

}  // namespace pmcore
