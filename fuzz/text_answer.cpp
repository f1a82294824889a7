// The text reading on the wire: an answer from the fuzzer (its first 64 bytes) decoded, and the
// command built for a frequency from the 4 bytes after it.
#include <algorithm>
#include <cstring>

#include "protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t answer[pmcore::kReportSize] = {};
  std::memcpy(answer, data, std::min(size, pmcore::kAnswerSize));
  double value = 0;
  if (pmcore::IsTextReading(answer)) pmcore::DecodeTextReading(answer, &value);

  int32_t freq = 0;
  if (size > pmcore::kAnswerSize)
    std::memcpy(&freq, data + pmcore::kAnswerSize, std::min<size_t>(size - pmcore::kAnswerSize, 4));
  uint8_t report[pmcore::kReportSize];
  pmcore::BuildTextReadingReport(report, freq);
  return 0;
}
