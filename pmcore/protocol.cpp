#include "protocol.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace pmcore {

namespace {

// Offsets within the unit's bytes of a command (add kCommandAt for the host's report).
constexpr size_t kWordLength = 3;    // "set", "get"
constexpr size_t kSetCodeLowAt = 3;  // bits 0-7 of the code; bits 8-15 follow
constexpr size_t kDigitsAt = 3;      // the frequency digits of "get"
constexpr char kReadFlash[] = "read flash";
constexpr char kWriteFlash[] = "write flash:";
constexpr size_t kWriteFlashLength = sizeof kWriteFlash - 1;
constexpr size_t kCommandTextSize = 64;  // "write flash:" and the line, with its terminator

// Offsets within an answer.
constexpr size_t kFormAt = 0;                     // '$' or '[' of a reading, 'O' of "OK"
constexpr size_t kWriteOkAt = kWriteFlashLength;  // "OK" behind the echoed command
constexpr size_t kTextAfterFormAt = 1;            // a text reading's text, after its '$'
constexpr size_t kTraceSamplesAt = 3;             // two characters unused after the '['
constexpr size_t kTraceEndAt = kAnswerSize - 1;   // ']'
constexpr uint8_t kErasedByte = 0xFF;
constexpr size_t kMaxNumberText = 32;  // the text ahead of "dBm": number and separator

uint8_t* Clear(uint8_t* report, const char* word, size_t length) {
  std::memset(report, 0, kReportSize);
  std::memcpy(report + kCommandAt, word, length);
  return report + kCommandAt;
}

void PutDigits(uint8_t* at, int value, int digits) {
  for (int d = digits - 1; d >= 0; --d) {
    at[d] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

void BuildSetReport(uint8_t* report, int32_t code) {
  uint8_t* command = Clear(report, "set", kWordLength);
  command[kSetCodeLowAt] = static_cast<uint8_t>(code & 0xFF);
  command[kSetCodeLowAt + 1] = static_cast<uint8_t>((code >> 8) & 0xFF);
}

bool BuildTextReadingReport(uint8_t* report, int freqMHz) {
  uint8_t* command = Clear(report, "get", kWordLength);
  const int code = TextFrequencyCode(freqMHz);
  if (code < 0) return false;
  PutDigits(command + kDigitsAt, code, 4);
  return true;
}

bool BuildTraceReport(uint8_t* report, int freqMHz) {
  uint8_t* command = Clear(report, "get", kWordLength);
  if (freqMHz >= 1000 && freqMHz <= 9999) {
    PutDigits(command + kDigitsAt, freqMHz, 4);
  } else if (freqMHz > 100 && freqMHz < 1000) {
    PutDigits(command + kDigitsAt, freqMHz, 3);
  } else {
    return false;
  }
  return true;
}

void BuildReadFlashReport(uint8_t* report) { Clear(report, kReadFlash, sizeof kReadFlash - 1); }

LineCheck BuildWriteFlashReport(uint8_t* report, const char* line) {
  if (line == nullptr) return LineCheck::kMissing;
  if (std::strlen(line) > kMaxRecordLine) return LineCheck::kTooLong;
  char command[kCommandTextSize] = {};
  const int length = std::snprintf(command, sizeof command, "%s%s", kWriteFlash, line);
  Clear(report, command, static_cast<size_t>(length));
  return LineCheck::kFits;
}

bool IsSetAnswerOk(const uint8_t* answer) { return answer[kFormAt] == 'O' && answer[kFormAt + 1] == 'K'; }

bool IsWriteAcknowledged(const uint8_t* answer) {
  return answer[0] == 'w' && answer[kWriteOkAt] == 'O' && answer[kWriteOkAt + 1] == 'K';
}

RecordAnswer DecodeRecordAnswer(const uint8_t* answer, char* line) {
  if (answer[0] == kErasedByte || answer[1] == kErasedByte) return RecordAnswer::kErased;
  std::memcpy(line, answer, kAnswerSize);
  line[kAnswerSize] = '\0';  // a record of 64 characters still ends here
  return line[0] == '\0' ? RecordAnswer::kEmpty : RecordAnswer::kLine;
}

bool IsTextReading(const uint8_t* answer) { return answer[kFormAt] == '$'; }
bool IsTrace(const uint8_t* answer) { return answer[kFormAt] == '['; }

bool DecodeTextReading(const uint8_t* answer, double* dBm) {
  // The text after the '$'; the number and its separator stand ahead of the first "dBm". The
  // separator (the character in front of "dBm") is dropped, and so are spaces inside the number.
  char text[kAnswerSize + 1] = {};
  std::memcpy(text, answer + kTextAfterFormAt, kAnswerSize - kTextAfterFormAt);
  const char* unitText = std::strstr(text, "dBm");
  const long n = unitText != nullptr ? static_cast<long>(unitText - text) - 1 : -1;
  if (n < 0 || n > static_cast<long>(kMaxNumberText) - 1) return false;
  char number[kMaxNumberText] = {};
  std::memcpy(number, text, static_cast<size_t>(n));
  if (std::strchr(number, ' ') != nullptr) {
    std::memset(text, 0, sizeof text);
    size_t k = 0;
    for (const char* c = number; *c != '\0'; ++c) {
      if (*c != ' ') text[k++] = *c;
    }
  }
  // Without spaces the whole text is converted: the conversion stops where the number does.
  *dBm = DecimalValue(text);
  return true;
}

void DecodeTrace(const uint8_t* answer, double* samples) {
  const bool closed = answer[kTraceEndAt] == ']';
  for (int i = 0; i < kTraceSamples; ++i) samples[i] = closed ? SampleValue(answer[kTraceSamplesAt + i]) : kNoLevel;
}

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

int RecordInt(const char* text) {
  // As atoi, but a number beyond the range of int is held at its bound instead of being undefined.
  errno = 0;
  const long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double DecimalValue(const char* text) { return platform::CLocaleStrtod(text); }

}  // namespace pmcore
