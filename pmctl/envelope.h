// What the unit measures: the frequency windows of each reading, the range a reading must fall
// in, and which readings have the record's band offsets added. The one place pmctl keeps them;
// they follow the library (pmcore/protocol.cpp TextFrequencyCode and BuildTraceReport,
// pmcore/power.cpp ReadPowerGuarded), and `pmctl power --help` and the README show them.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace pmctl {

struct FrequencyWindow {
  int lowMHz;
  int highMHz;        // both included
  const char* asked;  // what the unit is asked for in this window
};

// A text reading (pmctl power; PmApi_GetPower below port 100): "get" and a four-digit code.
constexpr FrequencyWindow kPowerWindows[] = {
    {301, 499, "its 433 MHz band (code 4330)"},
    {801, 899, "its 868 MHz band (code 8680)"},
    {2001, 2999, "the frequency itself"},
    {5001, 5999, "the frequency itself"},
};
// A trace (pmctl trace, pmctl stats; PmApi_GetPower3): "get" and the frequency's three or four digits.
constexpr FrequencyWindow kTraceWindow = {101, 9999, "the frequency itself"};

// A text reading outside this range fails ("Over range"); traces are not checked.
constexpr double kReadingLimitDbm = 50.0;

// The record's band offsets, added by the library to text readings in these windows only; never
// to traces or the trace statistic.
struct BandOffset {
  int lowMHz;
  int highMHz;
  int field;  // the record's field that holds it (PmApi_GetRecordField)
  const char* band;
  const char* jsonKey;  // pmctl info --json
};
constexpr BandOffset kBandOffsets[] = {
    {2401, 2999, 8, "2.4 GHz", "band_offset_2g4_db"},
    {5001, 5999, 9, "5 GHz", "band_offset_5g_db"},
};

bool InPowerWindow(int freqMHz);
bool InTraceWindow(int freqMHz);
// "301-499, 801-899, 2001-2999 or 5001-5999 MHz"
std::string PowerWindowsText();
std::string TraceWindowText();
// --freq's check, made before the library is called: the windows of a text reading (power,
// scan) or of a trace (trace, stats), with the windows named when a frequency is outside them.
CLI::Validator FrequencyCheck(bool textReading);

// The envelope as a few lines for `pmctl power --help`.
std::string EnvelopeHelp();

}  // namespace pmctl
