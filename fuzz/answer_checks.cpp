// The answer checks of "set", "write flash:" and "read flash" on an answer from the fuzzer (its
// first 64 bytes), and "write flash:" built with the bytes after it as the line.
#include <cstring>

#include "protocol.h"
#include "record.h"
#include "wire_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::WireInput input(data, size);
  pmcore::IsSetAnswerOk(input.answer);
  pmcore::IsWriteAcknowledged(input.answer);
  char line[pmcore::kRecordBufferSize];
  std::memset(line, 'x', sizeof line);
  if (pmcore::DecodeRecordAnswer(input.answer, line) != pmcore::RecordAnswer::kErased && line[64] != '\0')
    __builtin_trap();  // the record text ends in the answer

  uint8_t report[pmcore::kReportSize] = {};
  if (pmcore::BuildWriteFlashReport(report, input.rest.c_str()) == pmcore::LineCheck::kFits && report[64] != 0)
    __builtin_trap();  // the line and its end fit the report
  return 0;
}
