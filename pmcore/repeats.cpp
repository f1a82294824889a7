#include "repeats.h"

#include <cstring>

namespace pmcore {

namespace {
constexpr uint32_t Bit(int period) { return 1u << period; }
}  // namespace

bool RepeatFolder::Same(const Line& a, const char* bytes, size_t length) const {
  return a.length == length && std::memcmp(a.bytes, bytes, length) == 0;
}

const RepeatFolder::Line& RepeatFolder::Recent(int back) const {
  return recent_[(recentNext_ - back + kMaxBlockLines) % kMaxBlockLines];
}

void RepeatFolder::Remember(const char* bytes, size_t length) {
  Line& slot = recent_[recentNext_];
  std::memmove(slot.bytes, bytes, length);
  slot.length = length;
  recentNext_ = (recentNext_ + 1) % kMaxBlockLines;
  if (recentCount_ < kMaxBlockLines) ++recentCount_;
}

void RepeatFolder::Put(FILE* file, const char* bytes, size_t length, bool flush) {
  std::fwrite(bytes, 1, length, file);
  if (flush) std::fflush(file);
}

void RepeatFolder::Reset() {
  file_ = nullptr;
  recentCount_ = recentNext_ = 0;
  heldCount_ = 0;
  candidates_ = 0;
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
  Take(file, line, length, flush, now);
}

void RepeatFolder::Take(FILE* file, const char* line, size_t length, bool flush, uint32_t now) {
  if (period_ > 0) {
    // In a run the block is the last period_ lines written; the line due is at phase_ in it.
    if (Same(Recent(period_ - phase_), line, length)) {
      if (++phase_ == period_) {
        phase_ = 0;
        ++repeats_;
        if (static_cast<uint32_t>(now - reportedAt_) >= kReportEveryMs) {
          Report(file, true);
          reportedAt_ = now;
        }
      }
      return;
    }
    EndRun(file);
  }
  Hold(file, line, length, flush, now);
}

void RepeatFolder::Hold(FILE* file, const char* line, size_t length, bool flush, uint32_t now) {
  // The periods whose block the held lines and this one repeat so far. Held line i stands for
  // line i of the block, which was written `period - i` lines back.
  const int index = heldCount_;
  uint32_t alive = 0;
  for (int period = index + 1; period <= recentCount_; ++period) {
    const bool possible = index == 0 || (candidates_ & Bit(period)) != 0;
    if (possible && Same(Recent(period - index), line, length)) alive |= Bit(period);
  }
  if (alive == 0) {
    if (heldCount_ > 0) {
      ReleaseHeld(file, now);  // they did not repeat after all
      Take(file, line, length, flush, now);
      return;
    }
    Put(file, line, length, flush);
    Remember(line, length);
    return;
  }
  Line& held = held_[heldCount_++];
  std::memcpy(held.bytes, line, length);
  held.length = length;
  candidates_ = alive;
  if ((alive & Bit(heldCount_)) != 0) {  // a whole block came again: a run starts
    period_ = heldCount_;
    repeats_ = 1;
    phase_ = 0;
    heldCount_ = 0;
    candidates_ = 0;
    reportedAt_ = now;
    reportedSoFar_ = false;
  }
}

void RepeatFolder::ReleaseHeld(FILE* file, uint32_t now) {
  // The first held line is written; the others are taken again, as a block of their own may
  // start with them. Each pass writes a line, so this ends.
  Line lines[kMaxBlockLines];
  const int count = heldCount_;
  std::memcpy(lines, held_, sizeof(Line) * static_cast<size_t>(count));
  heldCount_ = 0;
  candidates_ = 0;
  Put(file, lines[0].bytes, lines[0].length, true);
  Remember(lines[0].bytes, lines[0].length);
  for (int i = 1; i < count; ++i) Take(file, lines[i].bytes, lines[i].length, true, now);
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
  // A single repetition is written out: its lines cost no more than a count line would.
  const int blockLines = repeats_ == 1 && !reportedSoFar_ ? period_ : 0;
  if (blockLines == 0) Report(file, false);
  // Then the lines of the repetition in progress, which did happen. The block repeats, so the
  // line `period_` back is always the next one due.
  const int period = period_;
  const int lines = blockLines + phase_;
  period_ = phase_ = 0;
  repeats_ = 0;
  for (int i = 0; i < lines; ++i) {
    const Line line = Recent(period);
    Put(file, line.bytes, line.length, true);
    Remember(line.bytes, line.length);
  }
}

void RepeatFolder::Finish(FILE* file) {
  if (file == nullptr || file != file_) return;
  if (period_ > 0) EndRun(file);
  if (heldCount_ > 0) {
    for (int i = 0; i < heldCount_; ++i) {
      Put(file, held_[i].bytes, held_[i].length, true);
      Remember(held_[i].bytes, held_[i].length);
    }
    heldCount_ = 0;
    candidates_ = 0;
  }
  std::fflush(file);
}

}  // namespace pmcore
