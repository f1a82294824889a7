#include "library.h"

#include <cstring>

#include "diagnostics.h"
#include "discovery.h"
#include "hid.h"
#include "port_codes.h"
#include "record.h"
#include "settings.h"
#include "state.h"

namespace pmcore {

namespace {

// The port switch that ends Init: the unit is open and the library initialised, so port 0 is
// sent at once.
void ResetToPortZero() {
  ControlUnit& unit = lib.cuTable[0];
  unit.chosenPort = 0;
  SendPortCode(0, PortCode(unit.typeCode, lib.portCount, 0));
}

// Init's work, inside its guard: the factory line checked, the unit found and opened,
// its record read, and the unit reset to port 0.
int Initialise(const char* text, int mode) {
  char msg[kRecordBufferSize] = {};
  const bool factoryWrite = mode == GetSettings().factoryWriteModeValue;
  if (factoryWrite) {
    if (text == nullptr) {
      LibLog("Exception\n");
      SetLastErrorText("Exception");
      return PMAPI_INIT_OTHER_FAILURE;
    }
    // A line that "write flash:" cannot carry whole is refused before anything is sent, so
    // neither part of it nor the unit's old line is taken as the new record.
    const size_t length = strnlen(text, kMaxRecordLine + 1);
    if (length > kMaxRecordLine) {
      LibLog("Record line too long\n");
      SetLastErrorText("Record line too long");
      return PMAPI_INIT_OTHER_FAILURE;
    }
    std::memcpy(msg, text, length + 1);
  }
  lib.NoticeLostLinks();
  if (lib.init_flag) CloseLibrary();

  char why[kTextSize];
  if (!ExecInit_VQ712(mode, why)) {
    LibLog("ExecInit_VQ712 fail\n");
    SetLastErrorText(why);
    return PMAPI_INIT_DISCOVERY_FAILED;
  }
  for (int i = 0; i < lib.cuNum && i < kUnitSlots; ++i) {
    const RecordStep step = InitUnitRecord(lib.cuTable[i], msg, factoryWrite);
    if (step.portCount != 0) lib.portCount = step.portCount;
    if (step.result != 0) return step.result;
    lib.band24Offset = step.band24Offset;
    lib.band5Offset = step.band5Offset;
  }
  // A unit that went away while its record was read is not there to initialise.
  lib.NoticeLostLinks();
  if (!lib.units_open_flag) {
    LibLog("ExecInit_VQ712 fail\n");
    SetLastErrorText("ExecInit_VQ712 fail");
    return PMAPI_INIT_DISCOVERY_FAILED;
  }
  lib.init_flag = true;
  lib.unitLost = false;
  LibLog("Init Pmcore ok\n");
  ResetToPortZero();
  // The count of the latest list operation: this discovery's, or, for a unit still open from an
  // Init whose record was refused, that of a PmApi_Get_List since. A success is never below 1,
  // which callers take for a failure: the unit initialised is there whatever a list said.
  return lib.boardNum > 0 ? lib.boardNum : 1;
}

}  // namespace

int InitLibrary(const char* text, int mode) {
  lib.initResult = Export("PmApi_Init").Run(PMAPI_INIT_OTHER_FAILURE, [&] { return Initialise(text, mode); });
  return lib.initResult;
}

void CloseLibrary() {
  // A lost unit's handle is already released, but the close still logs and ends the HID services.
  lib.NoticeLostLinks();
  if (!lib.init_flag && !lib.unitLost) return;
  // A close cannot be refused: an exception on the way is swallowed, and the library counts as
  // closed all the same, so that the next call discovers the unit afresh.
  Export("PmApi_Close", kSilentTexts).Run([] {
    LibLog("Enter PmApi_Close\n");
    for (int i = 0; i < lib.cuNum && i < kUnitSlots; ++i) lib.cuTable[i].CloseDevice();
    hid_exit();
    LibLog("Leave PmApi_Close\n");
  });
  lib.units_open_flag = false;
  lib.init_flag = false;
  lib.unitLost = false;
}

bool SendPortCode(int cuSeq, int32_t code) {
  if (lib.cuTable[cuSeq].SendSetCode(code)) return true;
  LibLog("Set_CTRL_pin fail\n");
  return false;
}

void ListUnits(int* count) {
  LibLog("Enter PmApi_Get_List\n");
  lib.boardNum = EnumDevices(0);
  *count = lib.boardNum;
  lib.list_counter = 0;
  LibLog("Leave PmApi_Get_List\n");
}

bool NextListedDevice(char** out) {
  if (lib.list_counter > lib.boardNum) {
    LibLog("list_counter > boardNum\n");
    return false;
  }
  // The serial numbers of the last list operation; the table ends after 16 of them.
  if (lib.list_counter < 0 || lib.list_counter >= kUnitSlots) {
    LibLog("list_counter >= 16\n");
    return false;
  }
  for (int j = 0; j < kSerialUnits; ++j) (*out)[j] = static_cast<char>(lib.listSN[lib.list_counter][j] & 0xFF);
  ++lib.list_counter;
  return true;
}

void CopyModel(int* ports, char** type, char** detail3, char** detail4, char** date, char** detail8) {
  if (ports != nullptr) *ports = lib.portCount;
  char** const outputs[] = {type, detail3, detail4, date, detail8};
  const int fields[] = {1, 2, 3, 4, 7};  // type, detail3, detail4, date, detail8
  for (int k = 0; k < 5; ++k) {
    if (outputs[k] == nullptr || *outputs[k] == nullptr) continue;
    const char* field = lib.cuTable[0].info[fields[k]];
    const size_t length = strnlen(field, kInfoFieldSize - 1);
    std::memcpy(*outputs[k], field, length);
    (*outputs[k])[length] = '\0';
  }
}

}  // namespace pmcore
