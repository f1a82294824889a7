/*
 * Keeps, for each of the 60 positions, the latest sample, a max-hold and a milliwatt sum for the
 * average. Reset only zeroes the count; the next Add then reseeds the max-hold and the sums.
 */
#include "trace.h"

#include <algorithm>

#include "stats.h"

namespace measure {

void TraceAccumulator::Add(const TraceSamples& samples) {
  if (traces_ == 0) {
    maxHold_ = samples;
    sumMilliwatt_.fill(0);
  }
  for (size_t k = 0; k < kTraceSamples; ++k) {
    maxHold_[k] = std::max(maxHold_[k], samples[k]);
    sumMilliwatt_[k] += DbmToMilliwatt(samples[k]);
  }
  latest_ = samples;
  ++traces_;
}

TraceSamples TraceAccumulator::Average() const {
  TraceSamples average{};
  if (traces_ == 0) return average;
  for (size_t k = 0; k < kTraceSamples; ++k) {
    average[k] = MilliwattToDbm(sumMilliwatt_[k] / static_cast<double>(traces_));
  }
  return average;
}

}  // namespace measure
