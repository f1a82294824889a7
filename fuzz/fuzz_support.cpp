#include "fuzz_support.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "hid.h"
#include "platform/platform.h"

namespace fuzz {

uint8_t Bytes::Byte() {
  if (size_ == 0) return 0;
  --size_;
  return *data_++;
}

int32_t Bytes::Int() {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
  return static_cast<int32_t>(value);
}

int32_t Bytes::Interesting() {
  static const int32_t kValues[] = {0,    1,    5,    16,   17,     -1,      99,       100,      300,
                                    800,  150,  -812, 2442, 433,    850,     5500,     1000,     10000,
                                    2400, 3000, 5000, 6000, 101,    INT32_MAX, INT32_MIN, 15,   32};
  const uint8_t pick = Byte();
  if (pick < 200) return kValues[pick % (sizeof kValues / sizeof kValues[0])];
  return Int();
}

std::string Bytes::Text(size_t max) {
  const size_t n = size_ < max ? size_ : max;
  std::string text(reinterpret_cast<const char*>(data_), n);
  data_ += n;
  size_ -= n;
  return text;
}

void Bytes::Fill(uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) out[i] = Byte();
}

namespace {

Bytes* source = nullptr;
std::vector<std::wstring> serials;
std::vector<bool> hasSerial;
bool answerPending = false;
uint8_t answer[64];
int deviceToken;

hid_device_info* Enumerate(unsigned short vendorId, unsigned short productId) {
  hid_device_info* head = nullptr;
  if ((vendorId != 0 && vendorId != PMCORE_VENDOR_ID) || (productId != 0 && productId != PMCORE_PRODUCT_ID)) return head;
  for (size_t i = serials.size(); i-- > 0;) {
    auto* info = new hid_device_info{};
    info->path = new char[32];
    std::snprintf(info->path, 32, "/dev/hidraw%zu", i);
    info->vendor_id = PMCORE_VENDOR_ID;
    info->product_id = PMCORE_PRODUCT_ID;
    if (hasSerial[i]) {
      info->serial_number = new wchar_t[serials[i].size() + 1];
      std::wmemcpy(info->serial_number, serials[i].c_str(), serials[i].size() + 1);
    }
    info->next = head;
    head = info;
  }
  return head;
}

void FreeEnumeration(hid_device_info* devices) {
  while (devices != nullptr) {
    hid_device_info* next = devices->next;
    delete[] devices->path;
    delete[] devices->serial_number;
    delete devices;
    devices = next;
  }
}

void* OpenPath(const char*) { return &deviceToken; }

int Write(void*, const unsigned char*, size_t length) {
  if (source->Empty()) return -1;
  const uint8_t how = source->Byte();
  if (how >= 0xF8) return -1;  // the write fails
  answerPending = how < 0xE0;
  if (answerPending) source->Fill(answer, sizeof answer);
  return static_cast<int>(length);
}

int ReadTimeout(void*, unsigned char* data, size_t length, int) {
  if (answerPending) {
    answerPending = false;
    const size_t n = length < sizeof answer ? length : sizeof answer;
    std::memcpy(data, answer, n);
    return static_cast<int>(n);
  }
  return source->Empty() ? -1 : 0;
}

int Ok() { return 0; }
int SetNonblocking(void*, int) { return 0; }
int Feature(void*, const unsigned char*, size_t) { return -1; }
int GetFeature(void*, unsigned char*, size_t) { return -1; }
void Close(void*) {}
int String(void*, wchar_t*, size_t) { return -1; }
int Indexed(void*, int, wchar_t*, size_t) { return -1; }
const wchar_t* Error(void*) { return L"stand-in failure"; }

const pmcore::hid::Backend kBackend = {
    Ok, Ok, Enumerate, FreeEnumeration, OpenPath, Write, ReadTimeout, SetNonblocking, Feature,
    GetFeature, Close, String, String, String, Indexed, Error,
};

}  // namespace

void Begin(Bytes* bytes, int units) {
  using namespace pmcore;
  static bool once = [] {
    platform::UseVirtualClock(true);
    std::freopen("/dev/null", "w", stdout);  // the library prints what it reads
    hid::UseBackend(&kBackend);
    return true;
  }();
  (void)once;
  source = bytes;
  answerPending = false;
  serials.clear();
  hasSerial.clear();
  for (int i = 0; i < units; ++i) {
    const uint8_t length = bytes->Byte() % 20;
    std::wstring serial;
    for (uint8_t k = 0; k < length; ++k) serial += static_cast<wchar_t>(bytes->Byte());
    serials.push_back(serial);
    hasSerial.push_back(length != 19);
  }
  for (ControlUnit& unit : cuTable) {
    if (unit.hidDevice != nullptr) hid_close(unit.hidDevice);
    unit.hidDevice = nullptr;
    unit.open_flag = false;
    unit.typeCode = 0;
    unit.chosenPort = 0;
    unit.unitLogRepeats.Reset();
  }
  init_flag = units_open_flag = unitLost = lostInCall = false;
  boardNum = cuNum = list_counter = portCount = 0;
  band24Offset = band5Offset = 0;
  std::memset(infoTable, 0, sizeof infoTable);
  std::memset(g_counter, 0, sizeof g_counter);
  std::memset(listSN, 0, sizeof listSN);
  std::memset(openSN, 0, sizeof openSN);
  std::memset(lastErrorText, 0, sizeof lastErrorText);
  if (libLog == nullptr) libLog = std::fopen("/dev/null", "w");
}

void OpenUnitZero() {
  pmcore::cuNum = 1;
  pmcore::units_open_flag = true;
  pmcore::ControlUnit& unit = pmcore::cuTable[0];
  unit.hidDevice = hid_open_path("/dev/hidraw0");
  unit.open_flag = unit.hidDevice != nullptr;
}

}  // namespace fuzz
