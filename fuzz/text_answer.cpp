// The text reading on the wire: an answer from the fuzzer (its first 64 bytes) decoded, and the
// command built for a frequency from the 4 bytes after it.
#include "protocol.h"
#include "wire_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::WireInput input(data, size);
  double value = 0;
  if (pmcore::IsTextReading(input.answer)) pmcore::DecodeTextReading(input.answer, &value);
  uint8_t report[pmcore::kReportSize];
  pmcore::BuildTextReadingReport(report, input.Number());
  return 0;
}
