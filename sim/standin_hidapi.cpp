// The stand-in hidapi's exports: hidapi's C interface over the units of standin_units.h.
//
// A stand-in for the hidapi shared library: hidapi's C interface (0.13's functions, arguments,
// results and layout of struct hid_device_info, which 0.15 keeps; hid_version tells 0.15.0) over virtual controller
// units that live in the calling process. A program that binds hidapi by file name (Pmcore with PMCORE_HIDAPI or its
// hidapiLibrary setting) meets the units without any device node, umockdev or driver.
//
// The declarations, the layout and the version are those of hidapi's own header, from the
// sources our hidapi builds are made of: written once, and every export here is held to them.
//
// Configuration, read from the environment once, at the first call that needs the units:
//   PMSIM_OPTIONS  pmsim's unit options (pmsim --help), as words of a shell command line:
//                  PMSIM_OPTIONS="--units 2 --delay 1 --power -10" gives two units, the second
//                  answering 1 ms after each command and reading -10 dBm. Unset or empty: one
//                  default unit, serial SIM000000001. --delay MS is the answer latency: an
//                  answer becomes readable MS milliseconds after the write of its command.
//   PMSIM_SCRIPT   a file of scripted answers for unit 0, in the lines of standin_script.h.
//   PMSIM_CALLS    a file that hid_close and hid_exit each append their name to, a line each;
//                  on Windows hidapi.dll also appends "detach: freed" when FreeLibrary unloads
//                  it and "detach: process exit" when it is detached as its process ends. Tests
//                  read it to see whether a library reached into hidapi while a process ended.
// The units stay attached for the whole process; hid_exit does not remove them. How reads meet
// the answers is said in standin_device.h.
//
// Only the standard library and hidapi's header: the same sources build hidapi.dll for Windows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "standin_device.h"
#include "standin_export.h"
#include "standin_units.h"

// hidapi's declarations carry the stand-in's export mark: each declared function this file
// defines is exported, on Windows as on Linux.
#define HID_API_EXPORT STANDIN_EXPORT
#include "hidapi.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace {

using sim::Report;
using standin::Clock;
using standin::TheUnits;
using standin::Unit;

constexpr unsigned short kVendorId = 0xBCCE;
constexpr unsigned short kProductId = 0xB6E0;
constexpr unsigned short kReleaseNumber = 0x0100;
// As the umockdev bench names its units.
constexpr wchar_t kManufacturer[] = L"Pmsim";
constexpr wchar_t kProduct[] = L"Virtual Controller Unit";
constexpr unsigned short kUsagePage = 0xFF00;
constexpr unsigned short kUsage = 0x0001;
constexpr char kPathPrefix[] = "pmsim:";

// A line into the PMSIM_CALLS file, ending in "\n" on every system, opened and closed each time
// so that nothing waits in a buffer when the process ends.
void RecordCall(const char* line) {
  const char* path = std::getenv("PMSIM_CALLS");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* file = std::fopen(path, "ab")) {
    std::fprintf(file, "%s\n", line);
    std::fclose(file);
  }
}

// Text of the last failure without a device.
std::mutex globalErrorMutex;
standin::ErrorText globalError;

void SetGlobalError(const char* text) {
  std::lock_guard<std::mutex> hold(globalErrorMutex);
  globalError.set(text);
}

wchar_t* WideCopy(const std::wstring& text) {
  auto* copy = static_cast<wchar_t*>(std::calloc(text.size() + 1, sizeof(wchar_t)));
  if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size());
  return copy;
}

void FreeInfo(hid_device_info* info) {
  std::free(info->path);
  std::free(info->serial_number);
  std::free(info->manufacturer_string);
  std::free(info->product_string);
  std::free(info);
}

// "pmsim:N": the unit index N, or -1.
int PathIndex(const char* path) {
  const size_t prefix = sizeof kPathPrefix - 1;
  if (path == nullptr || std::strncmp(path, kPathPrefix, prefix) != 0) return -1;
  char* end = nullptr;
  const long index = std::strtol(path + prefix, &end, 10);
  if (end == path + prefix || *end != '\0' || index < 0 || index >= sim::kMaxUnits) return -1;
  return static_cast<int>(index);
}

int CopyString(const wchar_t* text, wchar_t* out, size_t maxLength) {
  if (out == nullptr || maxLength == 0) return -1;
  std::wcsncpy(out, text, maxLength);
  out[maxLength - 1] = L'\0';
  return 0;
}

}  // namespace

extern "C" {

STANDIN_EXPORT int hid_init(void) {
  if (TheUnits().ready()) {
    SetGlobalError(nullptr);
    return 0;
  }
  SetGlobalError("pmsim-hidapi: the units could not be created (see standard error)");
  return -1;
}

STANDIN_EXPORT int hid_exit(void) {
  RecordCall("hid_exit");
  return 0;
}

STANDIN_EXPORT struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
  if (hid_init() != 0) return nullptr;
  if ((vendor_id != 0 && vendor_id != kVendorId) || (product_id != 0 && product_id != kProductId)) {
    SetGlobalError("No HID devices with requested VID/PID found in the system.");
    return nullptr;
  }
  hid_device_info* head = nullptr;
  hid_device_info** tail = &head;
  const int count = TheUnits().count();
  for (int index = 0; index < count; ++index) {
    const std::shared_ptr<Unit> unit = TheUnits().at(index);
    auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    if (info == nullptr) break;
    char path[32];
    std::snprintf(path, sizeof path, "%s%d", kPathPrefix, index);
    info->path = static_cast<char*>(std::malloc(std::strlen(path) + 1));
    if (info->path != nullptr) std::strcpy(info->path, path);
    info->vendor_id = kVendorId;
    info->product_id = kProductId;
    info->serial_number = WideCopy(unit->serial());
    info->release_number = kReleaseNumber;
    info->manufacturer_string = WideCopy(kManufacturer);
    info->product_string = WideCopy(kProduct);
    info->usage_page = kUsagePage;
    info->usage = kUsage;
    info->interface_number = 0;
    info->bus_type = HID_API_BUS_USB;
    if (info->path == nullptr || info->serial_number == nullptr || info->manufacturer_string == nullptr ||
        info->product_string == nullptr) {
      FreeInfo(info);
      break;
    }
    *tail = info;
    tail = &info->next;
  }
  if (head == nullptr) SetGlobalError("No HID devices found in the system.");
  return head;
}

