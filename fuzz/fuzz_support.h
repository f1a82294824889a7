// Shared by the fuzz targets: the fuzzer's bytes as a source of values, the unit tests' fake
// hidapi (tests/fake_hidapi.h) with its devices and answers taken from those bytes, and a reset
// of the library's state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "diagnostics.h"
#include "state.h"

namespace fuzz {

class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return size_ == 0; }
  uint8_t Byte();
  int32_t Int();
  // An int that is mostly near the values the library treats specially, sometimes anything.
  int32_t Interesting();
  // Up to max bytes; fewer when the input runs out.
  std::string Text(size_t max);
  // Exactly n bytes, zeros once the input runs out.
  void Fill(uint8_t* out, size_t n);

 private:
  const uint8_t* data_;
  size_t size_;
};

// Installs the stand-in with `units` unit devices (serials from the bytes) and resets the
// library to its state after a load that found nothing. Every report written is answered with the
// next 64 bytes of the source, or left unanswered, as the source says; once the source is used up,
// reads fail at once.
void Begin(Bytes* source, int units);

}  // namespace fuzz
