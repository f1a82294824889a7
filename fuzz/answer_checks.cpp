// The answer checks of "set", "write flash:" and "read flash", with answers from the fuzzer.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes bytes(data, size);
  fuzz::Begin(&bytes, 1);
  fuzz::OpenUnitZero();
  pmcore::ControlUnit& unit = pmcore::cuTable[0];
  while (!bytes.Empty()) {
    switch (bytes.Byte() % 3) {
      case 0:
        unit.SendSetCode(bytes.Int());
        break;
      case 1: {
        const std::string line = bytes.Text(bytes.Byte() % 80);
        unit.WriteFlash(line.c_str());
        break;
      }
      default: {
        char destination[pmcore::kRecordBufferSize] = {};
        unit.ReadFlash(destination);
        if (destination[64] != '\0') __builtin_trap();  // the record text ends in the answer
        break;
      }
    }
  }
  return 0;
}
