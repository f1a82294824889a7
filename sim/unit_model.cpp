#include "unit_model.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace sim {

namespace {

constexpr char kSet[] = "set";
constexpr char kGet[] = "get";
constexpr char kReadFlash[] = "read flash";
constexpr char kWriteFlash[] = "write flash:";
constexpr size_t kWriteFlashLength = sizeof(kWriteFlash) - 1;  // 12
constexpr size_t kMaxFlashLine = sizeof(Report) - kWriteFlashLength;  // 52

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

}  // namespace

UnitModel::UnitModel(UnitConfig config) : config_(std::move(config)) {}

std::optional<Report> UnitModel::answer(const uint8_t* data, size_t len) {
  Report command{};
  if (data != nullptr) std::copy_n(data, std::min(len, command.size()), command.begin());

  std::lock_guard<std::mutex> lock(mutex_);
  commands_.emplace_back(command.begin(), command.end());
  if (config_.silent) return std::nullopt;

  const std::string text = commandText(command);
  if (startsWith(command, kSet)) return answerSet(command);
  if (startsWith(command, kWriteFlash)) return answerWriteFlash(command);
  if (text == kReadFlash) return answerReadFlash();
  if (startsWith(command, kGet)) {
    const int code = frequencyCode(text);
    if (code >= 0) return answerReading(code);
  }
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
  config_.record = std::string(lineBegin, lineEnd);
  reply[kWriteFlashLength] = 'O';
  reply[kWriteFlashLength + 1] = 'K';
  return reply;
}

// Text reading: "$<value> dBm" with two decimals, independent of the C locale.
Report UnitModel::answerReading(int frequencyCode) const {
  char number[32];
  const auto result = std::to_chars(number, number + sizeof(number), powerAt(frequencyCode),
                                    std::chars_format::fixed, 2);
  return textReport("$" + std::string(number, result.ptr) + " dBm");
}

// The power the unit measures for a reading at this frequency code.
double UnitModel::powerAt(int /*frequencyCode*/) const { return config_.powerDbm; }

std::vector<std::vector<uint8_t>> UnitModel::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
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

UnitConfig UnitModel::config() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

void UnitModel::setConfig(const UnitConfig& config) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_ = config;
}

}  // namespace sim
