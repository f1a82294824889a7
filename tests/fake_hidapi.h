// The one fake hidapi of the unit tests and the fuzzers: the library's hid table over devices set
// up in this process, every call counted, nothing waiting; a pluggable source answers the writes.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hid.h"
#include "unit_model.h"

namespace fake {

struct Device {
  unsigned short vendorId = PMCORE_VENDOR_ID;
  unsigned short productId = PMCORE_PRODUCT_ID;
  std::optional<std::wstring> serial = L"SN0000000001";
  std::string path = "/dev/hidraw0";
  // What the unit answers to the reports written to it; none: reports are only recorded.
  std::shared_ptr<sim::UnitModel> unit = std::make_shared<sim::UnitModel>();
  // Answers "get" commands in place of the unit model when set; nullopt leaves one unanswered.
  std::function<std::optional<std::string>(const std::string& command)> answerGet;
};

struct Hid;

// Where the answers to the written reports come from: the devices' unit models in the unit tests,
// the fuzzer's bytes in the fuzzers.
class AnswerSource {
 public:
  virtual ~AnswerSource() = default;
  // A report written to `device` (as hidapi takes it: the report number first): queues what the
  // device answers on hid.answers. False: the write fails and is not recorded.
  virtual bool Written(Hid& hid, Device& device, const unsigned char* data, size_t length) = 0;
  // What a read returns while no answer waits: 0 (none yet) or -1 (the read fails).
  virtual int NothingWaiting() { return 0; }
};

struct Hid {
  std::vector<Device> devices;
  bool openFails = false;
  // Reports to deliver, each after a number of empty polls.
  struct Answer {
    std::vector<unsigned char> bytes;
    int emptyPollsFirst = 0;
  };
  std::deque<Answer> answers;
  bool readFails = false;
  bool writeFails = false;
  // One call that throws instead of answering ("enumerate", "write" or "close"): how the tests
  // bring an exception to the library's guards.
  std::string throwIn;

  int readCalls = 0;
  std::vector<int> readTimeouts;
  std::vector<std::vector<unsigned char>> writes;
  std::vector<std::string> opened;
  int openHandles = 0;
  int exitCalls = 0;

  // Answers the writes: each device's unit model and answerGet unless the installer names another.
  AnswerSource* const source;

  // Installs this stand-in as the library's hidapi until destroyed (null source: the unit models).
  explicit Hid(AnswerSource* answers = nullptr);
  ~Hid();
  Hid(const Hid&) = delete;
  Hid& operator=(const Hid&) = delete;
};

}  // namespace fake
