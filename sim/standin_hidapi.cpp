// A stand-in for the hidapi shared library: hidapi's C interface (0.13: functions, arguments,
// results and the layout of struct hid_device_info) over virtual controller units that live in
// the calling process. A program that binds hidapi by file name (Pmcore with PMCORE_HIDAPI or
// its hidapiLibrary setting) meets the units without any device node, umockdev or driver.
//
// Configuration, read from the environment once, at the first call that needs the units:
//   PMSIM_OPTIONS  pmsim's unit options (pmsim --help), as words of a shell command line:
//                  PMSIM_OPTIONS="--units 2 --delay 1 --power -10" gives two units, the second
//                  answering 1 ms after each command and reading -10 dBm. Unset or empty: one
//                  default unit, serial SIM000000001. --delay MS is the answer latency: an
//                  answer becomes readable MS milliseconds after the write of its command.
//   PMSIM_SCRIPT   a file of scripted answers for unit 0, in the lines below.
//   PMSIM_CALLS    a file that hid_close and hid_exit each append their name to, a line each;
//                  on Windows hidapi.dll also appends "detach: freed" when FreeLibrary unloads
//                  it and "detach: process exit" when it is detached as its process ends. Tests
//                  read it to see whether a library reached into hidapi while a process ended.
// The units stay attached for the whole process; hid_exit does not remove them.
//
// Scripted answers (a file, or pmsim_script): one answer per line, used one per command in
// order, in place of the model's answer (the model still receives the command):
//   model            the unit model's own answer
//   none             no answer at all
//   text TEXT        the text after one blank, with \\, \n, \r, \t, \0 and \xNN escapes
//   hex HEX          bytes in hexadecimal; blanks between them are ignored
// Answers are cut at 64 bytes and zero-filled to 64. "after MS " in front of any of them
// gives that answer its own latency. Blank lines and lines starting with '#' are skipped.
//
// Reads: one answer per read, the oldest first, once its latency has passed. A read with a
// time-out waits on a condition variable until an answer is due, one arrives, or the time-out
// passes; an answer that is not due yet stays queued for a later read. As hidraw does, a device
// handle keeps at most 64 answers waiting and drops newer ones while it is full.
//
// Only the standard library: the same source builds hidapi.dll for Windows.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <exception>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "standin_control.h"
#include "unit_model.h"
#include "unit_options.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

#if defined(_WIN32)
#define STANDIN_EXPORT __declspec(dllexport)
#else
#define STANDIN_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// hidapi 0.13's declarations, with its layout.
typedef enum {
  HID_API_BUS_UNKNOWN = 0x00,
  HID_API_BUS_USB = 0x01,
  HID_API_BUS_BLUETOOTH = 0x02,
  HID_API_BUS_I2C = 0x03,
  HID_API_BUS_SPI = 0x04,
} hid_bus_type;

struct hid_device_info {
  char* path;
  unsigned short vendor_id;
  unsigned short product_id;
  wchar_t* serial_number;
  unsigned short release_number;
  wchar_t* manufacturer_string;
  wchar_t* product_string;
  unsigned short usage_page;
  unsigned short usage;
  int interface_number;
  struct hid_device_info* next;
  hid_bus_type bus_type;
};

typedef struct hid_device_ hid_device;

}  // extern "C"

