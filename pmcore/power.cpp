#include "power.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame.h"
#include "port.h"

namespace pmcore {

namespace {

constexpr int kTextPolls = 200;
// A reading that meets an exception: its log line tells the way it read, the last-error text is
// the same for both.
constexpr FaultTexts kGetPowerFault{"get power exception\n", "Exception - Get Power"};
constexpr FaultTexts kTraceFault{"exception0\n", "Exception - Get Power"};
constexpr int kTracePolls = 2000;

bool Fail(ControlUnit& unit, const char* line, char* errText, const char* text) {
  unit.WriteLog(line);
  if (errText != nullptr && text != nullptr) std::snprintf(errText, kTextSize, "%s", text);
  return false;
}

void MaxMin(const double* values, int count, double* max, double* min) {
  for (int i = 0; i < count; ++i) {
    if (values[i] > *max) *max = values[i];
    if (values[i] < *min) *min = values[i];
  }
}

// What both exports check first: a unit index inside the table, a place for the value, and an
// initialised library.
bool Admitted(const Export& call, int cuSeq, const double* dBm) {
  BeginCall();
  return call.Unit(cuSeq) && call.Given(dBm) && InitOnDemand() > 0;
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

bool ControlUnit::ReadPowerText(int freqMHz, double* dBm, char* errText) {
  if (!open_flag) return Fail(*this, "No init", errText, "No Init.");
  if (!BuildTextReadingReport(outReport, freqMHz)) return Fail(*this, "invalid freq", errText, "Invalid Freq.");
  Poll(IsTextReading, kTextPolls);
  if (hidDevice == nullptr) return Fail(*this, "no power", errText, "Unit lost");
  // The answer as text, up to its first zero byte and at most 64 characters, and a newline:
  // what printf("%.64s\n") writes, without formatting it on every reading.
  char line[kAnswerSize + 2];
  size_t length = 0;
  while (length < kAnswerSize && inReport[length] != 0) ++length;
  std::memcpy(line, inReport, length);
  line[length] = '\n';
  std::fwrite(line, 1, length + 1, stdout);
  std::fflush(stdout);
  if (!IsTextReading(inReport)) return Fail(*this, "no power", errText, "No Power.");
  if (!DecodeTextReading(inReport, dBm)) return Fail(*this, "power format error", errText, "Power Format Error");
  return true;
}

bool ControlUnit::ReadTrace(int port, int freqMHz, double* samples, char* errText) {
  // Held around the switch and the polling, so that no other reading's exchanges come between.
  LockHold hold;
  if (!open_flag) return Fail(*this, "no init", errText, "No Init.");
  if (port != PORT_UNCHANGED && !SelectPort(0, port)) return Fail(*this, "set port fail", errText, nullptr);
  if (!BuildTraceReport(outReport, freqMHz)) return Fail(*this, "freq error", errText, nullptr);
  Poll(IsTrace, kTracePolls);
  if (hidDevice == nullptr) return Fail(*this, "no power", errText, "Unit lost");
  if (!IsTrace(inReport)) return Fail(*this, "no power", errText, "No Power.");
  DecodeTrace(inReport, samples);
  return true;
}

bool ControlUnit::ReadPowerGuarded(int port, int freqMHz, double* dBm, char* errText) {
  LockHold hold;
  if (port != PORT_UNCHANGED) {
    SelectPort(0, 0);
    if (!SelectPort(0, port)) {
      WriteLog("set port fail");
      return false;
    }
  }
  if (!ReadPowerText(freqMHz, dBm, errText)) {
    WriteLog("get power fail");
    return false;
  }
  if (*dBm == 0.0) {
    ReadPowerText(freqMHz, dBm, errText);
    if (*dBm == 0.0) {
      WriteLog("gget power fail(0.0)");
      return false;
    }
  }
  // A value that is no number at all is out of range too.
  if (!(*dBm >= -50.0 && *dBm <= 50.0)) {
    WriteLog("Over range");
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
  if (port < 100) {
    const bool ok = unit.ReadPowerGuarded(port, freqMHz, dBm, lib.lastErrorText);
    if (*dBm == 100.0 || *dBm == -100.0) {
      LibLog("power == 100 || power == -100\n");
      return false;
    }
    return ok;
  }

  // Trace statistic on port / 100.
  LockHold hold;
  if (!SelectPort(cuSeq, port / 100)) return false;
  double passes[kStatisticTraces];
  const int passCount = 1;
  for (int pass = 0; pass < passCount; ++pass) {
    MySleep(1);
    double samples[kTraceSamples];
    if (!unit.ReadTrace(port, freqMHz, samples, lib.lastErrorText)) return false;
    if (!TracePassResult(samples, kTraceSamples, &passes[pass])) return false;
  }
  double max = passes[0];
  double min = passes[0];
  MaxMin(passes, passCount, &max, &min);
  if (!((max + min) / 2 > -99.0)) return false;
  *dBm = TopFifthLevel(passes, passCount, max, min, 0.1, true);
  return true;
}

// PmApi_GetPower3 on an admitted call: the statistic over 20 traces on port 99, one trace otherwise.
bool MeasureTraces(int cuSeq, int port, int freqMHz, double* dBm) {
  ControlUnit& unit = lib.cuTable[cuSeq];
  LockHold hold;
  if (port == 100) return false;
  if (port != 99) return unit.ReadTrace(port, freqMHz, dBm, lib.lastErrorText);

  double samples[kStatisticTraces * kTraceSamples];
  double max = -100.0;
  double min = 100.0;
  for (int trace = 0; trace < kStatisticTraces; ++trace) {
    MySleep(50);
    double* these = samples + trace * kTraceSamples;
    if (!unit.ReadTrace(PORT_UNCHANGED, freqMHz, these, lib.lastErrorText)) return false;
    MaxMin(these, kTraceSamples, &max, &min);
  }
  *dBm = TopFifthLevel(samples, kStatisticTraces * kTraceSamples, max, min, 0.0, false);
  return true;
}

}  // namespace
}  // namespace pmcore

using namespace pmcore;

extern "C" {

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetPower(int cuSeq, int port, int freqMHz, double* dBm) {
  const Export call("PmApi_GetPower", kGetPowerFault);
  return call.Run<PmBool>(false, [&] { return Admitted(call, cuSeq, dBm) && MeasurePower(cuSeq, port, freqMHz, dBm); });
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetPower3(int cuSeq, int port, int freqMHz, double* dBm) {
  const Export call("PmApi_GetPower3", kTraceFault);
  return call.Run<PmBool>(false,
                          [&] { return Admitted(call, cuSeq, dBm) && MeasureTraces(cuSeq, port, freqMHz, dBm); });
}

}  // extern "C"
