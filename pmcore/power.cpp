#include "power.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "diagnostics.h"
#include "path_loss_in_use.h"
#include "platform/platform.h"
#include "port.h"
#include "state.h"

namespace pmcore {

namespace {

constexpr int kTextPolls = 200;
constexpr int kTracePolls = 2000;
// The unit is given this long before each trace of a reading and between the traces of a
// statistic.
constexpr uint32_t kBeforeTraceMs = 1;
constexpr uint32_t kBetweenTracesMs = 50;

bool Fail(ControlUnit& unit, const char* line, char* errText, const char* text) {
  unit.WriteLog(line);
  if (errText != nullptr && text != nullptr) std::snprintf(errText, kTextSize, "%s", text);
  return false;
}

// The path's loss added to each of count values but the no-data level, which stays what it says.
void AddLoss(double* values, int count, double lossDb) {
  for (int i = 0; i < count; ++i) {
    if (values[i] != kNoLevel) values[i] += lossDb;
  }
}

void MaxMin(const double* values, int count, double* max, double* min) {
  for (int i = 0; i < count; ++i) {
    if (values[i] > *max) *max = values[i];
    if (values[i] < *min) *min = values[i];
  }
}

}  // namespace

double TopFifthLevel(const double* values, int count, double max, double min, double lower, bool truncate) {
  double threshold = max * 0.8 + min * 0.2 - lower;
  if (threshold > max) threshold = max;
  double sum = 0.0;
  int counted = 0;
  for (int i = 0; i < count; ++i) {
    if (values[i] < threshold) continue;
    const double level = (truncate ? static_cast<int>(values[i]) : values[i]) + 100.0;
    sum += level * level;
    ++counted;
  }
  if (counted == 0) return kNoLevel;
  return static_cast<int>(std::sqrt(sum / counted)) - 100.0;
}

bool TracePassResult(const double* samples, int count, double* result) {
  double max = samples[0];
  double min = samples[0];
  MaxMin(samples, count, &max, &min);
  if (!((max + min) / 2 > -99.0)) return false;
  *result = TopFifthLevel(samples, count, max, min, 0.0, true);
  return true;
}

bool ReadPowerText(ControlUnit& unit, int freqMHz, double* dBm, char* errText) {
  if (!unit.open_flag) return Fail(unit, "No init", errText, "No Init.");
  if (!BuildTextReadingReport(unit.outReport, freqMHz)) return Fail(unit, "invalid freq", errText, "Invalid Freq.");
  unit.Poll(IsTextReading, kTextPolls);
  if (unit.hidDevice == nullptr) return Fail(unit, "no power", errText, "Unit lost");
  // The answer as text, up to its first zero byte and at most 64 characters, and a newline:
  // what printf("%.64s\n") writes, without formatting it on every reading.
  char line[kAnswerSize + 2];
  size_t length = 0;
  while (length < kAnswerSize && unit.inReport[length] != 0) ++length;
  std::memcpy(line, unit.inReport, length);
  line[length] = '\n';
  std::fwrite(line, 1, length + 1, stdout);
  std::fflush(stdout);
  if (!IsTextReading(unit.inReport)) return Fail(unit, "no power", errText, "No Power.");
  if (!DecodeTextReading(unit.inReport, dBm)) return Fail(unit, "power format error", errText, "Power Format Error");
  return true;
}

bool ReadTrace(ControlUnit& unit, int port, int freqMHz, double* samples, char* errText) {
  // Held around the switch and the polling, so that no other reading's exchanges come between.
  LockHold hold;
  if (!unit.open_flag) return Fail(unit, "no init", errText, "No Init.");
  if (port != PORT_UNCHANGED && !SelectPort(0, port)) return Fail(unit, "set port fail", errText, nullptr);
  if (!BuildTraceReport(unit.outReport, freqMHz)) return Fail(unit, "freq error", errText, nullptr);
  unit.Poll(IsTrace, kTracePolls);
  if (unit.hidDevice == nullptr) return Fail(unit, "no power", errText, "Unit lost");
  if (!IsTrace(unit.inReport)) return Fail(unit, "no power", errText, "No Power.");
  DecodeTrace(unit.inReport, samples);
  return true;
}

bool ReadPowerGuarded(ControlUnit& unit, int port, int freqMHz, double* dBm, char* errText) {
  LockHold hold;
  if (port != PORT_UNCHANGED) {
    SelectPort(0, 0);
    if (!SelectPort(0, port)) {
      unit.WriteLog("set port fail");
      return false;
    }
  }
  if (!ReadPowerText(unit, freqMHz, dBm, errText)) {
    unit.WriteLog("get power fail");
    return false;
  }
  if (*dBm == 0.0) {
    ReadPowerText(unit, freqMHz, dBm, errText);
    if (*dBm == 0.0) {
      unit.WriteLog("gget power fail(0.0)");
      return false;
    }
  }
  // A value that is no number at all is out of range too.
  if (!(*dBm >= -50.0 && *dBm <= 50.0)) {
    unit.WriteLog("Over range");
    SetLastErrorText("Over range");
    return false;
  }
  if (freqMHz > 2400 && freqMHz < 3000) {
    *dBm += lib.band24Offset;
  } else if (freqMHz > 5000 && freqMHz < 6000) {
    *dBm += lib.band5Offset;
  }
  return true;
}

namespace {

// PmApi_GetPower on an admitted call: a guarded reading below port 100, the trace statistic on
// port / 100 from there on.
bool MeasurePower(int cuSeq, int port, int freqMHz, double* dBm) {
  *dBm = kNoLevel;
  ControlUnit& unit = lib.cuTable[cuSeq];
  if (!unit.open_flag) {
    LibLog("open_flag false\n");
    return false;
  }
  // Held from the loss looked up until the value is corrected, so that no other table comes between.
  LockHold hold;
  // Looked up before the reading, so that a table that fails the reading leaves nothing uncorrected.
  double lossDb = 0.0;
  if (!LossForReading(cuSeq, port, freqMHz, &lossDb)) return false;
  if (port < 100) {
    const bool ok = ReadPowerGuarded(unit, port, freqMHz, dBm, diagnostics.lastErrorText);
    // The checks judge the unit's own value; the path's loss comes after them.
    if (*dBm == 100.0 || *dBm == -100.0) {
      LibLog("power == 100 || power == -100\n");
      return false;
    }
    if (ok) AddLoss(dBm, 1, lossDb);
    return ok;
  }

  // Trace statistic on port / 100.
  if (!SelectPort(cuSeq, port / 100)) return false;
  double passes[kStatisticTraces];
  const int passCount = 1;
  for (int pass = 0; pass < passCount; ++pass) {
    platform::PumpingSleep(kBeforeTraceMs);
    double samples[kTraceSamples];
    if (!ReadTrace(unit, port, freqMHz, samples, diagnostics.lastErrorText)) return false;
    if (!TracePassResult(samples, kTraceSamples, &passes[pass])) return false;
  }
  double max = passes[0];
  double min = passes[0];
  MaxMin(passes, passCount, &max, &min);
  if (!((max + min) / 2 > -99.0)) return false;
  *dBm = TopFifthLevel(passes, passCount, max, min, 0.1, true);
  AddLoss(dBm, 1, lossDb);
  return true;
}

// PmApi_GetPower3 on an admitted call: the statistic over 20 traces on port 99, one trace otherwise.
bool MeasureTraces(int cuSeq, int port, int freqMHz, double* dBm) {
  ControlUnit& unit = lib.cuTable[cuSeq];
  LockHold hold;
  if (port == 100) return false;
  // Looked up before the reading, so that a table that fails the reading leaves the buffer as it was.
  double lossDb = 0.0;
  if (!LossForReading(cuSeq, port, freqMHz, &lossDb)) return false;
  if (port != 99) {
    if (!ReadTrace(unit, port, freqMHz, dBm, diagnostics.lastErrorText)) return false;
    AddLoss(dBm, kTraceSamples, lossDb);
    return true;
  }

  double samples[kStatisticTraces * kTraceSamples];
  double max = -100.0;
  double min = 100.0;
  for (int trace = 0; trace < kStatisticTraces; ++trace) {
    platform::PumpingSleep(kBetweenTracesMs);
    double* these = samples + trace * kTraceSamples;
    if (!ReadTrace(unit, PORT_UNCHANGED, freqMHz, these, diagnostics.lastErrorText)) return false;
    MaxMin(these, kTraceSamples, &max, &min);
  }
  *dBm = TopFifthLevel(samples, kStatisticTraces * kTraceSamples, max, min, 0.0, false);
  AddLoss(dBm, 1, lossDb);
  return true;
}

}  // namespace

bool GetPower(int cuSeq, int port, int freqMHz, double* dBm) {
  BeginCall();
  return InitOnDemand() > 0 && MeasurePower(cuSeq, port, freqMHz, dBm);
}

bool GetPower3(int cuSeq, int port, int freqMHz, double* dBm) {
  BeginCall();
  return InitOnDemand() > 0 && MeasureTraces(cuSeq, port, freqMHz, dBm);
}

}  // namespace pmcore
