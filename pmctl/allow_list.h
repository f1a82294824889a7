// The clients pmctl serve takes: networks written ADDR/BITS, IPv4 or IPv6. A client from
// elsewhere is refused when it connects, before it is read, on the SCPI and the HTTP side alike.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pmctl {

class AllowList {
 public:
  // Adds a network, "192.168.10.0/24", "fd00::/8", or one address ("10.0.0.7": all its bits).
  // False, with *error saying why, when the text is none of these.
  bool Add(const std::string& text, std::string* error);
  bool Empty() const { return networks_.empty(); }
  // Whether a client at this address (as text) may connect: any while the list is empty. An IPv4
  // client of a dual-stack socket (::ffff:192.0.2.1) is judged by its IPv4 address.
  bool Allows(const std::string& address) const;

 private:
  struct Network {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};
    int bits = 0;
  };
  std::vector<Network> networks_;
};

}  // namespace pmctl
