// The unit's record line as it comes from its flash (or a caller's factory line): split into
// fields, port count, type code and the decimal conversions.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes bytes(data, size);
  fuzz::Begin(&bytes, 0);
  const std::string line = bytes.Text(300);  // longer than every buffer that holds a line
  const int unit = static_cast<int>(line.size() % 16);
  pmcore::ScanFields(pmcore::lib.cuTable[unit], line.c_str(), line.size() % 2 == 0 ? 10 : 9);
  auto& fields = pmcore::lib.cuTable[unit].info;
  for (const auto& field : fields) {
    if (strnlen(field, sizeof field) >= sizeof field) __builtin_trap();  // a slot without its end
  }
  pmcore::PortCountOfName(fields[0]);
  pmcore::TypeCodeOfTag(fields[1]);
  pmcore::RecordInt(fields[5]);
  pmcore::DecimalValue(fields[8]);
  pmcore::DecimalValue(line.c_str());
  pmcore::RecordInt(line.c_str());
  return 0;
}
