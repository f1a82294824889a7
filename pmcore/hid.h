// The exported hid_* family, over a hidapi shared library bound at run time. The library's
// exports share hidapi's names with other signatures, so hidapi is loaded by file name with
// local binding and called only through this table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "pmapi.h"

namespace pmcore::hid {

// hidapi's functions as it exports them; its device handle stays opaque.
struct Backend {
  int (*init)();
  int (*exit)();
  hid_device_info* (*enumerate)(unsigned short vendorId, unsigned short productId);
  void (*free_enumeration)(hid_device_info* devices);
  void* (*open_path)(const char* path);
  int (*write)(void* device, const unsigned char* data, size_t length);
  int (*read_timeout)(void* device, unsigned char* data, size_t length, int milliseconds);
  int (*set_nonblocking)(void* device, int nonblock);
  int (*send_feature_report)(void* device, const unsigned char* data, size_t length);
  int (*get_feature_report)(void* device, unsigned char* data, size_t length);
  void (*close)(void* device);
  int (*get_manufacturer_string)(void* device, wchar_t* text, size_t maxLength);
  int (*get_product_string)(void* device, wchar_t* text, size_t maxLength);
  int (*get_serial_number_string)(void* device, wchar_t* text, size_t maxLength);
  int (*get_indexed_string)(void* device, int index, wchar_t* text, size_t maxLength);
  const wchar_t* (*error)(void* device);
};

// A blocking read gives up after this long, waiting on the device; and after this many waits,
// should the device return early without a report.
constexpr uint32_t kBlockingReadWaitMs = 1000;
constexpr int kBlockingReadPolls = 1000;

// The bound hidapi, loading the configured library on first use; null when it cannot be loaded
// (the failure is logged once per attempt).
const Backend* Bound();
// The bound hidapi if it is already loaded; never loads it.
const Backend* Current();
// Releases the loaded hidapi library, if any.
void Unbind();
// Uses the given table instead of a loaded library (null: back to loading by name).
void UseBackend(const Backend* backend);

// The serial text that the diagnostic box shows: the low 8 bits of the first 12 characters,
// ending at the first zero. An absent serial number gives an empty text. out holds 13 bytes.
void DiagnosticSerialText(const wchar_t* serial, char out[13]);

}  // namespace pmcore::hid
