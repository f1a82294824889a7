// RF port switching: the switch codes by the unit's type and port count. Pure tables.
#pragma once

#include <cstdint>

namespace pmcore {

constexpr int32_t kNoEntry = -1;  // sent as 0xFFFF

// The switch code of a port on a unit of the given type code and port count, or kNoEntry.
int32_t PortCode(int typeCode, int portCount, int port);
// The code of ports 100, 200, ... 800 on units of type code 0 (ports 1 to 8), or kNoEntry.
int32_t HundredsPortCode(int port);

}  // namespace pmcore
