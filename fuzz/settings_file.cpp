// Pmcore.ini as a user may write it.
#include <string>

#include "settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pmcore::Settings settings;
  pmcore::ApplyIniText(std::string(reinterpret_cast<const char*>(data), size), settings);
  return 0;
}
