#include "hid.h"

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <new>
#include <string>

#include "diagnostics.h"
#include "platform/platform.h"
#include "settings.h"

// The handle the exported family hands out: hidapi's own handle, the read mode, and the text
// of the device's last recorded failure (a read that gives up records none).
struct hid_device_ {
  void* real;
  bool nonblocking;
  bool failed;
  wchar_t failure[128];
};

namespace pmcore::hid {

namespace {

std::mutex bindMutex;
const Backend* testBackend = nullptr;
void* loadedLibrary = nullptr;
Backend loaded{};
// The table in use once there is one, read without the lock: every hid_* call asks for it.
std::atomic<const Backend*> inUse{nullptr};

template <typename Fn>
bool Resolve(void* library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(platform::Symbol(library, name));
  return slot != nullptr;
}

// The hidapi libraries to try, in order: the one the settings name; without one, the copy built
// with the library in a folder of its own beside it (Linux), then the system's.
#ifdef _WIN32
constexpr char kSystemHidapi[] = "hidapi.dll";  // platform::LoadLibrary looks beside the library first
#else
constexpr char kSystemHidapi[] = "libhidapi-hidraw.so.0";
#endif
constexpr int kMaxCandidates = 2;

struct Candidates {
  Candidates() {
    const std::string& named = GetSettings().hidapiLibrary;
    if (!named.empty()) {
      Add(named.c_str());
      return;
    }
#ifdef PMCORE_OWN_HIDAPI
    char folder[sizeof own];
    // A path that would not fit means no such file, never a shortened one.
    if (LibraryFolder(folder, sizeof folder) &&
        std::snprintf(own, sizeof own, "%s%c%s", folder, platform::kPathSeparator, PMCORE_OWN_HIDAPI) <
            static_cast<int>(sizeof own)) {
      Add(own);
    }
#endif
    Add(kSystemHidapi);
  }
  void Add(const char* name) { names[count++] = name; }

  char own[4096] = {};
  const char* names[kMaxCandidates] = {};
  int count = 0;
};

// hidapi 0.13 frees its device in hid_open_path when a node opens but does not answer the
// descriptor request (a unit being plugged in or leaving) and then writes the failure text into
// it, which corrupts the heap; 0.14.0 fixed that. hid_version tells which one is loaded (0.10 and
// later have it; older ones have the fault too).
struct HidapiVersion {
  int major;
  int minor;
  int patch;
};
constexpr HidapiVersion kFirstSoundHidapi{0, 14, 0};

constexpr long Ordered(const HidapiVersion& v) { return (v.major * 1000L + v.minor) * 1000L + v.patch; }

bool SoundVersion(void* library, const char* name, char* reason, size_t size) {
  using VersionFn = const HidapiVersion* (*)();
  VersionFn version = nullptr;
  const HidapiVersion* v = Resolve(library, "hid_version", version) ? version() : nullptr;
  const HidapiVersion& first = kFirstSoundHidapi;
  if (v == nullptr) {
    std::snprintf(reason, size, "Load hidapi fail: %s tells no version; hidapi %d.%d.%d or later is needed\n", name,
                  first.major, first.minor, first.patch);
    return false;
  }
  if (Ordered(*v) >= Ordered(first)) return true;
  std::snprintf(reason, size, "Load hidapi fail: %s is hidapi %d.%d.%d; %d.%d.%d or later is needed\n", name, v->major,
                v->minor, v->patch, first.major, first.minor, first.patch);
  return false;
}

bool ResolveAll(void* library, Backend& b) {
  return Resolve(library, "hid_init", b.init) && Resolve(library, "hid_exit", b.exit) &&
         Resolve(library, "hid_enumerate", b.enumerate) &&
         Resolve(library, "hid_free_enumeration", b.free_enumeration) &&
         Resolve(library, "hid_open_path", b.open_path) && Resolve(library, "hid_write", b.write) &&
         Resolve(library, "hid_read_timeout", b.read_timeout) &&
         Resolve(library, "hid_set_nonblocking", b.set_nonblocking) &&
         Resolve(library, "hid_send_feature_report", b.send_feature_report) &&
         Resolve(library, "hid_get_feature_report", b.get_feature_report) && Resolve(library, "hid_close", b.close) &&
         Resolve(library, "hid_get_manufacturer_string", b.get_manufacturer_string) &&
         Resolve(library, "hid_get_product_string", b.get_product_string) &&
         Resolve(library, "hid_get_serial_number_string", b.get_serial_number_string) &&
         Resolve(library, "hid_get_indexed_string", b.get_indexed_string) && Resolve(library, "hid_error", b.error);
}

// Loads the named hidapi into table if it has every function and a sound version; otherwise
// unloads it, writes the log line saying why into reason and returns null.
void* LoadChecked(const char* name, Backend& table, char* reason, size_t size) {
  void* library = platform::LoadLibrary(name);
  if (library == nullptr) {
    std::snprintf(reason, size, "Load hidapi fail: %s\n", platform::LoadError());
    return nullptr;
  }
  if (!ResolveAll(library, table)) {
    std::snprintf(reason, size, "Load hidapi fail: %s\n", name);
  } else if (SoundVersion(library, name, reason, size)) {
    return library;
  }
  platform::UnloadLibrary(library);
  table = Backend{};
  return nullptr;
}

void AnnounceBlockingRead() {
  static std::atomic<bool> announced{false};
  if (announced.load(std::memory_order_relaxed)) return;  // every read comes here
  if (!announced.exchange(true)) {
    std::fputs("non-blocking mode\n", stdout);
    std::fflush(stdout);
  }
}

}  // namespace

const Backend* Bound() {
  if (const Backend* b = inUse.load(std::memory_order_acquire)) return b;
  std::lock_guard<std::mutex> hold(bindMutex);
  if (testBackend != nullptr) return testBackend;
  if (loadedLibrary != nullptr) return &loaded;
  Candidates candidates;
  char reasons[kMaxCandidates][kTextSize];
  for (int i = 0; i < candidates.count; ++i) {
    void* library = LoadChecked(candidates.names[i], loaded, reasons[i], sizeof reasons[i]);
    if (library != nullptr) {
      loadedLibrary = library;
      inUse.store(&loaded, std::memory_order_release);
      return &loaded;
    }
  }
  // Only when none could be bound: a missing copy of our own is worth no line when the system's
  // serves.
  for (int i = 0; i < candidates.count; ++i) LibLog(reasons[i]);
  return nullptr;
}

const Backend* Current() {
  if (const Backend* b = inUse.load(std::memory_order_acquire)) return b;
  std::lock_guard<std::mutex> hold(bindMutex);
  if (testBackend != nullptr) return testBackend;
  return loadedLibrary != nullptr ? &loaded : nullptr;
}

void Unbind() {
  std::lock_guard<std::mutex> hold(bindMutex);
  inUse.store(testBackend, std::memory_order_release);
  platform::UnloadLibrary(loadedLibrary);
  loadedLibrary = nullptr;
  loaded = Backend{};
}

void UseBackend(const Backend* backend) {
  std::lock_guard<std::mutex> hold(bindMutex);
  testBackend = backend;
  inUse.store(backend != nullptr ? backend : loadedLibrary != nullptr ? &loaded : nullptr, std::memory_order_release);
}

void DiagnosticSerialText(const wchar_t* serial, char out[13]) {
  int i = 0;
  if (serial != nullptr) {
    for (; i < 12 && serial[i] != 0; ++i) out[i] = static_cast<char>(serial[i] & 0xFF);
  }
  out[i] = '\0';
}

}  // namespace pmcore::hid

using pmcore::hid::Backend;
using pmcore::hid::Bound;

namespace {
// Keeps hidapi's text of a failure that just happened on the device; passes the result on.
int Recorded(const Backend* b, hid_device* dev, int result) {
  if (result >= 0) return result;
  const wchar_t* text = b->error(dev->real);
  std::swprintf(dev->failure, sizeof dev->failure / sizeof dev->failure[0], L"%ls",
                text != nullptr ? text : L"unknown failure");
  dev->failed = true;
  return result;
}
}  // namespace

extern "C" {

PMAPI_EXPORT int hid_init(void) {
  const Backend* b = Bound();
  return b != nullptr ? b->init() : -1;
}

PMAPI_EXPORT int hid_exit(void) {
  // Services that were never opened need no library to be released.
  if (const Backend* b = pmcore::hid::Current()) b->exit();
  return 0;
}

PMAPI_EXPORT struct hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id, int mode) {
  const Backend* b = Bound();
  if (b == nullptr) return nullptr;
  hid_device_info* devices = b->enumerate(vendor_id, product_id);
  if (mode == pmcore::GetSettings().diagnosticModeValue) {
    for (hid_device_info* d = devices; d != nullptr; d = d->next) {
      if (vendor_id != 0 && d->vendor_id != vendor_id) continue;
      if (product_id != 0 && d->product_id != product_id) continue;
      char text[13];
      pmcore::hid::DiagnosticSerialText(d->serial_number, text);
      pmcore::platform::MessageBox(text, "VQ7xx", false);
    }
  }
  return devices;
}

PMAPI_EXPORT void hid_free_enumeration(struct hid_device_info* devs) {
  const Backend* b = Bound();
  if (b != nullptr && devs != nullptr) b->free_enumeration(devs);
}

PMAPI_EXPORT hid_device* hid_open_path(const char* path) {
  const Backend* b = Bound();
  if (b == nullptr || path == nullptr) return nullptr;
  void* real = b->open_path(path);
  if (real == nullptr) return nullptr;
  hid_device* dev = new (std::nothrow) hid_device_{real, false, false, {}};
  if (dev == nullptr) b->close(real);
  return dev;
}