STANDIN_EXPORT void hid_free_enumeration(struct hid_device_info* devs) {
  while (devs != nullptr) {
    hid_device_info* next = devs->next;
    FreeInfo(devs);
    devs = next;
  }
}

STANDIN_EXPORT hid_device* hid_open_path(const char* path) {
  if (hid_init() != 0) return nullptr;
  std::shared_ptr<Unit> unit = TheUnits().at(PathIndex(path));
  if (unit == nullptr) {
    SetGlobalError("Failed to open a device with path: no such unit");
    return nullptr;
  }
  auto* dev = new (std::nothrow) hid_device_(std::move(unit));
  if (dev == nullptr) {
    SetGlobalError("Failed to open a device: out of memory");
    return nullptr;
  }
  SetGlobalError(nullptr);
  return dev;
}

STANDIN_EXPORT hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number) {
  hid_device_info* devices = hid_enumerate(vendor_id, product_id);
  const char* path = nullptr;
  for (const hid_device_info* d = devices; d != nullptr && path == nullptr; d = d->next) {
    if (d->vendor_id != vendor_id || d->product_id != product_id) continue;
    if (serial_number == nullptr || std::wcscmp(serial_number, d->serial_number) == 0) path = d->path;
  }
  hid_device* dev = nullptr;
  if (path != nullptr) {
    dev = hid_open_path(path);
  } else {
    SetGlobalError("Device with requested VID/PID/(SerialNumber) not found");
  }
  hid_free_enumeration(devices);
  return dev;
}

STANDIN_EXPORT int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  if (dev == nullptr) return -1;
  if (data == nullptr || length < 2) {  // hidraw refuses less than a report number and one byte
    dev->fail("Invalid argument");
    return -1;
  }
  // Report number 0 is not sent: the unit has no numbered reports.
  const size_t skip = data[0] == 0 ? 1 : 0;
  Clock::time_point due;
  const std::optional<Report> reply = dev->unit->answer(data + skip, length - skip, &due);
  dev->queue(reply, due);
  return static_cast<int>(length);
}

STANDIN_EXPORT int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  if (dev == nullptr) return -1;
  return dev->read(data, length, milliseconds);
}

STANDIN_EXPORT int hid_read(hid_device* dev, unsigned char* data, size_t length) {
  if (dev == nullptr) return -1;
  return hid_read_timeout(dev, data, length, dev->nonblocking() ? 0 : -1);
}

STANDIN_EXPORT int hid_set_nonblocking(hid_device* dev, int nonblock) {
  if (dev == nullptr) return -1;
  dev->setNonblocking(nonblock != 0);
  return 0;
}

// The unit has no feature reports: both directions fail, as the device refuses them.
STANDIN_EXPORT int hid_send_feature_report(hid_device* dev, const unsigned char* /*data*/, size_t /*length*/) {
  if (dev == nullptr) return -1;
  dev->fail("ioctl (SFEATURE): Broken pipe");
  return -1;
}

STANDIN_EXPORT int hid_get_feature_report(hid_device* dev, unsigned char* /*data*/, size_t /*length*/) {
  if (dev == nullptr) return -1;
  dev->fail("ioctl (GFEATURE): Broken pipe");
  return -1;
}

STANDIN_EXPORT void hid_close(hid_device* dev) {
  RecordCall("hid_close");
  delete dev;
}

STANDIN_EXPORT int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  if (dev == nullptr) return -1;
  return CopyString(kManufacturer, string, maxlen);
}

STANDIN_EXPORT int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  if (dev == nullptr) return -1;
  return CopyString(kProduct, string, maxlen);
}

STANDIN_EXPORT int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  if (dev == nullptr) return -1;
  return CopyString(dev->unit->serial().c_str(), string, maxlen);
}

// As hidraw: string descriptors by index are not available.
STANDIN_EXPORT int hid_get_indexed_string(hid_device* dev, int /*string_index*/, wchar_t* /*string*/,
                                          size_t /*maxlen*/) {
  if (dev == nullptr) return -1;
  dev->fail("hid_get_indexed_string: not supported");
  return -1;
}

STANDIN_EXPORT const wchar_t* hid_error(hid_device* dev) {
  if (dev != nullptr) return dev->error();
  std::lock_guard<std::mutex> hold(globalErrorMutex);
  return globalError.get();
}

// The version whose behaviour the stand-in keeps where it differs from 0.13's: a failed open
// leaves nothing behind that is still used (callers refuse a hidapi older than 0.14).
STANDIN_EXPORT const struct hid_api_version* hid_version(void) {
  static const hid_api_version version{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR, HID_API_VERSION_PATCH};
  return &version;
}

STANDIN_EXPORT const char* hid_version_str(void) { return HID_API_VERSION_STR; }

#if defined(_WIN32)
// Only records how the DLL leaves its process (reserved is null for FreeLibrary).
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) RecordCall(reserved == nullptr ? "detach: freed" : "detach: process exit");
  return TRUE;
}
#endif

}  // extern "C"
