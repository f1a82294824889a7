// Folding of repeated log lines. A call that fails the same way again and again (a capture with
// no unit, a frequency the unit does not take) writes the same lines on every pass; unfolded,
// that fills a disk in a day. Each log file writes every line at once until a line, or a block
// of up to kMaxBlockLines lines, stands there twice in a row; its further repetitions are counted
// instead of written, and one line says how many there were: when the run ends, at least once a
// minute while it lasts, and when the log is finished. So a process that is killed loses at most
// the count since the last count line, and two of anything (two Inits, two opens) always stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace pmcore {

class RepeatFolder {
 public:
  static constexpr int kMaxBlockLines = 16;
  static constexpr size_t kMaxLine = 256;  // longer lines are written as they come and end a run
  static constexpr uint32_t kReportEveryMs = 60000;

  // Writes one line (its bytes, line end included) to file, or counts it when it repeats a block
  // that already stands twice. now is the millisecond tick counter.
  void Write(FILE* file, const char* line, size_t length, bool flush, uint32_t now);
  // Ends a run: its count line and the lines of a repetition cut short, so that the file tells
  // all that happened. Run before the file is closed, and before it is read while still open.
  void Finish(FILE* file);
  // Forgets everything, writing nothing: for a file that was replaced.
  void Reset();

 private:
  // A block and its first repetition: what must stand in the file before a run is counted.
  static constexpr int kRecentLines = 2 * kMaxBlockLines;

  struct Line {
    char bytes[kMaxLine];
    size_t length;
  };
  static bool Same(const Line& a, const char* bytes, size_t length);
  const Line& Recent(int back) const;  // back = 1: the last line written
  void Remember(const char* bytes, size_t length);
  void Put(FILE* file, const char* bytes, size_t length, bool flush);
  // The longest block that the last lines written hold twice in a row (its line count), or 0.
  int PeriodStandingTwice() const;
  void Count(FILE* file, uint32_t now);
  void Report(FILE* file, bool sofar);
  void EndRun(FILE* file);

  FILE* file_ = nullptr;
  // The last lines written, as a ring.
  Line recent_[kRecentLines];
  int recentCount_ = 0;
  int recentNext_ = 0;
  // A run: the block of `period_` lines that stands twice, how many further times it came in all
  // (counted, not written), how far the repetition in progress has got (its lines are the only
  // ones held back), and when its count was last written.
  int period_ = 0;
  long repeats_ = 0;
  int phase_ = 0;
  uint32_t reportedAt_ = 0;
  bool reportedSoFar_ = false;
};

}  // namespace pmcore
