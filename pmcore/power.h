// Power readings and the statistics over traces.
#pragma once

#include "protocol.h"

namespace pmcore {

constexpr int kStatisticTraces = 20;

// Root mean square, on levels raised by 100 dB, of the values at or above
// max * 0.8 + min * 0.2 - lower, less 100 and cut to a whole number. truncate cuts each value to
// a whole number first. When rounding puts the threshold above every value (all values equal),
// the values equal to max are the ones counted.
double TopFifthLevel(const double* values, int count, double max, double min, double lower, bool truncate);

// One pass of the trace statistic: false when the trace has no level (midrange -99 or below).
bool TracePassResult(const double* samples, int count, double* result);

}  // namespace pmcore
