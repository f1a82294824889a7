// A hidapi stand-in for unit tests: devices and answers are set up by the test, every call is
// counted, and nothing waits.
#pragma once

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

  int readCalls = 0;
  std::vector<int> readTimeouts;
  std::vector<std::vector<unsigned char>> writes;
  std::vector<std::string> opened;
  int openHandles = 0;
  int exitCalls = 0;

  // Installs this stand-in as the library's hidapi until destroyed.
  Hid();
  ~Hid();
  Hid(const Hid&) = delete;
  Hid& operator=(const Hid&) = delete;
};

}  // namespace fake
