// The fuzzer's bytes as input to the wire protocol: the first 64 an answer as the unit sends it
// (zeros behind when fewer come), what follows a number or a text for the command to build.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "protocol.h"

namespace fuzz {

struct WireInput {
  uint8_t answer[pmcore::kReportSize] = {};
  std::string rest;  // the bytes after the answer

  WireInput(const uint8_t* data, size_t size) {
    std::memcpy(answer, data, std::min(size, pmcore::kAnswerSize));
    if (size > pmcore::kAnswerSize)
      rest.assign(reinterpret_cast<const char*>(data) + pmcore::kAnswerSize, size - pmcore::kAnswerSize);
  }
  // The first 4 bytes after the answer as an int (zeros when fewer come).
  int32_t Number() const {
    int32_t value = 0;
    std::memcpy(&value, rest.data(), std::min<size_t>(rest.size(), sizeof value));
    return value;
  }
};

}  // namespace fuzz
