// The answer checks of "set", "write flash:" and "read flash" on an answer from the fuzzer (its
// first 64 bytes), and "write flash:" built with the bytes after it as the line.
#include <algorithm>
#include <cstring>
#include <string>

#include "protocol.h"
#include "record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t answer[pmcore::kReportSize] = {};
  std::memcpy(answer, data, std::min(size, pmcore::kAnswerSize));
  pmcore::IsSetAnswerOk(answer);
  pmcore::IsWriteAcknowledged(answer);
  char line[pmcore::kRecordBufferSize];
  std::memset(line, 'x', sizeof line);
  if (pmcore::DecodeRecordAnswer(answer, line) != pmcore::RecordAnswer::kErased && line[64] != '\0')
    __builtin_trap();  // the record text ends in the answer

  const std::string text =
      size > pmcore::kAnswerSize
          ? std::string(reinterpret_cast<const char*>(data) + pmcore::kAnswerSize, size - pmcore::kAnswerSize)
          : std::string();
  uint8_t report[pmcore::kReportSize] = {};
  if (pmcore::BuildWriteFlashReport(report, text.c_str()) == pmcore::LineCheck::kFits && report[64] != 0)
    __builtin_trap();  // the line and its end fit the report
  return 0;
}