namespace {

using Clock = std::chrono::steady_clock;
using sim::Report;

constexpr unsigned short kVendorId = 0xBCCE;
constexpr unsigned short kProductId = 0xB6E0;
constexpr unsigned short kReleaseNumber = 0x0100;
// As the umockdev bench names its units.
constexpr wchar_t kManufacturer[] = L"Pmsim";
constexpr wchar_t kProduct[] = L"Virtual Controller Unit";
constexpr unsigned short kUsagePage = 0xFF00;
constexpr unsigned short kUsage = 0x0001;
constexpr char kPathPrefix[] = "pmsim:";
constexpr size_t kQueuedAnswers = 64;  // hidraw's buffer of input reports
constexpr int kKeptCommands = 16;
constexpr size_t kErrorSize = 128;

void Complain(const std::string& text) {
  std::fprintf(stderr, "pmsim-hidapi: %s\n", text.c_str());
  std::fflush(stderr);
}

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

// A text into a fixed wide buffer, cut to fit (ASCII texts only).
template <size_t N>
void PutText(wchar_t (&out)[N], const char* text) {
  size_t i = 0;
  for (; i + 1 < N && text[i] != '\0'; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = L'\0';
}

// One scripted answer.
struct ScriptedAnswer {
  enum class Kind { kModel, kNone, kBytes } kind = Kind::kModel;
  Report bytes{};
  int delayMs = -1;  // below 0: the unit's latency
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a "text" line, escapes resolved.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      bytes += text[i];
      continue;
    }
    const char e = text[++i];
    if (e == 'n') bytes += '\n';
    else if (e == 'r') bytes += '\r';
    else if (e == 't') bytes += '\t';
    else if (e == '0') bytes += '\0';
    else if (e == 'x' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (e == '\\') bytes += '\\';
    else throw sim::OptionError("unknown escape \\" + std::string(1, e) + " in: " + text);
  }
  return bytes;
}

std::vector<ScriptedAnswer> ParseScript(const std::string& script) {
  std::vector<ScriptedAnswer> answers;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    std::string rest = line.substr(first);
    ScriptedAnswer answer;
    auto word = [&]() {
      const size_t end = rest.find(' ');
      std::string w = rest.substr(0, end);
      rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
      return w;
    };
    std::string kind = word();
    if (kind == "after") {
      const std::string ms = word();
      char* end = nullptr;
      const long value = std::strtol(ms.c_str(), &end, 10);
      if (ms.empty() || *end != '\0' || value < 0 || value > 3600 * 1000)
        throw sim::OptionError("after: not a whole number of milliseconds in: " + line);
      answer.delayMs = static_cast<int>(value);
      kind = word();
    }
    std::string bytes;
    if (kind == "model" && rest.empty()) {
      answer.kind = ScriptedAnswer::Kind::kModel;
    } else if (kind == "none" && rest.empty()) {
      answer.kind = ScriptedAnswer::Kind::kNone;
    } else if (kind == "text") {
      answer.kind = ScriptedAnswer::Kind::kBytes;
      bytes = Unescape(rest);
    } else if (kind == "hex") {
      answer.kind = ScriptedAnswer::Kind::kBytes;
      std::string digits;
      for (char c : rest) {
        if (c == ' ' || c == '\t') continue;
        if (HexValue(c) < 0) throw sim::OptionError("not a hex digit in: " + line);
        digits += c;
      }
      if (digits.size() % 2 != 0) throw sim::OptionError("odd number of hex digits in: " + line);
      for (size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(HexValue(digits[i]) * 16 + HexValue(digits[i + 1]));
    } else {
      throw sim::OptionError("not a scripted answer: " + line);
    }
    std::copy_n(bytes.begin(), std::min(bytes.size(), answer.bytes.size()), answer.bytes.begin());
    answers.push_back(answer);
  }
  return answers;
}

// One attached unit: the model, its identity as enumeration shows it, its latency and script,
// and the last commands it received.
class Unit {
 public:
  explicit Unit(const sim::UnitConfig& config) : model_(WithoutRecord(config)) { identify(config); }

  // The unit's answer to one command, and when it becomes readable; nullopt: no answer.
  std::optional<Report> answer(const uint8_t* data, size_t length, Clock::time_point* due) {
    std::optional<Report> reply = model_.answer(data, length);
    int delayMs = delayMs_.load(std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> hold(mutex_);
      Report& kept = kept_[static_cast<size_t>(received_ % kKeptCommands)];
      kept.fill(0);
      if (data != nullptr) std::copy_n(data, std::min(length, kept.size()), kept.begin());
      ++received_;
      if (!script_.empty()) {
        const ScriptedAnswer next = script_.front();
        script_.pop_front();
        if (next.kind == ScriptedAnswer::Kind::kNone) reply.reset();
        if (next.kind == ScriptedAnswer::Kind::kBytes) reply = next.bytes;
        if (next.delayMs >= 0) delayMs = next.delayMs;
      }
    }
    // An answer without latency is readable at once, whatever the clock says.
    *due = delayMs > 0 ? Clock::now() + std::chrono::milliseconds(delayMs) : Clock::time_point::min();
    return reply;
  }

