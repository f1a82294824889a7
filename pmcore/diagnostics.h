// What the library tells about itself: the last-error text, the library log (Pmcore_KVT.log),
// the refusals of bad arguments, and the guard through which every export does its work. The
// lowest of the library's services: every part above may report through it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "repeats.h"
#include "sizes.h"

namespace pmcore {

// The last-error text and the library log, which every part of the library writes to.
struct Diagnostics {
  char lastErrorText[kTextSize] = {};
  FILE* libLog = nullptr;
  RepeatFolder libLogRepeats;  // folds the lines of libLog that repeat

  // The last-error text emptied and the folding of the log forgotten; the log stays open.
  void Reset();
};

extern Diagnostics diagnostics;

// Copies text into lastErrorText (cut to fit).
void SetLastErrorText(const char* text);
// Writes a line that already ends in "\n" to the library log, if it is open.
void LibLog(const char* line, bool flush = true);
// Failures of bad arguments: a log line and the last-error text.
void RefuseArgument(const char* function);  // "Invalid argument"
void RefuseUnitIndex();                     // "cuSeq is invalid"

// Completes the library log (the repeats it still holds) and closes it.
void CloseLibraryLog();
// Opens the library log (mode "w+"): tries times, waiting waitMs after each failed try.
// Returns the stream or null.
FILE* OpenLibraryLog(const char* name, int tries, uint32_t waitMs);

// What an export leaves behind when an exception reaches its guard: a line for the library log
// and the last-error text, either of them none (null).
struct FaultTexts {
  const char* logLine;
  const char* errorText;
};
// The texts of an export that has none of its own.
inline constexpr FaultTexts kExceptionTexts{"Exception\n", "Exception"};
// The texts of an export whose failure leaves no trace: a close cannot be refused (the library
// counts as closed all the same, so that the next call discovers the unit afresh), the model
// is only copies of held fields, which cannot throw, and clearing the path loss table only puts
// an empty one in place.
inline constexpr FaultTexts kSilentTexts{nullptr, nullptr};

// The one guard of the C boundary, through which every export does its work. A unit index
// outside the table and a missing pointer are refused, and an exception, which must not reach a
// caller, becomes a failure with the export's fault texts ("Exception" unless it names others).
class Export {
 public:
  explicit Export(const char* function, FaultTexts fault = kExceptionTexts) : function_(function), fault_(fault) {}
  // True for an index of the unit table; otherwise refused ("cuSeq is invalid").
  bool Unit(int cuSeq) const;
  // True when no pointer is null; otherwise refused ("Invalid argument").
  template <typename... Pointers>
  bool Given(const Pointers*... pointers) const {
    if (((pointers != nullptr) && ...)) return true;
    RefuseArgument(function_);
    return false;
  }
  // body, for an export without a result.
  template <typename Body>
  void Run(Body&& body) const noexcept {
    try {
      body();
    } catch (...) {
      Failed();
    }
  }
  // body's result, or failure when it throws.
  template <typename Result, typename Body>
  Result Run(Result failure, Body&& body) const noexcept {
    try {
      return body();
    } catch (...) {
      Failed();
      return failure;
    }
  }

 private:
  void Failed() const noexcept;
  const char* function_;
  FaultTexts fault_;
};

}  // namespace pmcore
