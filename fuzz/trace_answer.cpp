// A trace reading whose answers come from the fuzzer, and the statistics over its samples.
#include "fuzz_support.h"
#include "power.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes bytes(data, size);
  fuzz::Begin(&bytes, 1);
  fuzz::OpenUnitZero();
  const int freq = bytes.Interesting();
  double* samples = new double[pmcore::kTraceSamples];  // exactly as large as promised
  if (pmcore::cuTable[0].ReadTrace(PORT_UNCHANGED, freq, samples, pmcore::lastErrorText)) {
    double result = 0;
    pmcore::TracePassResult(samples, pmcore::kTraceSamples, &result);
  }
  delete[] samples;
  return 0;
}
