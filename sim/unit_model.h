// Behaviour of one virtual controller unit: what it answers to each 64-byte
// command report. No transport here; the bench (or anything else that stands
// in for the USB link) feeds the model one report at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// One report as the unit sends or receives it: 64 data bytes, no report number.
using Report = std::array<uint8_t, 64>;

struct UnitConfig {
  // USB serial number, taken when the unit is plugged in; nullopt: the device
  // has no serial number (empty HID_UNIQ).
  std::optional<std::string> serial = "SIM000000001";
  // The information line in flash; nullopt: erased flash. "write flash:" replaces it.
  std::optional<std::string> record = "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3";
  // The bytes the unit puts at the start of its answer to "set".
  std::string setAnswer = "OK";
  // "write flash:" answered with the echo and "OK" at bytes 12,13 (and stored);
  // false: echo only, flash unchanged.
  bool acknowledgeWrite = true;
  // Never answers and ignores what it receives (commands are still recorded).
  bool silent = false;
  // Each answer is delivered this many milliseconds after its command.
  int answerDelayMs = 0;
  // Value of text readings ("$-23.45 dBm").
  double powerDbm = -23.45;
};

// Thread-safe: the transport calls answer() from its own thread while tests
// inspect and reconfigure the unit from theirs.
class UnitModel {
 public:
  explicit UnitModel(UnitConfig config = {});
  UnitModel(const UnitModel&) = delete;
  UnitModel& operator=(const UnitModel&) = delete;

  // One output report as the unit receives it (report number removed; shorter
  // input is padded with zeros, longer input cut at 64 bytes). Returns the
  // answer, or nullopt when the unit stays silent.
  std::optional<Report> answer(const uint8_t* data, size_t len);

  // Every report received (64 bytes each), in order.
  std::vector<std::vector<uint8_t>> commands() const;
  void clearCommands();

  // Current flash line, nullopt when erased.
  std::optional<std::string> flash() const;
  // Code of the last "set" command (the switch position), nullopt before the first.
  std::optional<uint16_t> lastSetCode() const;

  UnitConfig config() const;
  void setConfig(const UnitConfig& config);

 private:
  Report answerSet(const Report& command);
  Report answerReadFlash() const;
  Report answerWriteFlash(const Report& command);
  Report answerReading(int frequencyCode) const;
  double powerAt(int frequencyCode) const;

  mutable std::mutex mutex_;
  UnitConfig config_;
  std::vector<std::vector<uint8_t>> commands_;
  std::optional<uint16_t> lastSetCode_;
};

}  // namespace sim