  void configure(const std::vector<std::string>& options) {
    sim::UnitConfig config = model_.config();
    sim::UnitOptions::ApplyTo(config, options);
    config.recordCommands = false;
    model_.setConfig(config);
    identify(config);
  }

  void addScript(const std::vector<ScriptedAnswer>& answers) {
    std::lock_guard<std::mutex> hold(mutex_);
    script_.insert(script_.end(), answers.begin(), answers.end());
  }

  long long received() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return received_;
  }

  bool command(int age, unsigned char* out) const {
    std::lock_guard<std::mutex> hold(mutex_);
    if (age < 0 || age >= kKeptCommands || age >= received_) return false;
    const Report& kept = kept_[static_cast<size_t>((received_ - 1 - age) % kKeptCommands)];
    std::copy(kept.begin(), kept.end(), out);
    return true;
  }

  // The serial number as enumeration shows it: empty when the unit has none, as hidraw does.
  std::wstring serial() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return serial_;
  }

 private:
  static sim::UnitConfig WithoutRecord(sim::UnitConfig config) {
    config.recordCommands = false;  // the stand-in keeps the last few commands itself
    return config;
  }

  void identify(const sim::UnitConfig& config) {
    delayMs_.store(std::max(0, config.answerDelayMs));
    const std::string serial = config.serial.value_or("");
    std::lock_guard<std::mutex> hold(mutex_);
    serial_.assign(serial.begin(), serial.end());
  }

  sim::UnitModel model_;
  std::atomic<int> delayMs_{0};
  mutable std::mutex mutex_;
  std::wstring serial_;
  std::deque<ScriptedAnswer> script_;
  std::array<Report, kKeptCommands> kept_{};
  long long received_ = 0;
};

// The attached units, created from the environment on first use.
class Units {
 public:
  // False when the environment describes no valid units (the reason went to standard error).
  bool ready() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!created_) create();
    return valid_;
  }

  std::shared_ptr<Unit> at(int index) {
    if (!ready()) return nullptr;
    std::lock_guard<std::mutex> hold(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= units_.size()) return nullptr;
    return units_[static_cast<size_t>(index)];
  }

  int count() {
    if (!ready()) return 0;
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<int>(units_.size());
  }

 private:
  void create() {
    created_ = true;
    try {
      const char* options = std::getenv("PMSIM_OPTIONS");
      const std::vector<sim::UnitConfig> configs =
          sim::ParseUnitOptions(options != nullptr ? sim::SplitWords(options) : std::vector<std::string>{});
      for (const sim::UnitConfig& config : configs) units_.push_back(std::make_shared<Unit>(config));
    } catch (const std::exception& error) {
      Complain(std::string("PMSIM_OPTIONS: ") + error.what());
      units_.clear();
      return;
    }
    if (const char* file = std::getenv("PMSIM_SCRIPT"); file != nullptr && *file != '\0') {
      std::ifstream in(file, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      if (!in) {
        Complain(std::string("PMSIM_SCRIPT: cannot read ") + file);
        units_.clear();
        return;
      }
      try {
        if (!units_.empty()) units_.front()->addScript(ParseScript(text.str()));
      } catch (const std::exception& error) {
        Complain(std::string("PMSIM_SCRIPT: ") + error.what());
        units_.clear();
        return;
      }
    }
    valid_ = true;
  }

  std::mutex mutex_;
  bool created_ = false;
  bool valid_ = false;
  std::vector<std::shared_ptr<Unit>> units_;
};

// Released when the library is unloaded or the process ends; a device still open keeps its unit.
Units& TheUnits() {
  static Units units;
  return units;
}

// Text of the last failure without a device.
std::mutex globalErrorMutex;
wchar_t globalError[kErrorSize];
bool globalFailed = false;

void SetGlobalError(const char* text) {
  std::lock_guard<std::mutex> hold(globalErrorMutex);
  globalFailed = text != nullptr;
  if (text != nullptr) PutText(globalError, text);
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

// Held while a read waits for an answer. A device's answer wakes the reader the moment the
// device delivers it; the stand-in's answers are due at a time instead, and an ordinary thread's
// timed wait on Linux may end up to 50 us late (its timer slack). So the reading thread's slack
// is cut to the least while it waits, and restored afterwards.
class PreciseWait {
 public:
#if defined(__linux__)
  PreciseWait() : slack_(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) {
    if (slack_ > 1) prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  }
  ~PreciseWait() {
    if (slack_ > 1) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack_), 0, 0, 0);
  }

 private:
  int slack_;
#else
  // Elsewhere the wait is as precise as the platform makes it.
  ~PreciseWait() {}
#endif
};

// One open device: its unit and the answers waiting for reads, oldest first.
struct hid_device_ {
  struct Waiting {
    Report bytes;
    Clock::time_point due;
  };

  std::shared_ptr<Unit> unit;
  std::mutex mutex;
  std::condition_variable arrived;
  std::array<Waiting, kQueuedAnswers> queue{};
  size_t first = 0;
  size_t count = 0;
  bool nonblocking = false;
  bool failed = false;
  wchar_t error[kErrorSize] = {};

  void fail(const char* text) {
    failed = text != nullptr;
    if (text != nullptr) PutText(error, text);
  }
};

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
  auto* dev = new (std::nothrow) hid_device_;
  if (dev == nullptr) {
    SetGlobalError("Failed to open a device: out of memory");
    return nullptr;
  }
  dev->unit = std::move(unit);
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
    std::lock_guard<std::mutex> hold(dev->mutex);
    dev->fail("Invalid argument");
    return -1;
  }
  // Report number 0 is not sent: the unit has no numbered reports.
  const size_t skip = data[0] == 0 ? 1 : 0;
  Clock::time_point due;
  const std::optional<Report> reply = dev->unit->answer(data + skip, length - skip, &due);
  std::lock_guard<std::mutex> hold(dev->mutex);
  if (reply && dev->count < kQueuedAnswers) {
    dev->queue[(dev->first + dev->count) % kQueuedAnswers] = {*reply, due};
    ++dev->count;
    dev->arrived.notify_all();
  }
  dev->fail(nullptr);
  return static_cast<int>(length);
}

STANDIN_EXPORT int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
  if (dev == nullptr) return -1;
  std::unique_lock<std::mutex> hold(dev->mutex);
  if (data == nullptr) {
    dev->fail("Invalid argument");
    return -1;
  }
  auto deliver = [&]() {
    const Report& answer = dev->queue[dev->first].bytes;
    const size_t n = std::min(length, answer.size());
    std::memcpy(data, answer.data(), n);
    dev->first = (dev->first + 1) % kQueuedAnswers;
    --dev->count;
    dev->fail(nullptr);
    return static_cast<int>(n);
  };
  // The clock is read only when no answer is ready without it; the time-out counts from then.
  std::optional<Clock::time_point> deadline;
  for (;;) {
    if (dev->count > 0 && dev->queue[dev->first].due == Clock::time_point::min()) return deliver();
    const Clock::time_point now = Clock::now();
    if (!deadline) deadline = now + std::chrono::milliseconds(std::max(0, milliseconds));
    if (dev->count > 0 && dev->queue[dev->first].due <= now) return deliver();
    if (milliseconds >= 0 && now >= *deadline) {
      dev->fail(nullptr);
      return 0;
    }
    // Until the next answer is due, an answer arrives, or the time-out passes. Only a wait that
    // ends when an answer is due is made precise: a time-out ends as a caller's poll would.
    if (dev->count > 0 && (milliseconds < 0 || dev->queue[dev->first].due <= *deadline)) {
      const PreciseWait precise;
      dev->arrived.wait_until(hold, dev->queue[dev->first].due);
    } else if (dev->count > 0) {
      dev->arrived.wait_until(hold, *deadline);
    } else if (milliseconds >= 0) {
      dev->arrived.wait_until(hold, *deadline);
    } else {
      dev->arrived.wait(hold);
    }
  }
}

