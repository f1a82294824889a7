// The readings of a capture over time, in bounded memory: every reading of the recent span
// (ten minutes by default) as it came, and for all of the capture a min/max envelope of
// fixed-width buckets that also carry the statistics of their readings. A bucket holds count,
// failures, limits verdicts, minimum, maximum, the power sum and the mean and squared
// deviations of the levels, so the statistics of a long window are exact, only its edges fall
// on bucket bounds. When the buckets would exceed their bound, neighbours merge and the width
// doubles: a capture of any length stays bounded (a day at 1000 readings a second: about 25 MB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "limit_check.h"
#include "stats.h"

namespace measure {

// One reading as kept raw: time in seconds, level, which failure (0: none, else 1 + the index of
// its text in the series' table), and the limits' verdict when it came.
struct Sample {
  double t = 0;
  float dbm = 0;
  uint8_t failure = 0;
  Verdict verdict = Verdict::kNone;

  bool ok() const { return failure == 0; }
};

// One column of the trend: the extremes of the successful readings between t0 and t1.
struct EnvelopePoint {
  double t0 = 0, t1 = 0;
  bool hasLevel = false;
  double min = 0, max = 0;
  size_t failures = 0;
};

class Series {
 public:
  struct Config {
    double rawSpanS = 600;                // every reading of the last ten minutes is kept
    size_t rawCapacity = 1'200'000;       // and never more than this many (2000 a second)
    double bucketS = 1;                   // the envelope's first width
    size_t maxBuckets = size_t{1} << 17;  // 36 hours of one-second buckets before the first merge
  };

  Series() : Series(Config{}) {}
  explicit Series(const Config& config);

  // A reading at time t (seconds, not decreasing). failure is the library's text of a failed
  // reading ("" when it gave none); verdict is how the limits in force judged a successful one.
  void AddLevel(double t, double dbm, Verdict verdict = Verdict::kNone);
  void AddFailure(double t, const std::string& failure);
  void Clear();

  bool empty() const { return raw_.empty(); }
  // The latest reading (the series must not be empty).
  const Sample& latest() const { return raw_.back(); }
  const std::string& FailureText(const Sample& sample) const;

  // Statistics of the readings of the last spanS seconds before the latest reading; spanS <= 0
  // or beyond the capture: all of it. From the raw readings while they cover the window, else
  // from whole buckets (the window then starts at a bucket's bound).
  Stats Window(double spanS) const;
  // The trend over the last spanS seconds (all when <= 0), in `columns` columns of equal time
  // ending at the latest reading, each the extremes of its readings: a single spike keeps its
  // column's extreme, however many readings share the column.
  std::vector<EnvelopePoint> Envelope(double spanS, size_t columns) const;

  // The highest successful level since the capture began or the last reset.
  bool hasPeak() const { return hasPeak_; }
  double peak() const { return peak_; }
  void ResetPeak() { hasPeak_ = false; }

  double firstTime() const { return firstTime_; }
  size_t rawCount() const { return raw_.size(); }
  size_t bucketCount() const { return buckets_.size(); }
  double bucketWidth() const { return bucketWidth_; }

 private:
  struct Bucket {
    int64_t index = 0;  // start time = firstTime_ + index * bucketWidth_
    Accumulator stats;
  };

  void Add(const Sample& sample, const std::string* failure);
  void AddToBucket(const Sample& sample, const std::string* failure);
  void MergeBuckets();
  bool RawCovers(double from) const;
  double BucketStart(const Bucket& bucket) const { return firstTime_ + bucket.index * bucketWidth_; }

  Config config_;
  std::deque<Sample> raw_;
  bool rawDropped_ = false;  // raw_ no longer starts at the first reading
  std::vector<Bucket> buckets_;
  double bucketWidth_;
  double firstTime_ = 0;
  std::vector<std::string> failureTexts_;
  bool hasPeak_ = false;
  double peak_ = 0;
};

}  // namespace measure
