#include "status.h"

#include "library_texts.h"

namespace measure {

namespace {

// The library's conditions the window names, with their words in the window's language (the
// English ones are the client layer's); any other failure is shown with its text.
struct Named {
  pmclient::Condition library;
  Condition condition;
  const char* chinese;
};

constexpr Named kNamed[] = {
    {pmclient::Condition::kNoUnit, Condition::kNoUnit, "未连接设备"},
    {pmclient::Condition::kSeveralUnits, Condition::kSeveralUnits, "连接了多台设备"},
    {pmclient::Condition::kUnitLost, Condition::kUnitLost, "设备已断开"},
    {pmclient::Condition::kFrequencyRefused, Condition::kFrequencyRefused, "设备不接受该频率"},
    {pmclient::Condition::kOverRange, Condition::kOverRange, "超出量程"},
    {pmclient::Condition::kNoReading, Condition::kNoReading, "设备无读数"},
};

Status OfLibrary(pmclient::Condition library, const std::string& text) {
  for (const Named& named : kNamed) {
    if (library == named.library) return {named.condition, named.chinese, pmclient::Words(library)};
  }
  if (text.empty()) return {Condition::kOther, "读数失败", "reading failed"};
  // A text the table knows is told in its words; only a text it does not know is shown as it came.
  const std::string words = library == pmclient::Condition::kOther ? text : pmclient::Words(library);
  return {Condition::kOther, "读数失败: " + words, "reading failed: " + words};
}

}  // namespace

Status DescribeStatus(const StatusInput& input) {
  if (!input.libraryBound) return {Condition::kNotLoaded, "未加载功率计库", "library not loaded"};
  // A failed discovery ends with one text whatever the cause: the count tells it.
  if (input.unitCount == 0) return OfLibrary(pmclient::Condition::kNoUnit, "");
  if (input.unitCount > 1) return OfLibrary(pmclient::Condition::kSeveralUnits, "");
  if (!input.readingFailed) return {Condition::kOk, "正常", "OK"};
  return OfLibrary(pmclient::Classify(input.lastError), pmclient::Trimmed(input.lastError));
}

}  // namespace measure
