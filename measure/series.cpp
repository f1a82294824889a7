/*
 * Keeps a time series of level and failure samples in two forms: a raw deque bounded by count and
 * time span, and a vector of Accumulator buckets covering the whole run. When the buckets pass
 * their limit they merge in pairs and the bucket width doubles, so memory stays bounded. Window
 * and Envelope answer from the raw samples when these cover the span asked for, and from the
 * buckets otherwise. Each distinct failure text is stored once, and samples carry a 1-based index
 * into that list.
 */
#include "series.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace measure {

namespace {

// Distinct failure texts a series tells apart; any further text counts as the last one.
constexpr size_t kMaxFailureTexts = 255;

void AddSample(Accumulator& stats, const Sample& sample, const std::string& failure) {
  if (!sample.ok()) {
    stats.AddFailure(failure);
    return;
  }
  stats.AddLevel(sample.dbm);
  stats.AddVerdict(sample.verdict);
}

}  // namespace

// The bucket width starts at the config's bucketS and only doubles after that, until Clear.
Series::Series(const Config& config) : config_(config), bucketWidth_(config.bucketS) {}

void Series::Clear() {
  raw_.clear();
  // shrink_to_fit releases the memory of a long run, not just its elements.
  raw_.shrink_to_fit();
  rawDropped_ = false;
  buckets_.clear();
  buckets_.shrink_to_fit();
  bucketWidth_ = config_.bucketS;
  failureTexts_.clear();
  hasPeak_ = false;
}

const std::string& Series::FailureText(const Sample& sample) const {
  static const std::string none;
  // The index is 1-based, so failure 1 is failureTexts_[0].
  return sample.ok() ? none : failureTexts_[sample.failure - 1];
}

void Series::AddLevel(double t, double dbm, Verdict verdict) {
  Sample sample;
  sample.t = t;
  sample.dbm = static_cast<float>(dbm);
  sample.verdict = verdict;
  // The peak is the highest level since construction or Clear, including levels already dropped
  // from the raw samples.
  if (!hasPeak_ || dbm > peak_) {
    peak_ = dbm;
    hasPeak_ = true;
  }
  Add(sample, nullptr);
}

void Series::AddFailure(double t, const std::string& failure) {
  auto found = std::find(failureTexts_.begin(), failureTexts_.end(), failure);
  if (found == failureTexts_.end()) {
    // Once 255 texts are stored, a new text is not kept, and its samples point to the last stored
    // text; the limit also keeps every index within uint8_t.
    if (failureTexts_.size() < kMaxFailureTexts) {
      failureTexts_.push_back(failure);
    }
    // Points at the text just pushed, or at the last stored text when the list is full.
    found = failureTexts_.end() - 1;
  }
  Sample sample;
  sample.t = t;
  sample.failure = static_cast<uint8_t>(found - failureTexts_.begin() + 1);
  Add(sample, &*found);
}

void Series::Add(const Sample& sample, const std::string* failure) {
  // Bucket times count from the first sample after a clear.
  if (raw_.empty() && buckets_.empty()) firstTime_ = sample.t;
  raw_.push_back(sample);
  // Drops from the front until both bounds hold: with rawSpanS 60 and a new sample at t = 100,
  // every sample before t = 40 goes. rawDropped_ records that raw no longer holds everything.
  while (raw_.size() > config_.rawCapacity || raw_.front().t < sample.t - config_.rawSpanS) {
    raw_.pop_front();
    rawDropped_ = true;
  }
  AddToBucket(sample, failure);
}

void Series::AddToBucket(const Sample& sample, const std::string* failure) {
  // The bucket index comes from the sample's offset: with width 1 s, t - first = 3.7 gives index
  // 3. Only the last bucket is ever added to.
  const auto index = static_cast<int64_t>(std::floor((sample.t - firstTime_) / bucketWidth_));
  if (buckets_.empty() || buckets_.back().index != index) {
    buckets_.push_back(Bucket{index, {}});
    // The merge runs after the push, so the new bucket is halved along with the rest and the
    // sample still lands in buckets_.back().
    if (buckets_.size() > config_.maxBuckets) MergeBuckets();
  }
  static const std::string none;
  AddSample(buckets_.back().stats, sample, failure != nullptr ? *failure : none);
}

