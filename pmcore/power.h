// Power readings and the statistics over traces.
#pragma once

#include "protocol.h"
#include "unit_link.h"

namespace pmcore {

constexpr int kStatisticTraces = 20;

// Root mean square, on levels raised by 100 dB, of the values at or above
// max * 0.8 + min * 0.2 - lower, less 100 and cut to a whole number. truncate cuts each value to
// a whole number first. When rounding puts the threshold above every value (all values equal),
// the values equal to max are the ones counted.
double TopFifthLevel(const double* values, int count, double max, double min, double lower, bool truncate);

// One pass of the trace statistic: false when the trace has no level (midrange -99 or below).
bool TracePassResult(const double* samples, int count, double* result);

// One power value in dBm at freqMHz, from the unit's text answer. errText receives the failure
// text (256 bytes).
bool ReadPowerText(ControlUnit& unit, int freqMHz, double* dBm, char* errText);
// Sixty samples at freqMHz, after switching unit 0 to port unless it is PORT_UNCHANGED.
bool ReadTrace(ControlUnit& unit, int port, int freqMHz, double* samples, char* errText);
// Port switch, text reading, plausibility checks and band offset, under the library lock.
bool ReadPowerGuarded(ControlUnit& unit, int port, int freqMHz, double* dBm, char* errText);

// A caller's reading of unit cuSeq (an index of the table), initialising first when needed: a
// guarded reading below port 100, the trace statistic on port / 100 from there on.
bool GetPower(int cuSeq, int port, int freqMHz, double* dBm);
// A caller's trace reading: the statistic over 20 traces on port 99, one trace otherwise.
bool GetPower3(int cuSeq, int port, int freqMHz, double* dBm);

}  // namespace pmcore
