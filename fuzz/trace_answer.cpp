// The trace reading on the wire: an answer from the fuzzer (its first 64 bytes) decoded and its
// statistic taken, and the command built for a frequency from the 4 bytes after it.
#include <algorithm>
#include <cstring>

#include "power.h"
#include "protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t answer[pmcore::kReportSize] = {};
  std::memcpy(answer, data, std::min(size, pmcore::kAnswerSize));
  if (pmcore::IsTrace(answer)) {
    double* samples = new double[pmcore::kTraceSamples];  // exactly as large as promised
    pmcore::DecodeTrace(answer, samples);
    double result = 0;
    pmcore::TracePassResult(samples, pmcore::kTraceSamples, &result);
    delete[] samples;
  }

  int32_t freq = 0;
  if (size > pmcore::kAnswerSize)
    std::memcpy(&freq, data + pmcore::kAnswerSize, std::min<size_t>(size - pmcore::kAnswerSize, 4));
  uint8_t report[pmcore::kReportSize];
  pmcore::BuildTraceReport(report, freq);
  return 0;
}
