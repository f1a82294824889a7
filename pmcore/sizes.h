// The fixed sizes of the library's tables, which every floor of the library shares.
#pragma once

namespace pmcore {

constexpr int kUnitSlots = 16;
constexpr int kInfoFields = 10;
constexpr int kInfoFieldSize = 16;
constexpr int kSerialUnits = 13;  // UTF-16 code units of one serial-number entry
constexpr int kTextSize = 256;

// An index of the unit table.
inline bool InUnitTable(int cuSeq) { return cuSeq >= 0 && cuSeq < kUnitSlots; }

}  // namespace pmcore
