#include "repeats.h"

#include <cstring>

namespace pmcore {

bool RepeatFolder::Same(const Line& a, const char* bytes, size_t length) {
  return a.length == length && std::memcmp(a.bytes, bytes, length) == 0;
}

const RepeatFolder::Line& RepeatFolder::Recent(int back) const {
  return recent_[(recentNext_ - back + kRecentLines) % kRecentLines];
}

void RepeatFolder::Remember(const char* bytes, size_t length) {
  Line& slot = recent_[recentNext_];
  std::memmove(slot.bytes, bytes, length);
  slot.length = length;
  recentNext_ = (recentNext_ + 1) % kRecentLines;
  if (recentCount_ < kRecentLines) ++recentCount_;
}

void RepeatFolder::Put(FILE* file, const char* bytes, size_t length, bool flush) {
  std::fwrite(bytes, 1, length, file);
  if (flush) std::fflush(file);
}

void RepeatFolder::Reset() {
  file_ = nullptr;
  recentCount_ = recentNext_ = 0;
  period_ = phase_ = 0;
  repeats_ = 0;
  reportedSoFar_ = false;
}

void RepeatFolder::Write(FILE* file, const char* line, size_t length, bool flush, uint32_t now) {
  if (file == nullptr || line == nullptr) return;
  if (file != file_) {
    Reset();
    file_ = file;
  }
  if (length >= kMaxLine) {  // too long to keep for comparing: it ends whatever was repeating
    Finish(file);
    Put(file, line, length, flush);
    recentCount_ = 0;
    return;
  }
  if (period_ > 0) {
    // In a run the block is the last period_ lines written; the line due is at phase_ in it.
    if (Same(Recent(period_ - phase_), line, length)) {
      Count(file, now);
      return;
    }
    EndRun(file);
  }
  Put(file, line, length, flush);
  Remember(line, length);
  const int period = PeriodStandingTwice();
  if (period > 0) {
    period_ = period;
    repeats_ = 0;
    phase_ = 0;
    reportedAt_ = now;
    reportedSoFar_ = false;
  }
}

int RepeatFolder::PeriodStandingTwice() const {
  // The longest block wins: a block such as "X A A" holds a shorter one that would cut it short.
  for (int period = recentCount_ / 2 < kMaxBlockLines ? recentCount_ / 2 : kMaxBlockLines; period > 0; --period) {
    int back = 1;
    while (back <= period && Same(Recent(back), Recent(back + period).bytes, Recent(back + period).length)) ++back;
    if (back > period) return period;
  }
  return 0;
}

void RepeatFolder::Count(FILE* file, uint32_t now) {
  if (++phase_ < period_) return;
  phase_ = 0;
  ++repeats_;
  if (static_cast<uint32_t>(now - reportedAt_) >= kReportEveryMs) {
    Report(file, true);
    reportedAt_ = now;
  }
}

void RepeatFolder::Report(FILE* file, bool sofar) {
  // The count line ends as the block's lines do (the library log holds lines of both ends).
  const Line& last = Recent(1);
  const char* end = last.length >= 2 && last.bytes[last.length - 2] == '\r' ? "\r\n" : "\n";
  char text[128];
  int length;
  if (period_ == 1) {
    length = std::snprintf(text, sizeof text, "(previous line repeated %ld times%s)%s", repeats_,
                           sofar ? " so far" : "", end);
  } else {
    length = std::snprintf(text, sizeof text, "(previous %d lines repeated %ld times%s)%s", period_, repeats_,
                           sofar ? " so far" : "", end);
  }
  if (length > 0) Put(file, text, static_cast<size_t>(length), true);
  if (sofar) reportedSoFar_ = true;
}

void RepeatFolder::EndRun(FILE* file) {
  // A single counted repetition is written out: its lines cost no more than a count line would.
  const int blockLines = repeats_ == 1 && !reportedSoFar_ ? period_ : 0;
  if (repeats_ > 0 && blockLines == 0) Report(file, false);
  // Then the lines of the repetition in progress, which did happen. The block repeats, so the
  // line `period_` back is always the next one due.
  const int period = period_;
  const int lines = blockLines + phase_;
  period_ = phase_ = 0;
  repeats_ = 0;
  for (int i = 0; i < lines; ++i) {
    const Line& line = Recent(period);
    Put(file, line.bytes, line.length, true);
    Remember(line.bytes, line.length);
  }
}

void RepeatFolder::Finish(FILE* file) {
  if (file == nullptr || file != file_) return;
  if (period_ > 0) EndRun(file);
  std::fflush(file);
}

}  // namespace pmcore
