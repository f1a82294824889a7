/*
 * Holds the library's last-error text and log in one global and reports through them. Refusals and
 * exception faults each write a log line, when the log is open, and set the last-error text.
 * Closing the log writes the repeats still held before the file closes, then forgets them.
 */
#include "diagnostics.h"

#include <cstring>

#include "platform/platform.h"

namespace pmcore {

// Built before the load step runs (it has a later priority), which opens the library log.
__attribute__((init_priority(101))) Diagnostics diagnostics;

void Diagnostics::Reset() {
  std::memset(lastErrorText, 0, sizeof lastErrorText);
  libLogRepeats.Reset();
}

void SetLastErrorText(const char* text) {
  // "%s" with the buffer size cuts a long text and still ends it with a zero; a null text empties
  // it.
  std::snprintf(diagnostics.lastErrorText, sizeof diagnostics.lastErrorText, "%s", text != nullptr ? text : "");
}

void LibLog(const char* line, bool flush) {
  if (diagnostics.libLog == nullptr || line == nullptr) return;
  diagnostics.libLogRepeats.Write(diagnostics.libLog, line, std::strlen(line), flush, platform::TickCount());
}

void RefuseArgument(const char* function) {
  char line[kTextSize];
  std::snprintf(line, sizeof line, "%s: invalid argument\n", function);
  LibLog(line);
  SetLastErrorText("Invalid argument");
}

void RefuseUnitIndex() {
  SetLastErrorText("cuSeq is invalid");
  LibLog("cuSeq is invalid\n");
}

bool Export::Unit(int cuSeq) const {
  if (InUnitTable(cuSeq)) return true;
  RefuseUnitIndex();
  return false;
}

void Export::Failed() const noexcept {
  // Either text may be null; with kSilentTexts nothing is written.
  if (fault_.logLine != nullptr) LibLog(fault_.logLine);
  if (fault_.errorText != nullptr) SetLastErrorText(fault_.errorText);
}

void CloseLibraryLog() {
  if (diagnostics.libLog == nullptr) return;
  // Must come before fclose, or the held repeats never reach the file.
  diagnostics.libLogRepeats.Finish(diagnostics.libLog);
  std::fclose(diagnostics.libLog);
  diagnostics.libLog = nullptr;
  diagnostics.libLogRepeats.Reset();
}

FILE* OpenLibraryLog(const char* name, int tries, uint32_t waitMs) {
  // With tries zero or less no open is tried; every failed try, the last included, waits waitMs.
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (FILE* log = std::fopen(name, "w+")) return log;
    platform::SleepMs(waitMs);
  }
  return nullptr;
}

}  // namespace pmcore