void Series::MergeBuckets() {
  // Bucket k of the new width covers buckets 2k and 2k + 1 of the old one.
  std::vector<Bucket> merged;
  merged.reserve(buckets_.size() / 2 + 1);
  for (Bucket& bucket : buckets_) {
    // Floor division by 2, since C++ division truncates toward zero: -1 and -2 both go to -1, and
    // -3 goes to -2.
    const int64_t index = bucket.index >= 0 ? bucket.index / 2 : (bucket.index - 1) / 2;
    if (merged.empty() || merged.back().index != index) {
      merged.push_back(Bucket{index, std::move(bucket.stats)});
    } else {
      merged.back().stats.Merge(bucket.stats);
    }
  }
  buckets_.swap(merged);
  // After each merge, bucket k covers old buckets 2k and 2k + 1.
  bucketWidth_ *= 2;
}

// The raw samples can answer when nothing was ever dropped, or when the oldest kept sample is at
// or before from.
bool Series::RawCovers(double from) const { return !raw_.empty() && (!rawDropped_ || raw_.front().t <= from); }

Stats Series::Window(double spanS) const {
  Accumulator stats;
  if (raw_.empty()) return stats.Result();
  const double end = raw_.back().t;
  // A span of 0 or less means the whole series; with -infinity, RawCovers holds only if nothing
  // was ever dropped.
  const double from = spanS > 0 ? end - spanS : -std::numeric_limits<double>::infinity();
  if (RawCovers(from)) {
    // Walks back from the newest sample until one is older than from.
    for (auto it = raw_.rbegin(); it != raw_.rend() && it->t >= from; ++it) AddSample(stats, *it, FailureText(*it));
    return stats.Result();
  }
  // Buckets are taken newest first while they end after from, so the oldest one taken may start
  // before from and the result can cover a little more than spanS.
  for (auto it = buckets_.rbegin(); it != buckets_.rend() && BucketStart(*it) + bucketWidth_ > from; ++it) {
    stats.Merge(it->stats);
  }
  return stats.Result();
}

std::vector<EnvelopePoint> Series::Envelope(double spanS, size_t columns) const {
  std::vector<EnvelopePoint> points;
  if (raw_.empty() || columns == 0) return points;
  const double end = raw_.back().t;
  const double from = spanS > 0 ? end - spanS : firstTime_;
  // The 1e-9 floor keeps the width above zero when the series spans no time. Span 60 over 120
  // columns gives 0.5 s per column.
  const double width = std::max(end - from, 1e-9) / static_cast<double>(columns);
  points.resize(columns);
  for (size_t c = 0; c < columns; ++c) {
    points[c].t0 = from + width * static_cast<double>(c);
    points[c].t1 = points[c].t0 + width;
  }
  const auto column = [&](double t) {
    const double at = std::floor((t - from) / width);
    // The clamp puts a sample at t = end, whose index would equal columns, into the last column,
    // and anything earlier than from into the first.
    return static_cast<size_t>(std::clamp(at, 0.0, static_cast<double>(columns - 1)));
  };
  const auto widen = [](EnvelopePoint& point, double min, double max) {
    if (!point.hasLevel) {
      point.min = min;
      point.max = max;
      point.hasLevel = true;
    } else {
      point.min = std::min(point.min, min);
      point.max = std::max(point.max, max);
    }
  };
  if (RawCovers(from)) {
    // lower_bound relies on raw_ being in time order to find the first sample at or after from.
    for (auto it = std::lower_bound(raw_.begin(), raw_.end(), from, [](const Sample&s, double t) { return s.t < t; });
         it != raw_.end(); ++it) {
      EnvelopePoint& point = points[column(it->t)];
      if (it->ok()) {
        widen(point, it->dbm, it->dbm);
      } else {
        ++point.failures;
      }
    }
    return points;
  }
  for (const Bucket& bucket : buckets_) {
    const double start = BucketStart(bucket);
    // Buckets ending at or before from are skipped; a bucket that straddles from goes wholly into
    // the first column.
    if (start + bucketWidth_ <= from) continue;
    const Stats stats = bucket.stats.Result();
    EnvelopePoint& point = points[column(std::max(start, from))];
    if (stats.HasLevel()) widen(point, stats.min, stats.max);
    // Failures are added even for a bucket with no level.
    point.failures += stats.failures;
  }
  return points;
}

}  // namespace measure
