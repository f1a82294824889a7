// The library's C interface: each export is the guard of the C boundary (unit index, pointers,
// exceptions) and one call into the library below. Nothing inside the library calls an export.
#include <cstring>

#include "diagnostics.h"
#include "library.h"
#include "path_loss_in_use.h"
#include "platform/platform.h"
#include "pmapi.h"
#include "port.h"
#include "power.h"
#include "record.h"
#include "state.h"

using namespace pmcore;

namespace {
// Both re-reads of the record, and of its counter, fail alike when they meet an exception.
constexpr FaultTexts kRecordReadException{"g_counter Exception\n", "g_counter Exception"};
// A reading that meets an exception: its log line tells the way it read, the last-error text is
// the same for both.
constexpr FaultTexts kGetPowerFault{"get power exception\n", "Exception - Get Power"};
constexpr FaultTexts kTraceFault{"exception0\n", "Exception - Get Power"};
// An exception during a switch is logged and, like a switch the unit does not acknowledge,
// leaves the last-error text alone.
constexpr FaultTexts kSetPortFault{"Set_CTRL_pin Exception\n", nullptr};
}  // namespace

extern "C" {

// Init guards itself, since the library initialises on demand too.
PMAPI_EXPORT int PMAPI_CALL PmApi_Init(const char* text, int mode) { return InitLibrary(text, mode); }

PMAPI_EXPORT int PMAPI_CALL PmApi_GetInitResult(void) { return lib.initResult; }

// Close guards itself, since Init and the unload step close too.
PMAPI_EXPORT void PMAPI_CALL PmApi_Close(void) { CloseLibrary(); }

PMAPI_EXPORT void PMAPI_CALL PmApi_Get_List(int* count) {
  const Export call("PmApi_Get_List");
  call.Run([&] {
    if (call.Given(count)) ListUnits(count);
  });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_Get_Device(char** out) {
  const Export call("PmApi_Get_Device");
  return call.Run<PmBool>(false, [&] { return call.Given(out) && call.Given(*out) && NextListedDevice(out); });
}

// Each output is optional: a null pointer, or a pointer to null, is passed over.
PMAPI_EXPORT void PMAPI_CALL PmApi_GetModel(int* ports, char** type, char** detail3, char** detail4, char** date,
                                            char** detail8, char** /*reserved*/) {
  Export("PmApi_GetModel", kSilentTexts).Run([&] { CopyModel(ports, type, detail3, detail4, date, detail8); });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_ReadSta(int cuSeq, int* counter, char* detail4, char* detail3) {
  const Export call("PmApi_ReadSta", kRecordReadException);
  return call.Run<PmBool>(false, [&] {
    return call.Unit(cuSeq) && call.Given(counter, detail4, detail3) &&
           ReadStatus(lib.cuTable[cuSeq], counter, detail4, detail3);
  });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetRecordField(int cuSeq, int field, char* out) {
  const Export call("PmApi_GetRecordField");
  return call.Run<PmBool>(false, [&] {
    return call.Unit(cuSeq) && call.Given(out) && CopyRecordField(lib.cuTable[cuSeq], field, out);
  });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_RTS(int cuSeq, int* counter) {
  const Export call("PmApi_RTS", kRecordReadException);
  return call.Run<PmBool>(false, [&] {
    return call.Unit(cuSeq) && call.Given(counter) && ReloadRecord(lib.cuTable[cuSeq], counter);
  });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_WTS(int cuSeq, const char* code, unsigned int value) {
  const Export call("PmApi_WTS");
  return call.Run<PmBool>(false, [&] { return call.Unit(cuSeq) && WriteCounter(lib.cuTable[cuSeq], code, value); });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_SetPort(int cuSeq, int port, int /*reserved*/) {
  return Export("PmApi_SetPort", kSetPortFault).Run<PmBool>(false, [&] { return SelectPortForCall(cuSeq, port); });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetPower(int cuSeq, int port, int freqMHz, double* dBm) {
  const Export call("PmApi_GetPower", kGetPowerFault);
  return call.Run<PmBool>(false,
                          [&] { return call.Unit(cuSeq) && call.Given(dBm) && GetPower(cuSeq, port, freqMHz, dBm); });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetPower3(int cuSeq, int port, int freqMHz, double* dBm) {
  const Export call("PmApi_GetPower3", kTraceFault);
  return call.Run<PmBool>(false,
                          [&] { return call.Unit(cuSeq) && call.Given(dBm) && GetPower3(cuSeq, port, freqMHz, dBm); });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_SetPathLoss(const char* file) {
  const Export call("PmApi_SetPathLoss");
  return call.Run<PmBool>(false, [&] { return SetPathLoss(file); });
}

PMAPI_EXPORT void PMAPI_CALL PmApi_ClearPathLoss(void) {
  const Export call("PmApi_ClearPathLoss", kSilentTexts);
  call.Run([] { ClearPathLoss(); });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetPathLoss(int cuSeq, int port, int freqMHz, double* lossDb) {
  const Export call("PmApi_GetPathLoss");
  return call.Run<PmBool>(false, [&] {
    return call.Unit(cuSeq) && call.Given(lossDb) && LossForCaller(cuSeq, port, freqMHz, lossDb);
  });
}

PMAPI_EXPORT int PMAPI_CALL PmApi_GetPathLossFile(char* out, int size) { return PathLossFile(out, size); }

PMAPI_EXPORT void PMAPI_CALL PmApi_ClearLastError(void) { SetLastErrorText(""); }

PMAPI_EXPORT const char* PMAPI_CALL PmApi_GetLastError(void) { return diagnostics.lastErrorText; }

PMAPI_EXPORT void PMAPI_CALL PmApi_GetLastError2(char** out) {
  if (out == nullptr || *out == nullptr) return;
  std::memcpy(*out, diagnostics.lastErrorText, std::strlen(diagnostics.lastErrorText) + 1);
}

PMAPI_EXPORT void PMAPI_CALL MySleep(unsigned int ms) { platform::PumpingSleep(ms); }

}  // extern "C"
