#include "unit_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <utility>

namespace sim {

namespace {

constexpr char kSet[] = "set";
constexpr char kGet[] = "get";
constexpr char kReadFlash[] = "read flash";
constexpr char kWriteFlash[] = "write flash:";
constexpr size_t kWriteFlashLength = sizeof(kWriteFlash) - 1;         // 12
constexpr size_t kMaxFlashLine = sizeof(Report) - kWriteFlashLength;  // 52
constexpr size_t kTraceSamples = 60;
constexpr size_t kFirstSample = 3;  // bytes 1 and 2 of a trace answer are not used
constexpr int kHighestPort = 16;

bool startsWith(const Report& report, const char* text) {
  return std::memcmp(report.data(), text, std::strlen(text)) == 0;
}

// The command as a C string: the bytes up to the first NUL.
std::string commandText(const Report& report) {
  const auto end = std::find(report.begin(), report.end(), uint8_t{0});
  return std::string(report.begin(), end);
}

Report textReport(const std::string& text) {
  Report report{};
  std::copy_n(text.begin(), std::min(text.size(), report.size()), report.begin());
  return report;
}

// "get" followed by nothing but decimal digits: the frequency code; otherwise -1.
int frequencyCode(const std::string& command) {
  const std::string digits = command.substr(std::strlen(kGet));
  if (digits.empty() || digits.size() > 5) return -1;
  int code = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code;
}

// One trace sample: the power rounded to whole dBm. 0..9 are sent as digits,
// -1..-26 as 'A'..'Z', -27..-52 as 'a'..'z'; above 9 is sent as 9, below -52 as
// a space (no level).
char sampleCharacter(double dbm) {
  if (std::isnan(dbm)) return ' ';
  const long level = std::lround(std::clamp(dbm, -1000.0, 1000.0));
  if (level > 9) return '9';
  if (level >= 0) return static_cast<char>('0' + level);
  if (level >= -26) return static_cast<char>('A' - 1 - level);
  if (level >= -52) return static_cast<char>('a' - 27 - level);
  return ' ';
}

// Type code by the record's type tag (field 2); nullopt for an unknown tag.
std::optional<int> typeCode(const std::string& tag) {
  if (tag == "T0" || tag == "T5") return 0;
  if (tag == "T1") return 1;
  if (tag == "T3") return 3;
  if (tag == "T8") return 8;
  return std::nullopt;
}

// Port count by the record's model name (field 1): the first of "4", "8", "16"
// and "1" that the name contains.
std::optional<int> portCount(const std::string& name) {
  const std::pair<const char*, int> counts[] = {{"4", 4}, {"8", 8}, {"16", 16}, {"1", 1}};
  for (const auto& [digits, count] : counts) {
    if (name.find(digits) != std::string::npos) return count;
  }
  return std::nullopt;
}

// The switch code that selects a port (0 to 16) on a unit of this type and port
// count; nullopt where the unit has none.
std::optional<uint16_t> switchCode(int type, int count, int port) {
  const int index = port - 1;  // within 0..15 for the RF ports
  switch (type) {
    case 0: {  // four 3-bit fields, one per group of four ports; 4 = group unused
      int code = 0;
      for (int group = 0; group < 4; ++group) {
        const int field = port > 0 && index / 4 == group ? index % 4 : 4;
        code |= field << (3 * group);
      }
      return static_cast<uint16_t>(code);
    }
    case 1:
      if (port == 0) return 0x008;
      if (port <= 4) return static_cast<uint16_t>(index);
      return std::nullopt;
    case 8:
      if (port >= 1 && port <= 8) return static_cast<uint16_t>(index);
      return std::nullopt;
    case 3:
      if (port == 0) return std::nullopt;
      if (count == 4) return static_cast<uint16_t>(index);
      if (count == 8 && port <= 4) return static_cast<uint16_t>(index);
      if (count == 8 && port <= 8) return static_cast<uint16_t>(0x030 | ((port - 5) << 2));
      if (count == 16) return static_cast<uint16_t>(((index / 4) << 8) | ((index % 4) << (2 * (index / 4))));
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// The port that a switch code selects on the unit with this record.
std::optional<int> decodePort(const std::string& record, uint16_t code) {
  std::istringstream fields(record);
  std::string name, tag;
  if (!(fields >> name >> tag)) return std::nullopt;
  const std::optional<int> type = typeCode(tag);
  const std::optional<int> count = portCount(name);
  if (!type || !count) return std::nullopt;
  for (int port = 0; port <= kHighestPort; ++port) {
    if (switchCode(*type, *count, port) == code) return port;
  }
  return std::nullopt;
}

}  // namespace

UnitModel::UnitModel(UnitConfig config) : config_(std::move(config)) { restartReadings(); }

std::optional<Report> UnitModel::answer(const uint8_t* data, size_t len) {
  Report command{};
  if (data != nullptr) std::copy_n(data, std::min(len, command.size()), command.begin());

  std::lock_guard<std::mutex> lock(mutex_);
  if (config_.recordCommands) {
    if (commands_.size() == kRecordedCommands) commands_.pop_front();
    commands_.emplace_back(command.begin(), command.end());
  }
  if (config_.silent) return std::nullopt;

  const std::string text = commandText(command);
  const int code = startsWith(command, kGet) ? frequencyCode(text) : -1;
  getRun_ = code >= 0 ? getRun_ + 1 : 0;
  if (code >= 0) return answerReading(text, code);
  answeredGet_.clear();
  if (startsWith(command, kSet)) return answerSet(command);
  if (startsWith(command, kWriteFlash)) return answerWriteFlash(command);
  if (text == kReadFlash) return answerReadFlash();
  return Report{};  // unknown command: an all-zero answer
}

Report UnitModel::answerSet(const Report& command) {
  lastSetCode_ = static_cast<uint16_t>(command[3] | (command[4] << 8));
  return textReport(config_.setAnswer);
}

Report UnitModel::answerReadFlash() const {
  if (!config_.record) {
    Report erased;
    erased.fill(0xFF);
    return erased;
  }
  return textReport(*config_.record);
}

Report UnitModel::answerWriteFlash(const Report& command) {
  Report reply{};
  std::copy_n(command.begin(), kWriteFlashLength, reply.begin());
  if (!config_.acknowledgeWrite) return reply;

  const auto lineBegin = command.begin() + kWriteFlashLength;
  const auto lineEnd = std::find(lineBegin, lineBegin + kMaxFlashLine, uint8_t{0});
  if (config_.storeWrites) config_.record = std::string(lineBegin, lineEnd);
  reply[kWriteFlashLength] = 'O';
  reply[kWriteFlashLength + 1] = 'K';
  return reply;
}

// "get" + frequency digits: a text or trace reading, or zeros while the unit
// has no reading to give.
Report UnitModel::answerReading(const std::string& command, int frequencyCode) {
  if (!config_.answerReadings || getRun_ <= config_.answerAfterGets) {
    answeredGet_.clear();
    return Report{};
  }
  bool trace = config_.readingForm == ReadingForm::kTrace ||
               (config_.readingForm == ReadingForm::kAlternate && readingCount_ % 2 == 1);
  if (config_.readingForm == ReadingForm::kAsAsked) trace = traceAsked(command, frequencyCode);
  const double dbm = powerAt(frequencyCode);
  ++readingCount_;
  answeredGet_ = command;
  answeredTrace_ = trace;
  return trace ? traceReading(dbm) : textReading(dbm + noise());
}

// Text readings carry four digits: 2001-2999 and 5001-5999 as they are, 4330 for the band
// around 433 MHz and 8680 for the one around 868 MHz. Any other digits come from a trace reading.
bool UnitModel::traceAsked(const std::string& command, int frequencyCode) {
  constexpr size_t kTextDigits = 4;
  const bool textCode = (frequencyCode > 2000 && frequencyCode < 3000) ||
                        (frequencyCode > 5000 && frequencyCode < 6000) || frequencyCode == 4330 ||
                        frequencyCode == 8680;
  if (command.size() - std::strlen(kGet) != kTextDigits || !textCode) return true;
  if (command != answeredGet_) return answeredTrace_;
  ++skippedAnswers_;  // the repeat means the last answer went unused: its value comes again
  return !answeredTrace_;
}

// "$<value> dBm" with two decimals, independent of the C locale.
Report UnitModel::textReading(double dbm) const {
  if (config_.textReading) return textReport(*config_.textReading);
  char number[400];  // room for any finite double in fixed notation
  const auto result = std::to_chars(number, number + sizeof(number), dbm, std::chars_format::fixed, 2);
  return textReport("$" + std::string(number, result.ptr) + " dBm");
}

// '[', two unused bytes (spaces), 60 sample characters, ']'.
Report UnitModel::traceReading(double dbm) {
  Report report{};
  report[0] = '[';
  report[1] = report[2] = ' ';
  const auto samples = report.begin() + kFirstSample;
  if (config_.traceSamples) {
    const std::string& text = *config_.traceSamples;
    std::copy_n(text.begin(), std::min(text.size(), kTraceSamples), samples);
  } else {
    std::generate_n(samples, kTraceSamples, [&] { return sampleCharacter(dbm + noise()); });
  }
  const uint8_t last = samples[kTraceSamples - 1];
  report.back() = config_.closeTrace ? ']' : last != ']' ? last : '0';
  return report;
}

std::optional<int> UnitModel::portLocked() const {
  if (!lastSetCode_ || !config_.record) return std::nullopt;
  return decodePort(*config_.record, *lastSetCode_);
}

// The power the unit measures for the next reading at this frequency code, noise aside.
double UnitModel::powerAt(int frequencyCode) const {
  double dbm = config_.powerDbm;
  // The switch position matters only for a power per port (and decoding it takes the record apart).
  const std::optional<int> port = config_.portPowerDbm.empty() ? std::nullopt : portLocked();
  const auto portPower = port ? config_.portPowerDbm.find(*port) : config_.portPowerDbm.end();
  if (portPower != config_.portPowerDbm.end()) {
    dbm = portPower->second;
  } else if (!config_.powerList.empty()) {
    const uint64_t step =
        config_.readingForm == ReadingForm::kAlternate ? readingCount_ / 2 : readingCount_ - skippedAnswers_;
    dbm = config_.powerList[step % config_.powerList.size()];
  }
  const auto offset = config_.frequencyOffsetDb.find(frequencyCode);
  if (offset != config_.frequencyOffsetDb.end()) dbm += offset->second;
  return dbm;
}

// Next value of the noise: uniform in [-noiseDb, +noiseDb] (splitmix64 sequence).
double UnitModel::noise() {
  if (config_.noiseDb == 0) return 0;
  uint64_t z = (noiseState_ += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  const double unit = static_cast<double>(z >> 11) * 0x1.0p-53;  // [0, 1)
  return (2 * unit - 1) * config_.noiseDb;
}

void UnitModel::restartReadings() {
  getRun_ = 0;
  readingCount_ = 0;
  noiseState_ = config_.noiseSeed;
  answeredGet_.clear();
  answeredTrace_ = false;
  skippedAnswers_ = 0;
}

std::vector<std::vector<uint8_t>> UnitModel::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {commands_.begin(), commands_.end()};
}

void UnitModel::clearCommands() {
  std::lock_guard<std::mutex> lock(mutex_);
  commands_.clear();
}

std::optional<std::string> UnitModel::flash() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.record;
}

std::optional<uint16_t> UnitModel::lastSetCode() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastSetCode_;
}

std::optional<int> UnitModel::port() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return portLocked();
}

UnitConfig UnitModel::config() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

void UnitModel::setConfig(const UnitConfig& config) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_ = config;
  restartReadings();
}

}  // namespace sim
