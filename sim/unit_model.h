// Behaviour of one virtual controller unit: what it answers to each 64-byte
// command report. No transport here; the bench (or anything else that stands
// in for the USB link) feeds the model one report at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// One report as the unit sends or receives it: 64 data bytes, no report number.
using Report = std::array<uint8_t, 64>;

// How the unit answers "get" followed by frequency digits.
enum class ReadingForm {
  kText,       // "$-23.45 dBm"
  kTrace,      // '[', two unused bytes, 60 sample characters, ']'
  kAlternate,  // text, trace, text, ...: one form per answered "get", text first
  // The form the asker wants, as far as the command tells it: a trace for digits that only a
  // trace reading sends (three of them, or four that no text reading's frequency code has).
  // Both readings send the same digits in the bands of the text codes; there the unit answers
  // in the form it answered last, and in the other form when the same "get" comes again right
  // after a reading answer (the asker skipped that answer and repeats its command).
  kAsAsked,
};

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
  // false: "write flash:" is acknowledged but the flash keeps its line (a failing flash).
  bool storeWrites = true;
  // Never answers and ignores what it receives (commands are still recorded).
  bool silent = false;
  // Each answer is delivered this many milliseconds after its command.
  int answerDelayMs = 0;
  // Power the unit measures: the value of text readings ("$-23.45 dBm") and the
  // level of trace samples, unless powerList or portPowerDbm gives another.
  double powerDbm = -23.45;

  // Readings ("get" + frequency digits).
  ReadingForm readingForm = ReadingForm::kText;
  // Sent as is (cut at 64 bytes) in place of the formatted text reading.
  std::optional<std::string> textReading;
  // The first N "get" commands of each run of consecutive ones are answered with
  // 64 zero bytes; any other command ends the run.
  int answerAfterGets = 0;
  // false: every "get" is answered with 64 zero bytes.
  bool answerReadings = true;
  // Successive answered readings take these values in turn, from the first again
  // after the last, in place of powerDbm. In the alternate form a text answer and
  // the trace answer after it share one value, so that each kind of reading, which
  // skips the answers of the other kind, also sees every value in turn.
  std::vector<double> powerList;
  // Uniform noise in [-noiseDb, +noiseDb] added to each value (each trace sample
  // draws its own), from a pseudo-random sequence that starts at noiseSeed.
  double noiseDb = 0;
  uint64_t noiseSeed = 1;
  // Power while the switch is on an RF port (0: the reset position), in place of
  // powerDbm and powerList. The port is decoded from the last "set" code by the
  // switch codes of the type and port count in the unit's record.
  std::map<int, double> portPowerDbm;
  // Added to readings at a frequency code (the digits after "get": 2442, 4330, 433).
  std::map<int, double> frequencyOffsetDb;
  // Trace answers carry these sample characters as they are instead of the power
  // (60 used; a shorter text leaves zero bytes, which stand for no level).
  std::optional<std::string> traceSamples;
  // false: trace answers lack the closing ']' (byte 63 repeats the last sample).
  bool closeTrace = true;

  // The latest commands received are kept for commands() (at most kRecordedCommands, so that a
  // unit left running for days keeps its memory flat); false for long runs, which keep nothing
  // and so allocate nothing per command.
  bool recordCommands = true;
};

// Commands a unit keeps for commands(): the latest ones; older ones are dropped.
constexpr size_t kRecordedCommands = 4096;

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

  // The latest reports received (64 bytes each, at most kRecordedCommands), in order.
  std::vector<std::vector<uint8_t>> commands() const;
  void clearCommands();

  // Current flash line, nullopt when erased.
  std::optional<std::string> flash() const;
  // Code of the last "set" command (the switch position), nullopt before the first.
  std::optional<uint16_t> lastSetCode() const;
  // RF port the switch is on (0: the reset position): the last "set" code decoded
  // by the record's type and port count. nullopt before the first "set", for a
  // code without a port, and for a record that names no type or port count.
  std::optional<int> port() const;

  UnitConfig config() const;
  // Takes effect with the next command. The reading sequence starts afresh (power
  // list, answer form, noise, run of "get" commands); the switch position and the
  // recorded commands stay.
  void setConfig(const UnitConfig& config);

 private:
  Report answerSet(const Report& command);
  Report answerReadFlash() const;
  Report answerWriteFlash(const Report& command);
  Report answerReading(const std::string& command, int frequencyCode);
  bool traceAsked(const std::string& command, int frequencyCode);
  Report textReading(double dbm) const;
  Report traceReading(double dbm);
  std::optional<int> portLocked() const;
  double powerAt(int frequencyCode) const;
  double noise();
  void restartReadings();

  mutable std::mutex mutex_;
  UnitConfig config_;
  std::deque<std::vector<uint8_t>> commands_;
  std::optional<uint16_t> lastSetCode_;
  // The reading sequence.
  int getRun_ = 0;             // "get" commands in the current run
  uint64_t readingCount_ = 0;  // readings answered so far
  // The as-asked form: the "get" just answered with a reading (empty after any other command or
  // a zero answer), the form of the latest reading answer, and the answers skipped by a repeat.
  std::string answeredGet_;
  bool answeredTrace_ = false;
  uint64_t skippedAnswers_ = 0;
  uint64_t noiseState_ = 0;
};

}  // namespace sim
