/*
 * Converts levels between dBm and mW and gathers readings into an Accumulator: each level updates
 * the extremes, a milliwatt sum and a running mean and squared-deviation sum in dB. Merge folds
 * one accumulator into another with the same result as adding the readings one by one, and Result
 * turns the counts into Stats, with the mean taken over powers.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>

namespace measure {

namespace {
constexpr double kDecibelsPerDecade = 10.0;
}

// For example, -20 dBm gives 0.01 mW and 0 dBm gives 1 mW.
double DbmToMilliwatt(double dbm) { return std::pow(10.0, dbm / kDecibelsPerDecade); }

double MilliwattToDbm(double milliwatt) { return kDecibelsPerDecade * std::log10(milliwatt); }

void Accumulator::AddLevel(double dbm) {
  // The first level seeds the extremes, so their zero defaults never count as a reading.
  if (levels_ == 0) {
    min_ = max_ = dbm;
  } else {
    min_ = std::min(min_, dbm);
    max_ = std::max(max_, dbm);
  }
  ++levels_;
  sumMilliwatt_ += DbmToMilliwatt(dbm);
  // delta uses the mean before it moves and the next line uses it after: levels -20 then -22 leave
  // mean -21 and m2 2.
  const double delta = dbm - meanDb_;
  meanDb_ += delta / static_cast<double>(levels_);
  m2_ += delta * (dbm - meanDb_);
}

// failures_ is counted here only, so Merge can add counts through AddFailures without counting
// them twice.
void Accumulator::AddFailure(const std::string& text) {
  ++failures_;
  AddFailures(text, 1);
}

void Accumulator::AddFailures(const std::string& text, size_t count) {
  for (FailureCount& known : failuresByText_) {
    if (known.text == text) {
      known.count += count;
      return;
    }
  }
  failuresByText_.push_back({text, count});
}

void Accumulator::AddVerdict(Verdict verdict) {
  above_ += verdict == Verdict::kAbove ? 1 : 0;
  below_ += verdict == Verdict::kBelow ? 1 : 0;
  passed_ += verdict == Verdict::kPass ? 1 : 0;
}

void Accumulator::Merge(const Accumulator& other) {
  // An accumulator without levels carries only counts; its zero extremes and mean must not enter.
  if (other.levels_ > 0) {
    if (levels_ == 0) {
      min_ = other.min_;
      max_ = other.max_;
      meanDb_ = other.meanDb_;
      m2_ = other.m2_;
    } else {
      // Chan's combination of two partial means and sums of squared deviations.
      const double n = static_cast<double>(levels_), m = static_cast<double>(other.levels_);
      const double delta = other.meanDb_ - meanDb_;
      meanDb_ += delta * m / (n + m);
      // Merging n=1 at -20 with m=1 at -22: delta -2, mean -21, m2 0+0+4*1*1/2 = 2, as Welford
      // gives.
      m2_ += other.m2_ + delta * delta * n * m / (n + m);
      min_ = std::min(min_, other.min_);
      max_ = std::max(max_, other.max_);
    }
    levels_ += other.levels_;
    sumMilliwatt_ += other.sumMilliwatt_;
  }
  failures_ += other.failures_;
  above_ += other.above_;
  below_ += other.below_;
  passed_ += other.passed_;
  for (const FailureCount& failure : other.failuresByText_) AddFailures(failure.text, failure.count);
}

Stats Accumulator::Result() const {
  Stats stats;
  stats.count = levels_ + failures_;
  stats.failures = failures_;
  stats.above = above_;
  stats.below = below_;
  stats.passed = passed_;
  stats.failuresByText = failuresByText_;
  if (levels_ == 0) return stats;
  stats.min = min_;
  stats.max = max_;
  // -20 and -10 dBm average to 0.055 mW, about -12.6 dBm, not -15.
  stats.meanDbm = MilliwattToDbm(sumMilliwatt_ / static_cast<double>(levels_));
  stats.sigmaDb = levels_ > 1 ? std::sqrt(m2_ / static_cast<double>(levels_ - 1)) : 0.0;
  return stats;
}

}  // namespace measure
