// The bytes on the wire: every command report the library sends, and every answer it reads,
// built and decoded here by named offsets. Pure functions: no I/O, no state. The unit (units.h)
// exchanges the reports; what a reading means beyond its bytes (range, offsets, statistics)
// belongs to power.h and record.h.
//
// On the host a report is 65 bytes: byte 0 the report number 0x00, then the 64 bytes the unit
// receives; every command clears all 65 and writes its text from byte 1 on. An answer is the
// unit's 64 bytes from byte 0 (hidapi takes the report number away); byte 64 stays 0x00.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pmcore {

constexpr size_t kReportSize = 65;     // report number and the 64 bytes the unit receives
constexpr size_t kCommandAt = 1;       // where the unit's bytes start in an output report
constexpr size_t kAnswerSize = 64;     // the unit's bytes of an answer
constexpr size_t kMaxRecordLine = 51;  // the longest record line "write flash:" carries

constexpr int kTraceSamples = 60;
constexpr double kNoLevel = -100.0;  // a trace sample without a level

// ---- Commands: each clears report (kReportSize bytes) first ---------------------------------

// "set" and bits 0-7, then bits 8-15, of code.
void BuildSetReport(uint8_t* report, int32_t code);
// "get" and the four digits of the text reading's frequency code. False, with "get" alone in the
// report, when freqMHz lies outside the unit's windows.
bool BuildTextReadingReport(uint8_t* report, int freqMHz);
// "get" and the trace reading's three or four frequency digits. False, with "get" alone, for 100
// MHz or less and for frequencies of five digits or more, which the command cannot carry.
bool BuildTraceReport(uint8_t* report, int freqMHz);
// "read flash".
void BuildReadFlashReport(uint8_t* report);
enum class LineCheck { kFits, kMissing, kTooLong };
// "write flash:" and the record line. A missing line or one longer than kMaxRecordLine is refused
// whole (the report is left alone), so the unit's flash never receives part of a record.
LineCheck BuildWriteFlashReport(uint8_t* report, const char* line);

// ---- Answers: answer points to the unit's kAnswerSize bytes ----------------------------------

// "set" taken: 'O', 'K' first.
bool IsSetAnswerOk(const uint8_t* answer);
// "write flash:" taken: the command's 'w' echoed first and "OK" behind its 12 characters.
bool IsWriteAcknowledged(const uint8_t* answer);

enum class RecordAnswer { kLine, kErased, kEmpty };
// "read flash": erased flash (0xFF in either of the first two bytes) leaves line alone; otherwise
// the 64 bytes go into line (room for 65, ended at 64) and an empty text is kEmpty.
RecordAnswer DecodeRecordAnswer(const uint8_t* answer, char* line);

// The two forms of an answer to "get": a text reading starts with '$', a trace with '['.
bool IsTextReading(const uint8_t* answer);
bool IsTrace(const uint8_t* answer);
// The number of a text reading, which stands ahead of its separator and "dBm" (1 to 32
// characters after the '$'; spaces inside it are left out). False when there is no such text.
bool DecodeTextReading(const uint8_t* answer, double* dBm);
// The 60 samples of a trace answer, first first; a trace without its closing ']' has no levels.
void DecodeTrace(const uint8_t* answer, double* samples);

// The value of one trace sample character.
double SampleValue(unsigned char character);
// The frequency code of a text reading at freqMHz; -1 outside the unit's windows.
int TextFrequencyCode(int freqMHz);

// The unit's decimal texts, converted as atoi and atof do them in the "C" locale whatever locale
// the process has set: leading white space skipped, 0 when no number starts the text. RecordInt
// holds a number beyond the range of int at its bound.
int RecordInt(const char* text);
double DecimalValue(const char* text);

}  // namespace pmcore
