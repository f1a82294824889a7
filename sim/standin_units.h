// The stand-in's attached units: each unit's model, identity, latency, script and last commands.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "standin_script.h"
#include "unit_model.h"
#include "unit_options.h"

namespace standin {

using Clock = std::chrono::steady_clock;

constexpr int kKeptCommands = 16;

// A reason the stand-in cannot do what it was asked, on standard error.
void Complain(const std::string& text);

// One attached unit: the model, its identity as enumeration shows it, its latency and script,
// and the last commands it received.
class Unit {
 public:
  explicit Unit(const sim::UnitConfig& config);

  // The unit's answer to one command, and when it becomes readable; nullopt: no answer.
  std::optional<sim::Report> answer(const uint8_t* data, size_t length, Clock::time_point* due);

  void configure(const std::vector<std::string>& options);
  void addScript(const std::vector<ScriptedAnswer>& answers);
  long long received() const;
  bool command(int age, unsigned char* out) const;

  // The serial number as enumeration shows it: empty when the unit has none, as hidraw does.
  std::wstring serial() const;

 private:
  static sim::UnitConfig WithoutRecord(sim::UnitConfig config);
  void identify(const sim::UnitConfig& config);

  sim::UnitModel model_;
  std::atomic<int> delayMs_{0};
  mutable std::mutex mutex_;
  std::wstring serial_;
  std::deque<ScriptedAnswer> script_;
  std::array<sim::Report, kKeptCommands> kept_{};
  long long received_ = 0;
};

// The attached units, created from the environment on first use.
class Units {
 public:
  // False when the environment describes no valid units (the reason went to standard error).
  bool ready();
  std::shared_ptr<Unit> at(int index);
  int count();

 private:
  void create();

  std::mutex mutex_;
  bool created_ = false;
  bool valid_ = false;
  std::vector<std::shared_ptr<Unit>> units_;
};

// Released when the library is unloaded or the process ends; a device still open keeps its unit.
Units& TheUnits();

}  // namespace standin