STANDIN_EXPORT int hid_read(hid_device* dev, unsigned char* data, size_t length) {
  if (dev == nullptr) return -1;
  bool nonblocking;
  {
    std::lock_guard<std::mutex> hold(dev->mutex);
    nonblocking = dev->nonblocking;
  }
  return hid_read_timeout(dev, data, length, nonblocking ? 0 : -1);
}

STANDIN_EXPORT int hid_set_nonblocking(hid_device* dev, int nonblock) {
  if (dev == nullptr) return -1;
  std::lock_guard<std::mutex> hold(dev->mutex);
  dev->nonblocking = nonblock != 0;
  return 0;
}

// The unit has no feature reports: both directions fail, as the device refuses them.
STANDIN_EXPORT int hid_send_feature_report(hid_device* dev, const unsigned char* /*data*/, size_t /*length*/) {
  if (dev == nullptr) return -1;
  std::lock_guard<std::mutex> hold(dev->mutex);
  dev->fail("ioctl (SFEATURE): Broken pipe");
  return -1;
}

STANDIN_EXPORT int hid_get_feature_report(hid_device* dev, unsigned char* /*data*/, size_t /*length*/) {
  if (dev == nullptr) return -1;
  std::lock_guard<std::mutex> hold(dev->mutex);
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
STANDIN_EXPORT int hid_get_indexed_string(hid_device* dev, int /*string_index*/, wchar_t* /*string*/, size_t /*maxlen*/) {
  if (dev == nullptr) return -1;
  std::lock_guard<std::mutex> hold(dev->mutex);
  dev->fail("hid_get_indexed_string: not supported");
  return -1;
}

STANDIN_EXPORT const wchar_t* hid_error(hid_device* dev) {
  if (dev != nullptr) {
    std::lock_guard<std::mutex> hold(dev->mutex);
    return dev->failed ? dev->error : L"Success";
  }
  std::lock_guard<std::mutex> hold(globalErrorMutex);
  return globalFailed ? globalError : L"Success";
}

// The control functions of standin_control.h.

STANDIN_EXPORT int pmsim_unit_count(void) { return TheUnits().count(); }

STANDIN_EXPORT int pmsim_configure(int unit, const char* options) {
  const std::shared_ptr<Unit> target = TheUnits().at(unit);
  if (target == nullptr) return -1;
  try {
    target->configure(sim::SplitWords(options != nullptr ? options : ""));
    return 0;
  } catch (const std::exception& error) {
    Complain(std::string("pmsim_configure: ") + error.what());
    return -1;
  }
}

STANDIN_EXPORT int pmsim_script(int unit, const char* script) {
  const std::shared_ptr<Unit> target = TheUnits().at(unit);
  if (target == nullptr) return -1;
  try {
    target->addScript(ParseScript(script != nullptr ? script : ""));
    return 0;
  } catch (const std::exception& error) {
    Complain(std::string("pmsim_script: ") + error.what());
    return -1;
  }
}

STANDIN_EXPORT long long pmsim_command_count(int unit) {
  const std::shared_ptr<Unit> target = TheUnits().at(unit);
  return target != nullptr ? target->received() : -1;
}

STANDIN_EXPORT int pmsim_command(int unit, int age, unsigned char out[64]) {
  const std::shared_ptr<Unit> target = TheUnits().at(unit);
  if (target == nullptr || out == nullptr || !target->command(age, out)) return -1;
  return 64;
}

#if defined(_WIN32)
// Only records how the DLL leaves its process (reserved is null for FreeLibrary).
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) RecordCall(reserved == nullptr ? "detach: freed" : "detach: process exit");
  return TRUE;
}
#endif

}  // extern "C"
