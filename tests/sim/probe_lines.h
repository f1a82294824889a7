// The line hid_probe prints for a report it read: "read 64 " and the 64 bytes in hex. text
// fills the report from its first byte; fill the rest.
#pragma once

#include <cstdint>
#include <string>

inline std::string ProbeReadLine(const std::string& text, uint8_t fill = 0) {
  static const char digits[] = "0123456789ABCDEF";
  std::string line = "read 64 ";
  for (size_t i = 0; i < 64; ++i) {
    const uint8_t byte = i < text.size() ? static_cast<uint8_t>(text[i]) : fill;
    line += digits[byte >> 4];
    line += digits[byte & 0x0F];
  }
  return line;
}
