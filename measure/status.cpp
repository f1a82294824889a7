#include "status.h"

namespace measure {

namespace {

// The library's texts, as pmcore sets them.
struct KnownText {
  const char* text;
  Condition condition;
};

constexpr KnownText kKnownTexts[] = {
    {"No Hardware is found", Condition::kNoUnit}, {"Hardware is too much", Condition::kSeveralUnits},
    {"Unit lost", Condition::kUnitLost},          {"Invalid Freq.", Condition::kFrequencyRefused},
    {"Over range", Condition::kOverRange},        {"No Power.", Condition::kNoReading},
};

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

Status Make(Condition condition, const std::string& detail = "") {
  switch (condition) {
    case Condition::kOk:
      return {condition, "正常", "OK"};
    case Condition::kNotLoaded:
      return {condition, "未加载功率计库", "library not loaded"};
    case Condition::kNoUnit:
      return {condition, "未连接设备", "no unit attached"};
    case Condition::kSeveralUnits:
      return {condition, "连接了多台设备", "more than one unit attached"};
    case Condition::kUnitLost:
      return {condition, "设备已断开", "unit lost"};
    case Condition::kFrequencyRefused:
      return {condition, "设备不接受该频率", "frequency not taken by the unit"};
    case Condition::kOverRange:
      return {condition, "超出量程", "over range"};
    case Condition::kNoReading:
      return {condition, "设备无读数", "no reading from the unit"};
    case Condition::kOther:
      break;
  }
  if (detail.empty()) return {condition, "读数失败", "reading failed"};
  return {condition, "读数失败: " + detail, "reading failed: " + detail};
}

}  // namespace

Status DescribeStatus(const StatusInput& input) {
  if (!input.libraryBound) return Make(Condition::kNotLoaded);
  // A failed discovery ends with "ExecInit_VQ712 fail" whatever the cause: the count tells it.
  if (input.unitCount == 0) return Make(Condition::kNoUnit);
  if (input.unitCount > 1) return Make(Condition::kSeveralUnits);
  if (!input.readingFailed) return Make(Condition::kOk);
  const std::string text = Trimmed(input.lastError);
  for (const KnownText& known : kKnownTexts) {
    if (text == known.text) return Make(known.condition);
  }
  return Make(Condition::kOther, text);
}

}  // namespace measure
