#include "units.h"

#include <cstring>
#include <cwchar>

#include "frame.h"
#include "hid.h"
#include "port.h"
#include "record.h"
#include "settings.h"
#include "transport.h"

namespace pmcore {

namespace {

constexpr unsigned short kVendorId = PMCORE_VENDOR_ID;
constexpr unsigned short kProductId = PMCORE_PRODUCT_ID;

// Copies at most `count` characters of a wide text (it ends earlier at a zero) into `units`
// UTF-16 code units, zero-filling the rest. Characters outside the BMP take two code units and
// are dropped whole when only one is left.
void ToUtf16(const wchar_t* text, size_t count, char16_t* out, size_t units) {
  size_t o = 0;
  for (size_t i = 0; text != nullptr && i < count && text[i] != 0 && o < units; ++i) {
    const uint32_t c = static_cast<uint32_t>(text[i]);
    if (c > 0xFFFF && c <= 0x10FFFF) {
      if (o + 2 > units) break;
      out[o++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out[o++] = static_cast<char16_t>(c);
    }
  }
  while (o < units) out[o++] = 0;
}

}  // namespace

ControlUnit::ControlUnit() {
  unitLog = nullptr;
  char name[kTextSize];
  const int length = std::snprintf(name, sizeof name, "%s%cpm%d.log", GetSettings().unitLogFolder.c_str(),
                                   platform::kPathSeparator, lib.log_counter);
  // A name cut short would be another file: such a unit keeps no log of its own.
  if (length > 0 && static_cast<size_t>(length) < sizeof name) unitLog = std::fopen(name, "a");
  cuSeq = lib.log_counter - 1;
  ++lib.log_counter;
  hidDevice = nullptr;
  Reset();
}

void ControlUnit::Reset() {
  if (hidDevice != nullptr) hid_close(hidDevice);
  hidDevice = nullptr;
  open_flag = false;
  std::memset(outReport, 0, sizeof outReport);
  std::memset(inReport, 0, sizeof inReport);
  typeCode = 0;
  chosenPort = 0;
  std::memset(info, 0, sizeof info);
  counter = 0;
  std::memset(serial, 0, sizeof serial);
  unitLogRepeats.Reset();
}

// Nothing to release here: the unload step has already completed and closed the unit's log.
ControlUnit::~ControlUnit() = default;

bool ControlUnit::OpenDevice(char16_t* entry, const char* path) {
  wchar_t found[12] = {};
  if (path != nullptr) {
    hidDevice = hid_open_path(path);
    // The unit opened has the serial number wanted (SerialIs), one character a byte.
    for (size_t k = 0; k < 12 && k < lib.unitSerial.size(); ++k)
      found[k] = static_cast<wchar_t>(static_cast<unsigned char>(lib.unitSerial[k]));
  } else {
    hidDevice = hid_open(kVendorId, kProductId, found);
  }
  if (hidDevice == nullptr) {
    WriteLog("Open Pmcore Fail.");
    return false;
  }
  if (entry != nullptr) ToUtf16(found, 12, entry, 12);  // code unit 12 stays the terminator
  WriteLog("Open Pmcore OK.");
  open_flag = true;
  return true;
}

void ControlUnit::CloseDevice() {
  if (hidDevice == nullptr) return;
  hid_close(hidDevice);
  hidDevice = nullptr;
  open_flag = false;
  WriteLog("Close Pmcore OK");
  CloseLog();
}

void ControlUnit::WriteLog(const char* text) {
  if (text == nullptr) return;
  // The line with its end, in one piece for the folding of repeated lines; a longer one is
  // written in two pieces and never folded.
  char line[RepeatFolder::kMaxLine];
  const size_t length = std::strlen(text);
  const uint32_t now = platform::TickCount();
  const struct {
    FILE* file;
    RepeatFolder& repeats;
  } logs[] = {{unitLog, unitLogRepeats}, {lib.libLog, lib.libLogRepeats}};
  for (const auto& log : logs) {
    if (log.file == nullptr) continue;
    if (length + 2 < sizeof line) {
      std::memcpy(line, text, length);
      std::memcpy(line + length, "\r\n", 2);
      log.repeats.Write(log.file, line, length + 2, true, now);
    } else {
      log.repeats.Finish(log.file);
      std::fwrite(text, 1, length, log.file);
      std::fwrite("\r\n", 1, 2, log.file);
      std::fflush(log.file);
    }
  }
}

void ControlUnit::CloseLog() {
  if (unitLog == nullptr) return;
  unitLogRepeats.Finish(unitLog);
  std::fclose(unitLog);
  unitLog = nullptr;
  unitLogRepeats.Reset();
}

bool SerialIs(const wchar_t* serial, const std::string& wanted) {
  if (serial == nullptr) return false;
  size_t k = 0;
  for (; k < wanted.size(); ++k) {
    // A serial number that ends first never matches, even a wanted text holding a zero byte.
    if (serial[k] == 0 || serial[k] != static_cast<wchar_t>(static_cast<unsigned char>(wanted[k]))) return false;
  }
  return serial[k] == 0;
}

int EnumDevices(int mode, const std::string& wanted, std::string* wantedPath) {
  LibLog("Enter hid_enumerate\n");
  hid_device_info* devices = hid_enumerate(0, 0, mode);
  LibLog("Enter hid_enumerate while\n");
  int count = 0;
  for (const hid_device_info* d = devices; d != nullptr; d = d->next) {
    if (d->vendor_id != kVendorId || d->product_id != kProductId) continue;
    if (d->serial_number == nullptr || d->serial_number[0] == 0) continue;  // not counted
    if (wantedPath != nullptr && wantedPath->empty() && d->path != nullptr && !wanted.empty() &&
        SerialIs(d->serial_number, wanted))
      *wantedPath = d->path;
    // Every unit is counted; the table keeps the first 16 serial numbers.
    if (count < kUnitSlots) ToUtf16(d->serial_number, kSerialUnits, lib.listSN[count], kSerialUnits);
    ++count;
  }
  // Entries past this list belong to units that may have gone: the cursor must not hand them out.
  for (int k = count; k < kUnitSlots; ++k) std::memset(lib.listSN[k], 0, sizeof lib.listSN[k]);
  LibLog("leave while\n");
  hid_free_enumeration(devices);
  return count;
}

namespace {

// A unit chosen by its serial number: the others attached are left alone and not counted.
bool OpenChosenUnit(int mode, char* why) {
  std::string path;
  lib.boardNum = EnumDevices(mode, lib.unitSerial, &path);
  if (path.empty()) {
    LibLog("No Hardware is found\n", false);
    std::snprintf(why, kTextSize, "ExecInit_VQ712 fail: no unit with serial number %s", lib.unitSerial.c_str());
    return false;
  }
  lib.cuNum = 1;
  LibLog("Init Pmcore ...\n");
  if (!lib.cuTable[0].OpenDevice(lib.cuTable[0].serial, path.c_str())) {
    LibLog("open Device fail.\n");
    std::snprintf(why, kTextSize, "ExecInit_VQ712 fail: the unit with serial number %s did not open",
                  lib.unitSerial.c_str());
    return false;
  }
  return true;
}

bool OpenTheOneUnit(int mode) {
  lib.boardNum = EnumDevices(mode);
  if (lib.boardNum <= 0) {
    LibLog("No Hardware is found\n", false);
    SetLastErrorText("No Hardware is found");
    return false;
  }
  if (lib.boardNum >= 2) {
    LibLog("Hardware is too much\n", false);
    SetLastErrorText("Hardware is too much");
    return false;
  }
  lib.cuNum = 1;
  LibLog("Init Pmcore ...\n");
  if (!lib.cuTable[0].OpenDevice(lib.cuTable[0].serial)) {
    LibLog("open Device fail.\n");
    SetLastErrorText("open Device fail.\n");
    return false;
  }
  return true;
}

}  // namespace

bool ExecInit_VQ712(int mode, char* why) {
  if (lib.units_open_flag) return true;
  for (ControlUnit& unit : lib.cuTable) std::memset(unit.serial, 0, sizeof unit.serial);  // none open yet
  std::snprintf(why, kTextSize, "ExecInit_VQ712 fail");
  if (!(lib.unitSerial.empty() ? OpenTheOneUnit(mode) : OpenChosenUnit(mode, why))) return false;
  lib.units_open_flag = true;
  return true;
}

void BeginCall() { lib.lostInCall = false; }

int InitOnDemand() {
  // Under the lock, so that callers on two threads (against the advice) never initialise at the
  // same time.
  LockHold hold;
  if (lib.init_flag) return 1;
  if (lib.lostInCall) return -1;
  const bool reselect = lib.unitLost;
  const int32_t port = lib.cuTable[0].chosenPort;
  const int result = PmApi_Init(nullptr, 0);
  if (result > 0 && reselect) SelectPort(0, port);
  return result;
}

// Init's work, inside the export's guard: the factory line checked, the unit found and opened,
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
  if (lib.init_flag) PmApi_Close();

