#include "fuzz_support.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fake_hidapi.h"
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
  static const int32_t kValues[] = {0,    1,    5,    16,   17,  -1,        99,        100,  300,
                                    800,  150,  -812, 2442, 433, 850,       5500,      1000, 10000,
                                    2400, 3000, 5000, 6000, 101, INT32_MAX, INT32_MIN, 15,   32};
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

// The fake hidapi's answers taken from the fuzzer's bytes. Each write takes a byte: from 0xF8 the
// write fails; below 0xE0 the next 64 bytes are its answer; else it stays unanswered. At most one
// answer waits: a write that goes through drops one not yet read.
class ByteAnswers : public fake::AnswerSource {
 public:
  Bytes* source = nullptr;

  bool Written(fake::Hid& hid, fake::Device&, const unsigned char*, size_t) override {
    if (source->Empty()) return false;
    const uint8_t how = source->Byte();
    if (how >= 0xF8) return false;
    hid.answers.clear();
    if (how < 0xE0) {
      std::vector<unsigned char> answer(64);
      source->Fill(answer.data(), answer.size());
      hid.answers.push_back({answer, 0});
    }
    return true;
  }

  // Once the input is used up, reads fail at once, so that every wait ends.
  int NothingWaiting() override { return source->Empty() ? -1 : 0; }
};

ByteAnswers answers;

// A device without a unit model: the bytes answer. Copied, so that no model is made per input.
const fake::Device& ByteDevice() {
  static const fake::Device device = [] {
    fake::Device d;
    d.unit = nullptr;
    return d;
  }();
  return device;
}

// Never destroyed: the library may still reach its hidapi while the process ends.
fake::Hid& Hid() {
  static fake::Hid* hid = new fake::Hid(&answers);
  return *hid;
}

}  // namespace

void Begin(Bytes* bytes, int units) {
  using namespace pmcore;
  static bool once = [] {
    platform::UseVirtualClock(true);
    std::freopen("/dev/null", "w", stdout);  // the library prints what it reads
    Hid();
    return true;
  }();
  (void)once;
  fake::Hid& hid = Hid();
  lib.Reset();  // devices of the last input released while the stand-in still has them
  answers.source = bytes;
  hid.answers.clear();
  hid.writes.clear();
  hid.readTimeouts.clear();
  hid.opened.clear();
  hid.devices.clear();
  for (int i = 0; i < units; ++i) {
    const uint8_t length = bytes->Byte() % 20;
    std::wstring serial;
    for (uint8_t k = 0; k < length; ++k) serial += static_cast<wchar_t>(bytes->Byte());
    fake::Device device = ByteDevice();
    device.serial = length != 19 ? std::optional<std::wstring>(serial) : std::nullopt;
    device.path = "/dev/hidraw" + std::to_string(i);
    hid.devices.push_back(device);
  }
  if (diagnostics.libLog == nullptr) diagnostics.libLog = std::fopen("/dev/null", "w");
}

}  // namespace fuzz
