// Folding of repeated log lines. A call that fails the same way again and again (a capture with
// no unit, a frequency the unit does not take) writes the same lines on every pass; unfolded,
// that fills a disk in a day. Each log file writes a run of identical lines, or of an identical
// block of up to kMaxBlockLines lines, once, then one line saying how many times it repeated:
// when the run ends, and at least once a minute while it lasts.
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

  // Writes one line (its bytes, line end included) to file, or holds it while it may repeat what
  // was written last. now is the millisecond tick counter.
  void Write(FILE* file, const char* line, size_t length, bool flush, uint32_t now);
  // Ends a run (its count line) and writes the lines held back, so that the file tells all that
  // happened. Run before the file is closed, and before it is read while still open.
  void Finish(FILE* file);
  // Forgets everything, writing nothing: for a file that was replaced.
  void Reset();

 private:
  struct Line {
    char bytes[kMaxLine];
    size_t length;
  };
  bool Same(const Line& a, const char* bytes, size_t length) const;
  const Line& Recent(int back) const;  // back = 1: the last line written
  void Remember(const char* bytes, size_t length);
  void Put(FILE* file, const char* bytes, size_t length, bool flush);
  void Take(FILE* file, const char* line, size_t length, bool flush, uint32_t now);
  void Hold(FILE* file, const char* line, size_t length, bool flush, uint32_t now);
  void Report(FILE* file, bool sofar);
  void EndRun(FILE* file);
  void ReleaseHeld(FILE* file, uint32_t now);

  FILE* file_ = nullptr;
  // The last lines written, as a ring.
  Line recent_[kMaxBlockLines];
  int recentCount_ = 0;
  int recentNext_ = 0;
  // Lines held back while they repeat what was written, each period still possible a bit.
  Line held_[kMaxBlockLines];
  int heldCount_ = 0;
  uint32_t candidates_ = 0;
  // A run: the block of `period_` lines that repeats, how many times in all, where the next
  // repetition has got to, and when its count was last written.
  int period_ = 0;
  long repeats_ = 0;
  int phase_ = 0;
  uint32_t reportedAt_ = 0;
  bool reportedSoFar_ = false;
};

}  // namespace pmcore