PMAPI_EXPORT hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, wchar_t* serial) {
  hid_device_info* devices = hid_enumerate(vendor_id, product_id, 0);
  const hid_device_info* match = nullptr;
  for (const hid_device_info* d = devices; d != nullptr && match == nullptr; d = d->next) {
    if (d->vendor_id == vendor_id && d->product_id == product_id) match = d;
  }
  hid_device* dev = nullptr;
  if (match != nullptr) {
    // 12 characters of the serial number, no terminator added; a shorter or absent one is
    // copied up to its end and the rest of the 12 is zeroed.
    if (serial != nullptr) {
      const wchar_t* source = match->serial_number;
      bool ended = source == nullptr;
      for (int i = 0; i < 12; ++i) {
        if (!ended && source[i] == 0) ended = true;
        serial[i] = ended ? 0 : source[i];
      }
    }
    dev = hid_open_path(match->path);
  }
  hid_free_enumeration(devices);
  return dev;
}

PMAPI_EXPORT int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
  const Backend* b = Bound();
  if (b == nullptr || dev == nullptr || data == nullptr) return -1;
  return Recorded(b, dev, b->write(dev->real, data, length));
}

PMAPI_EXPORT int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  const Backend* b = Bound();
  if (b == nullptr || dev == nullptr || data == nullptr) return -1;
  if (milliseconds >= 0) {
    const int result = Recorded(b, dev, b->read_timeout(dev->real, data, length, milliseconds));
    if (result > 0) pmcore::hid::AnnounceBlockingRead();
    return result;
  }
  // Blocking: wait on the device, so that an answer is taken the moment it arrives, and give up
  // after about a second: at most kBlockingReadWaitMs in all and at most kBlockingReadPolls
  // waits. One wait normally covers the whole second, so a slow unit costs no wake-ups. A report
  // that arrives later stays queued on the device for the next read.
  pmcore::hid::AnnounceBlockingRead();
  const uint32_t start = pmcore::platform::TickCount();
  uint32_t waited = 0;
  for (int poll = 0; poll < pmcore::hid::kBlockingReadPolls; ++poll) {
    const int wait = static_cast<int>(pmcore::hid::kBlockingReadWaitMs - waited);
    const int result = b->read_timeout(dev->real, data, length, wait);
    if (result != 0) return Recorded(b, dev, result);
    waited = pmcore::platform::TickCount() - start;
    if (waited >= pmcore::hid::kBlockingReadWaitMs) break;
  }
  return -1;
}

PMAPI_EXPORT int hid_read(hid_device* dev, unsigned char* data, size_t length) {
  if (dev == nullptr) return -1;
  return hid_read_timeout(dev, data, length, dev->nonblocking ? 0 : -1);
}

PMAPI_EXPORT int hid_set_nonblocking(hid_device* dev, int nonblock) {
  const Backend* b = Bound();
  if (b == nullptr || dev == nullptr) return -1;
  // Every read hands hidapi an explicit time-out, so the mode is kept here only.
  dev->nonblocking = nonblock != 0;
  return 0;
}

PMAPI_EXPORT int hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length) {
  const Backend* b = Bound();
  if (b == nullptr || dev == nullptr || data == nullptr) return -1;
  return Recorded(b, dev, b->send_feature_report(dev->real, data, length));
}

PMAPI_EXPORT int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
  const Backend* b = Bound();
  if (b == nullptr || dev == nullptr || data == nullptr) return -1;
  return Recorded(b, dev, b->get_feature_report(dev->real, data, length));
}

PMAPI_EXPORT void hid_close(hid_device* dev) {
  if (dev == nullptr) return;
  if (const Backend* b = Bound()) b->close(dev->real);
  delete dev;
}

PMAPI_EXPORT int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  const Backend* b = Bound();
  if (b == nullptr || dev == nullptr || string == nullptr) return -1;
  return Recorded(b, dev, b->get_manufacturer_string(dev->real, string, maxlen));
}

PMAPI_EXPORT int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  const Backend* b = Bound();
  if (b == nullptr || dev == nullptr || string == nullptr) return -1;
  return Recorded(b, dev, b->get_product_string(dev->real, string, maxlen));
}

PMAPI_EXPORT int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
  const Backend* b = Bound();
  if (b == nullptr || dev == nullptr || string == nullptr) return -1;
  return Recorded(b, dev, b->get_serial_number_string(dev->real, string, maxlen));
}

PMAPI_EXPORT int hid_get_indexed_string(hid_device* dev, int string_index, wchar_t* string, size_t maxlen) {
  const Backend* b = Bound();
  if (b == nullptr || dev == nullptr || string == nullptr) return -1;
  return Recorded(b, dev, b->get_indexed_string(dev->real, string_index, string, maxlen));
}

PMAPI_EXPORT const wchar_t* hid_error(hid_device* dev) {
  const Backend* b = Bound();
  if (dev != nullptr && dev->failed) return dev->failure;
  if (b == nullptr) return L"hidapi is not available";
  return b->error(dev != nullptr ? dev->real : nullptr);
}

}  // extern "C"
