#include "power.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame.h"
#include "port.h"
#include "record.h"

namespace pmcore {

namespace {

constexpr int kTextPolls = 200;
constexpr int kTracePolls = 2000;

bool Fail(ControlUnit& unit, const char* line, char* errText, const char* text) {
  unit.WriteLog(line);
  if (errText != nullptr && text != nullptr) std::snprintf(errText, kTextSize, "%s", text);
  return false;
}

void PutDigits(uint8_t* at, int value, int digits) {
  for (int d = digits - 1; d >= 0; --d) {
    at[d] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
}

void MaxMin(const double* values, int count, double* max, double* min) {
  for (int i = 0; i < count; ++i) {
    if (values[i] > *max) *max = values[i];
    if (values[i] < *min) *min = values[i];
  }
}

// Sends the command in outReport again and again, at most polls times with MySleep(1) after
// each answer of another kind, until an answer starting with first is in inReport or the unit
// has gone away.
void PollForAnswer(ControlUnit& unit, uint8_t first, int polls) {
  for (int poll = 0; poll < polls; ++poll) {
    std::memset(unit.inReport, 0, sizeof unit.inReport);
    unit.ExchangeReport(unit.inReport);
    if (unit.inReport[0] == first || unit.hidDevice == nullptr) return;
    MySleep(1);
  }
}

bool InTable(int cuSeq) { return cuSeq >= 0 && cuSeq < kUnitSlots; }

bool Initialised() {
  if (InitOnDemand() > 0) return true;
  std::snprintf(scratchText, sizeof scratchText, "No init");
  return false;
}

// What both exports check first: a unit index inside the table, a place for the value, and an
// initialised library.
bool Admitted(const char* function, int cuSeq, const double* dBm) {
  BeginCall();
  if (!InTable(cuSeq)) {
    RefuseUnitIndex();
    return false;
  }
  if (dBm == nullptr) {
    RefuseArgument(function);
    return false;
  }
  return Initialised();
}

}  // namespace

double SampleValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return -1 - (c - 'A');
  if (c >= 'a' && c <= 'z') return -27 - (c - 'a');
  if (c == '#') return 5;
  if (c == '@') return -50;
  return kNoLevel;
}

int TextFrequencyCode(int f) {
  if ((f > 5000 && f < 6000) || (f > 2000 && f < 3000)) return f;
  if (f > 300 && f < 500) return 4330;
  if (f > 800 && f < 900) return 8680;
  return -1;
}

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
  std::memset(outReport, 0, sizeof outReport);
  std::memcpy(outReport + 1, "get", 3);
  const int code = TextFrequencyCode(freqMHz);
  if (code < 0) return Fail(*this, "invalid freq", errText, "Invalid Freq.");
  PutDigits(outReport + 4, code, 4);
  try {
    PollForAnswer(*this, '$', kTextPolls);
    if (hidDevice == nullptr) return Fail(*this, "no power", errText, "Unit lost");
    // The answer as text, up to its first zero byte and at most 64 characters, and a newline:
    // what printf("%.64s\n") writes, without formatting it on every reading.
    char line[66];
    size_t length = 0;
    while (length < 64 && inReport[length] != 0) ++length;
    std::memcpy(line, inReport, length);
    line[length] = '\n';
    std::fwrite(line, 1, length + 1, stdout);
    std::fflush(stdout);
    if (inReport[0] != '$') return Fail(*this, "no power", errText, "No Power.");

    char a[65] = {};
    std::memcpy(a, inReport + 1, 63);
    const char* unitText = std::strstr(a, "dBm");
    // The number and its separator stand ahead of "dBm": 1 to 32 characters.
    const long n = unitText != nullptr ? static_cast<long>(unitText - a) - 1 : -1;
    if (n < 0 || n > 31) return Fail(*this, "power format error", errText, "Power Format Error");
    char b[32] = {};
    std::memcpy(b, a, static_cast<size_t>(n));
    if (std::strchr(b, ' ') != nullptr) {
      std::memset(a, 0, sizeof a);
      size_t k = 0;
      for (const char* c = b; *c != '\0'; ++c) {
        if (*c != ' ') a[k++] = *c;
      }
    }
    *dBm = DecimalValue(a);
    return true;
  } catch (...) {
    return Fail(*this, "exception-get power", errText, "Exception - Get Power");
  }
}

