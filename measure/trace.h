// The traces of one port and frequency taken one after another (PmApi_GetPower3: 60 samples
// each): the latest, the highest sample seen at each position (max-hold), and the average at
// each position over the traces taken, averaged as power like every mean here.
#pragma once

#include <array>
#include <cstddef>

#include "envelope.h"

namespace measure {

constexpr size_t kTraceSamples = pmclient::kTraceSamples;
using TraceSamples = std::array<double, kTraceSamples>;

class TraceAccumulator {
 public:
  void Add(const TraceSamples& samples);
  void Reset() { traces_ = 0; }

  size_t traces() const { return traces_; }
  const TraceSamples& latest() const { return latest_; }
  const TraceSamples& maxHold() const { return maxHold_; }
  TraceSamples Average() const;  // dBm; all zero before the first trace

 private:
  size_t traces_ = 0;
  TraceSamples latest_{};
  TraceSamples maxHold_{};
  TraceSamples sumMilliwatt_{};
};

}  // namespace measure
