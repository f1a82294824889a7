// A bench of virtual controller units (USB HID 0xBCCE:0xB6E0) on a umockdev
// testbed. The testbed and the unit servers live in this process, which runs
// without the umockdev preload; programs run with childEnvironment() (run()
// does that) find the units through the real hidraw backend of hidapi.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "unit_model.h"

namespace sim {

class Bench {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  // Creates the testbed (a temporary folder; the testbed also sets UMOCKDEV_DIR
  // in this process's environment). Throws std::runtime_error on failure.
  Bench();
  // Stops the unit servers and removes the testbed with its folder.
  ~Bench();
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // Plugs in one more unit: /dev/hidraw<index> with its sysfs entries (hid device
  // 0003:BCCE:B6E0.<index+1>, usb port 1-<index+1>), and starts its server.
  // Returns the unit's index (0, 1, ...). Throws std::invalid_argument for a serial
  // number with a newline or backslash, std::runtime_error when the testbed refuses the unit.
  int addUnit(const UnitConfig& config = {});
  // Unplugs a unit: its node and sysfs entries disappear, clients that hold it
  // open see the device disconnected. Its model stays readable through unit().
  void removeUnit(int index);
  bool plugged(int index) const;

  // Throws std::out_of_range for an unknown index.
  UnitModel& unit(int index);
  const UnitModel& unit(int index) const;
  size_t unitCount() const;
  std::string devicePath(int index) const;  // "/dev/hidraw<index>"

  // What a program needs to see the units: UMOCKDEV_DIR and LD_PRELOAD (the
  // umockdev preload in front of any LD_PRELOAD of this process).
  Environment childEnvironment() const;

  // Runs argv (looked up in PATH) under the preload with extraEnv added, and
  // waits for it, killing it after timeoutSeconds (<= 0: no limit). Returns its
  // exit status, 128+signal when a signal ended it, 127 when it could not be
  // started. With output non-null the child's stdout and stderr are collected
  // there; otherwise the child shares this process's standard streams.
  int run(const std::vector<std::string>& argv, std::string* output = nullptr, const Environment& extraEnv = {},
          int timeoutSeconds = 60);

  // Passes signal on to the child that run() is waiting for, if any.
  // Async-signal-safe: meant for signal handlers of the calling program.
  static void forwardSignal(int signal) noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim
