// The trace reading on the wire: an answer from the fuzzer (its first 64 bytes) decoded and its
// statistic taken, and the command built for a frequency from the 4 bytes after it.
#include "power.h"
#include "protocol.h"
#include "wire_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::WireInput input(data, size);
  if (pmcore::IsTrace(input.answer)) {
    double* samples = new double[pmcore::kTraceSamples];  // exactly as large as promised
    pmcore::DecodeTrace(input.answer, samples);
    double result = 0;
    pmcore::TracePassResult(samples, pmcore::kTraceSamples, &result);
    delete[] samples;
  }
  uint8_t report[pmcore::kReportSize];
  pmcore::BuildTraceReport(report, input.Number());
  return 0;
}
