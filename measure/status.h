// The library's state in words, for an operator: what the last-error text and the unit count
// mean. The library never clears its last-error text, so a text only counts while the latest
// reading failed; a reading that works again means the unit is fine now.
#pragma once

#include <string>

namespace measure {

enum class Condition {
  kOk,                // the latest reading worked (or none was taken and nothing failed)
  kNotLoaded,         // the library is not loaded, or lacks the reading export
  kNoUnit,            // no unit attached
  kSeveralUnits,      // more than one unit attached: the library opens none
  kUnitLost,          // the unit went away during a reading
  kFrequencyRefused,  // the frequency was not taken by the unit
  kOverRange,         // the level is beyond the unit's range
  kNoReading,         // the unit gave no reading
  kOther,             // another failure; its text is shown as it came
};

struct StatusInput {
  bool libraryBound = true;
  bool readingFailed = false;  // the latest reading failed
  std::string lastError;       // PmApi_GetLastError's text
  int unitCount = -1;          // PmApi_Get_List's count; -1 when not known
};

struct Status {
  Condition condition = Condition::kOk;
  std::string chinese;  // for the window
  std::string english;  // for the status line and tooltips
};

Status DescribeStatus(const StatusInput& input);

}  // namespace measure
