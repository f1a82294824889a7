// A text reading whose answers come from the fuzzer: polling, the '$' form and the number ahead
// of "dBm".
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes bytes(data, size);
  fuzz::Begin(&bytes, 1);
  fuzz::OpenUnitZero();
  const int freq = bytes.Interesting();
  double value = 0;
  pmcore::cuTable[0].ReadPowerText(freq, &value, pmcore::lastErrorText);
  return 0;
}
