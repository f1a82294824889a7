// Statistics over power readings: count, failures by the library's text, minimum, maximum, the
// mean averaged as power (mW) and shown in dBm, and the standard deviation of the levels in dB.
//
// Why σ in dB: the operator reads levels, limits and the relative value in dB, and a spread
// of ±σ around the level is what a bench engineer compares with a limit; a σ of the powers in
// mW has no symmetric dBm form (mean - σ may be below zero). The mean is taken over powers
// because that is the average power the signal delivered (a mean of dB values is biased low
// for a varying level).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "limit_check.h"

namespace measure {

// mW <-> dBm.
double DbmToMilliwatt(double dbm);
double MilliwattToDbm(double milliwatt);

// Readings outside the limits, and failed readings by the library's last-error text.
struct FailureCount {
  std::string text;  // the library's last-error text as it gave it; "" when it gave none
  size_t count = 0;
};

struct Stats {
  size_t count = 0;     // readings, failed ones included
  size_t failures = 0;  // failed readings
  size_t above = 0;     // successful readings above the upper limit in force when they came
  size_t below = 0;     // ... below the lower limit
  size_t passed = 0;    // ... within the limits (readings that came without limits: none of the three)
  double min = 0;       // dBm, of the successful readings; 0 when there are none
  double max = 0;
  double meanDbm = 0;  // 10 log10(mean of the powers in mW)
  double sigmaDb = 0;  // sample standard deviation of the levels in dB; 0 below two readings
  std::vector<FailureCount> failuresByText;

  size_t successes() const { return count - failures; }
  bool HasLevel() const { return successes() > 0; }
};

// Accumulates readings one by one (Welford's update for σ, so that a day of readings near
// -20 dBm loses no precision to a sum of squares), and merges with another accumulator.
class Accumulator {
 public:
  void AddLevel(double dbm);
  void AddFailure(const std::string& text);
  void AddVerdict(Verdict verdict);
  void Merge(const Accumulator& other);
  Stats Result() const;
  size_t count() const { return levels_ + failures_; }

 private:
  void AddFailures(const std::string& text, size_t count);

  size_t levels_ = 0;
  size_t failures_ = 0;
  size_t above_ = 0;
  size_t below_ = 0;
  size_t passed_ = 0;
  double min_ = 0;
  double max_ = 0;
  double sumMilliwatt_ = 0;
  double meanDb_ = 0;
  double m2_ = 0;  // sum of squared deviations from meanDb_
  std::vector<FailureCount> failuresByText_;
};

}  // namespace measure
