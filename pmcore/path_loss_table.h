// A path loss table: for each RF port, the loss in dB of the cable and fixture between the device
// under test and that port, over frequency, bound to one unit by its serial number. Read from the
// text of a CSV file as users write it by hand or in a spreadsheet; no I/O here.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace pmcore {

constexpr int kPathLossPorts = 16;
constexpr double kPathLossMinMHz = 1;
constexpr double kPathLossMaxMHz = 9999;
constexpr double kPathLossLimitDb = 100;  // a loss lies within plus or minus this
// Bounds that keep a wrong file (a log, a whole sweep at every kHz) from being taken in: far above
// what a calibration of 16 ports writes (a point every MHz over a 600 MHz band on each port).
constexpr size_t kPathLossMaxBytes = 1 << 20;
constexpr int kPathLossMaxPoints = 10000;

struct PathLossPoint {
  double freqMHz;
  double lossDb;
};

struct PathLossTable {
  std::string serial;  // the unit it was measured for
  // Each port's points (port 1 first), in rising frequency.
  std::vector<PathLossPoint> points[kPathLossPorts];
};

// Reads text (the whole file) into table. False when it is refused: refusal then holds
// "path loss table FILE, line N: REASON", without the line where none applies, and table is
// left as it was.
bool ReadPathLossTable(const std::string& text, const std::string& file, PathLossTable* table, std::string* refusal);

// The loss on port (1 to 16) at freqMHz: linear in dB over MHz between the port's points, the
// nearest point's loss beyond them. False when the table lists no point for the port.
bool PathLossAt(const PathLossTable& table, int port, double freqMHz, double* lossDb);

}  // namespace pmcore
