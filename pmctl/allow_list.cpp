/*
 * Turns network texts into a family flag, 16 address bytes and a prefix length. Add parses and
 * stores them, and Allows parses a client's address the same way and compares its leading bits
 * with each stored network of the same family. Both go through ParseAddress, which turns an
 * IPv4-mapped IPv6 address into plain IPv4, so a rule and a client match whichever form either is
 * written in.
 */
#include "allow_list.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace pmctl {

namespace {

constexpr int kBitsPerByte = 8;
constexpr int kV4Bits = 32;
constexpr int kV6Bits = 128;
// An IPv4 address mapped into IPv6: ten zero bytes, two 0xff, then the four of IPv4.
constexpr uint8_t kMappedPrefix[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
constexpr size_t kMappedV4At = sizeof kMappedPrefix;

// IPv4 fills the first four bytes and leaves the other twelve zero.
struct Address {
  bool v6 = false;
  std::array<uint8_t, 16> bytes{};
};

// The address in its own family, a mapped IPv4 one as IPv4.
std::optional<Address> ParseAddress(const std::string& text) {
  Address address;
  if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) return address;
  if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) != 1) return std::nullopt;
  if (std::memcmp(address.bytes.data(), kMappedPrefix, sizeof kMappedPrefix) == 0) {
    std::memmove(address.bytes.data(), address.bytes.data() + kMappedV4At, kV4Bits / kBitsPerByte);
    std::memset(address.bytes.data() + kV4Bits / kBitsPerByte, 0, address.bytes.size() - kV4Bits / kBitsPerByte);
    return address;
  }
  address.v6 = true;
  return address;
}

bool SamePrefix(const std::array<uint8_t, 16>& a, const std::array<uint8_t, 16>& b, int bits) {
  const int whole = bits / kBitsPerByte, rest = bits % kBitsPerByte;
  if (std::memcmp(a.data(), b.data(), static_cast<size_t>(whole)) != 0) return false;
  if (rest == 0) return true;
  // For bits 20: whole 2, rest 4, mask 0xf0, so the top four bits of byte 2 are compared; bits 0
  // compares nothing and matches every address.
  const auto mask = static_cast<uint8_t>(0xff << (kBitsPerByte - rest));
  return (a[static_cast<size_t>(whole)] & mask) == (b[static_cast<size_t>(whole)] & mask);
}

}  // namespace

bool AllowList::Add(const std::string& text, std::string* error) {
  const size_t slash = text.find('/');
  const std::optional<Address> address = ParseAddress(text.substr(0, slash));
  if (!address) {
    *error = "--allow: \"" + text + "\" is not ADDRESS/BITS";
    return false;
  }
  const int most = address->v6 ? kV6Bits : kV4Bits;
  Network network{address->v6, address->bytes, most};
  if (slash != std::string::npos) {
    const std::string bits = text.substr(slash + 1);
    char* end = nullptr;
    const long value = std::strtol(bits.c_str(), &end, 10);
    if (bits.empty() || *end != '\0' || value < 0 || value > most) {
      *error = "--allow: \"" + text + "\": the prefix takes 0 to " + std::to_string(most) + " bits";
      return false;
    }
    network.bits = static_cast<int>(value);
  }
  networks_.push_back(network);
  return true;
}

bool AllowList::Allows(const std::string& text) const {
  if (networks_.empty()) return true;
  const std::optional<Address> address = ParseAddress(text);
  if (!address) return false;
  for (const Network& network : networks_) {
    // A network only matches clients of its own family.
    if (network.v6 == address->v6 && SamePrefix(network.bytes, address->bytes, network.bits)) return true;
  }
  return false;
}

}  // namespace pmctl