  char why[kTextSize];
  if (!ExecInit_VQ712(mode, why)) {
    LibLog("ExecInit_VQ712 fail\n");
    SetLastErrorText(why);
    return PMAPI_INIT_DISCOVERY_FAILED;
  }
  for (int i = 0; i < lib.cuNum && i < kUnitSlots; ++i) {
    const int result = InitUnitRecord(lib.cuTable[i], msg, factoryWrite);
    if (result != 0) return result;
  }
  // A unit that went away while its record was read is not there to initialise.
  if (!lib.units_open_flag) {
    LibLog("ExecInit_VQ712 fail\n");
    SetLastErrorText("ExecInit_VQ712 fail");
    return PMAPI_INIT_DISCOVERY_FAILED;
  }
  lib.init_flag = true;
  lib.unitLost = false;
  LibLog("Init Pmcore ok\n");
  SelectPort(0, 0);
  // The count of the latest list operation: this discovery's, or, for a unit still open from an
  // Init whose record was refused, that of a PmApi_Get_List since. A success is never below 1,
  // which callers take for a failure: the unit initialised is there whatever a list said.
  return lib.boardNum > 0 ? lib.boardNum : 1;
}

}  // namespace pmcore

using namespace pmcore;

extern "C" {

PMAPI_EXPORT int PMAPI_CALL PmApi_Init(const char* text, int mode) {
  lib.initResult = Export("PmApi_Init").Run(PMAPI_INIT_OTHER_FAILURE, [&] { return Initialise(text, mode); });
  return lib.initResult;
}

PMAPI_EXPORT int PMAPI_CALL PmApi_GetInitResult(void) { return lib.initResult; }

PMAPI_EXPORT void PMAPI_CALL PmApi_Close(void) {
  // A lost unit's handle is already released, but the close still logs and ends the HID services.
  if (!lib.init_flag && !lib.unitLost) return;
  // A close cannot be refused: an exception on the way is swallowed, and the library counts as
  // closed all the same, so that the next call discovers the unit afresh.
  Export("PmApi_Close", FaultTexts{nullptr, nullptr}).Run([] {
    LibLog("Enter PmApi_Close\n");
    for (int i = 0; i < lib.cuNum && i < kUnitSlots; ++i) lib.cuTable[i].CloseDevice();
    hid_exit();
    LibLog("Leave PmApi_Close\n");
  });
  lib.units_open_flag = false;
  lib.init_flag = false;
  lib.unitLost = false;
}

PMAPI_EXPORT void PMAPI_CALL PmApi_Get_List(int* count) {
  const Export call("PmApi_Get_List");
  call.Run([&] {
    if (!call.Given(count)) return;
    LibLog("Enter PmApi_Get_List\n");
    lib.boardNum = EnumDevices(0);
    *count = lib.boardNum;
    lib.list_counter = 0;
    LibLog("Leave PmApi_Get_List\n");
  });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_Get_Device(char** out) {
  const Export call("PmApi_Get_Device");
  return call.Run<PmBool>(false, [&] {
    if (!call.Given(out) || !call.Given(*out)) return false;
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
  });
}

// Each output is optional: a null pointer, or a pointer to null, is passed over.
PMAPI_EXPORT void PMAPI_CALL PmApi_GetModel(int* ports, char** type, char** detail3, char** detail4, char** date,
                                            char** detail8, char** /*reserved*/) {
  // Only copies of held fields, which cannot throw: nothing here would set the last-error text.
  Export("PmApi_GetModel", FaultTexts{nullptr, nullptr}).Run([&] {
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
  });
}

}  // extern "C"
