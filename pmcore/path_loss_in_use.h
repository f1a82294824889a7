// The path loss table in use: set from a file (at load from the setting, at run time by a
// caller), cleared, and the loss each reading gets, looked up before the reading is taken.
#pragma once

#include <string>

namespace pmcore {

// Reads file and sets its table in place of the one set. A table that cannot be read is set all
// the same, refused, so that readings fail with its refusal; that refusal is the last-error text
// and the result false. A null or empty file clears.
bool SetPathLoss(const char* file);
// No table: readings are not corrected.
void ClearPathLoss();
// The table of the setting pathLossFile when the library loads (none when it is empty); a refusal
// is written to the library log.
void SetPathLossAtLoad(const std::string& file);

// The loss that a reading of unit cuSeq on port at freqMHz gets added (0 with no table), through
// lossDb. Ports as the readings take them: PORT_UNCHANGED and the statistic port 99 read on the
// port last chosen for unit 0, ports of 100 and above on port / 100. False, with the failure's
// text in failText (room for kTextSize), when the table set was refused, is for another unit
// than the one opened at cuSeq, or lists no point for the port; lossDb is then untouched.
bool LossFor(int cuSeq, int port, int freqMHz, double* lossDb, char* failText);
// LossFor for a reading about to be taken: a failure is also the last-error text and a line of
// the library log.
bool LossForReading(int cuSeq, int port, int freqMHz, double* lossDb);
// LossFor asked by a caller, under the lock: a failure is the last-error text, without a log line,
// since asking is no reading that failed.
bool LossForCaller(int cuSeq, int port, int freqMHz, double* lossDb);

// Which table is set (PathLossSetting::Status) and its file's name as given, into out (cut to
// size - 1 bytes and ended; "" when none) unless out is null or size below 1.
int PathLossFile(char* out, int size);

}  // namespace pmcore
