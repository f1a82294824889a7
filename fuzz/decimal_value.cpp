// The conversion of the unit's numbers (readings, band offsets) against atof in the "C" locale:
// the two must agree to the bit for every text, hex forms, exponents, overflow, inf and nan included.
#include <cstdlib>
#include <cstring>
#include <string>

#include "record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  const double expected = std::atof(text.c_str());
  const double value = pmcore::DecimalValue(text.c_str());
  if (std::memcmp(&value, &expected, sizeof value) != 0) __builtin_trap();
  return 0;
}