bool ControlUnit::ReadTrace(int port, int freqMHz, double* samples, char* errText) {
  // Held around the switch and the polling, so that no other reading's exchanges come between.
  LockHold hold;
  if (!open_flag) return Fail(*this, "no init", errText, "No Init.");
  if (port != PORT_UNCHANGED && !SelectPort(0, port)) return Fail(*this, "set port fail", errText, nullptr);
  std::memset(outReport, 0, sizeof outReport);
  std::memcpy(outReport + 1, "get", 3);
  if (freqMHz >= 1000 && freqMHz <= 9999) {
    PutDigits(outReport + 4, freqMHz, 4);
  } else if (freqMHz > 100 && freqMHz < 1000) {
    PutDigits(outReport + 4, freqMHz, 3);
  } else {
    // 100 MHz or less, and frequencies of five digits or more, which the command cannot carry.
    return Fail(*this, "freq error", errText, nullptr);
  }
  try {
    PollForAnswer(*this, '[', kTracePolls);
    if (hidDevice == nullptr) return Fail(*this, "no power", errText, "Unit lost");
    if (inReport[0] != '[') return Fail(*this, "no power", errText, "No Power.");
    const bool closed = inReport[63] == ']';
    for (int i = 0; i < kTraceSamples; ++i) samples[i] = closed ? SampleValue(inReport[3 + i]) : kNoLevel;
    return true;
  } catch (...) {
    return Fail(*this, "exception0", errText, "Exception - Get Power");
  }
}

bool ControlUnit::ReadPowerGuarded(int port, int freqMHz, double* dBm, char* errText) {
  LockHold hold;
  try {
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
      *dBm += band24Offset;
    } else if (freqMHz > 5000 && freqMHz < 6000) {
      *dBm += band5Offset;
    }
    return true;
  } catch (...) {
    WriteLog("get power exception");
    return false;
  }
}

}  // namespace pmcore

using namespace pmcore;

extern "C" {

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetPower(int cuSeq, int port, int freqMHz, double* dBm) {
  if (!Admitted("PmApi_GetPower", cuSeq, dBm)) return false;
  *dBm = kNoLevel;
  ControlUnit& unit = cuTable[cuSeq];
  if (!unit.open_flag) {
    LibLog("open_flag false\n");
    return false;
  }
  if (port < 100) {
    const bool ok = unit.ReadPowerGuarded(port, freqMHz, dBm, lastErrorText);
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
    if (!unit.ReadTrace(port, freqMHz, samples, lastErrorText)) return false;
    if (!TracePassResult(samples, kTraceSamples, &passes[pass])) return false;
  }
  double max = passes[0];
  double min = passes[0];
  MaxMin(passes, passCount, &max, &min);
  if (!((max + min) / 2 > -99.0)) return false;
  *dBm = TopFifthLevel(passes, passCount, max, min, 0.1, true);
  return true;
}

PMAPI_EXPORT PmBool PMAPI_CALL PmApi_GetPower3(int cuSeq, int port, int freqMHz, double* dBm) {
  if (!Admitted("PmApi_GetPower3", cuSeq, dBm)) return false;
  ControlUnit& unit = cuTable[cuSeq];
  LockHold hold;
  if (port == 100) return false;
  if (port != 99) return unit.ReadTrace(port, freqMHz, dBm, lastErrorText);

  double samples[kStatisticTraces * kTraceSamples];
  double max = -100.0;
  double min = 100.0;
  for (int trace = 0; trace < kStatisticTraces; ++trace) {
    MySleep(50);
    double* these = samples + trace * kTraceSamples;
    if (!unit.ReadTrace(PORT_UNCHANGED, freqMHz, these, lastErrorText)) return false;
    MaxMin(these, kTraceSamples, &max, &min);
  }
  *dBm = TopFifthLevel(samples, kStatisticTraces * kTraceSamples, max, min, 0.0, false);
  return true;
}

}  // extern "C"
