#include "port_codes.h"

namespace pmcore {

namespace {

// Type code 0: four 3-bit fields, one per group of four ports; the port's field holds
// (port - 1) mod 4, every other field 4. Port 0 has all four at 4.
constexpr int32_t kType0Codes[17] = {0x924, 0x920, 0x921, 0x922, 0x923, 0x904, 0x90C, 0x914, 0x91C,
                                     0x824, 0x864, 0x8A4, 0x8E4, 0x124, 0x324, 0x524, 0x724};
constexpr int32_t kType1Codes[5] = {0x008, 0x000, 0x001, 0x002, 0x003};
// Type code 3 with 8 and 16 ports, ports 1 to 16 (index port - 1).
constexpr int32_t kType3Codes8[8] = {0x000, 0x001, 0x002, 0x003, 0x030, 0x034, 0x038, 0x03C};
constexpr int32_t kType3Codes16[16] = {0x000, 0x001, 0x002, 0x003, 0x100, 0x104, 0x108, 0x10C,
                                       0x200, 0x210, 0x220, 0x230, 0x300, 0x340, 0x380, 0x3C0};

template <int N>
int32_t Lookup(const int32_t (&table)[N], int index) {
  return index >= 0 && index < N ? table[index] : kNoEntry;
}

}  // namespace

int32_t PortCode(int typeCode, int portCount, int port) {
  switch (typeCode) {
    case 0:
      return Lookup(kType0Codes, port);
    case 1:
      return Lookup(kType1Codes, port);
    case 8:
      return port >= 1 && port <= 8 ? port - 1 : kNoEntry;
    case 3:
      switch (portCount) {
        case 4:
          // port - 1 for every value, without a range check; only bits 0-15 are sent.
          return static_cast<int32_t>(static_cast<uint32_t>(port) - 1u);
        case 8:
          return port > 0 ? Lookup(kType3Codes8, port - 1) : kNoEntry;  // port - 1 never overflows
        case 16:
          return port > 0 ? Lookup(kType3Codes16, port - 1) : kNoEntry;
        default:
          return kNoEntry;
      }
    default:
      return kNoEntry;
  }
}

int32_t HundredsPortCode(int port) {
  if (port < 100 || port > 800 || port % 100 != 0) return kNoEntry;
  return kType0Codes[port / 100];
}

}  // namespace pmcore
