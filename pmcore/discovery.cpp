#include "discovery.h"

#include <cstring>

#include "diagnostics.h"
#include "hid.h"
#include "state.h"

namespace pmcore {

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
  if (!lib.cuTable[0].OpenDeviceAt(lib.cuTable[0].serial, path.c_str(), lib.unitSerial)) {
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

}  // namespace pmcore
