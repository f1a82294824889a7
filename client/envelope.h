// What the unit measures, as every one of our tools tells its users: the frequency windows of
// each reading, the range a reading must fall in, which readings have the record's band offsets
// added, the ports, the trace's length and the statistic's port. They follow the library
// (pmcore/protocol.cpp TextFrequencyCode and BuildTraceReport, pmcore/power.cpp
// ReadPowerGuarded); pmctl, pmctl serve and Kestrel's bench take them from here, and the Python
// module's copy (python/pmcore/_envelope.py) is held to this file by its tests.
#pragma once

#include <string>

namespace pmclient {

struct FrequencyWindow {
  int lowMHz;
  int highMHz;        // both included
  const char* asked;  // what the unit is asked for in this window
};

// A text reading (PmApi_GetPower below port 100): "get" and a four-digit code.
constexpr FrequencyWindow kPowerWindows[] = {
    {301, 499, "its 433 MHz band (code 4330)"},
    {801, 899, "its 868 MHz band (code 8680)"},
    {2001, 2999, "the frequency itself"},
    {5001, 5999, "the frequency itself"},
};
// A trace or the trace statistic (PmApi_GetPower3): "get" and the frequency's three or four digits.
constexpr FrequencyWindow kTraceWindow = {101, 9999, "the frequency itself"};

// A text reading outside -50 to +50 dBm fails (Condition::kOverRange); traces are not checked.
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

// The RF ports a unit may have; a unit reports how many of them it has.
constexpr int kFirstPort = 1;
constexpr int kLastPort = 16;
// PmApi_SetPort only: the switch's reset position.
constexpr int kResetPort = 0;
// PmApi_GetPower3: a trace is this many values; this port asks for the statistic over 20 traces.
constexpr int kTraceSamples = 60;
constexpr int kStatisticPort = 99;

bool InPowerWindow(int freqMHz);
bool InTraceWindow(int freqMHz);
bool IsPort(int port);
// "301-499, 801-899, 2001-2999 or 5001-5999 MHz"
std::string PowerWindowsText();
// "101-9999 MHz"
std::string TraceWindowText();
// The envelope as a few lines for a command's help.
std::string EnvelopeHelp();

}  // namespace pmclient
