// Relative readings and limits: what the operator's settings make of a level.
#pragma once

#include <cstdint>

namespace measure {

// A reading against the limits: inside, above the upper, below the lower, or no limit set.
enum class Verdict : uint8_t { kNone, kPass, kAbove, kBelow };

// "pass", "high", "low"; "" for kNone. The CSV's limit column.
const char* VerdictText(Verdict verdict);

// Upper and lower limit, each optional, in the unit of the values judged (dBm, or dB when the
// reading is relative).
struct Limits {
  bool hasUpper = false;
  double upper = 0;
  bool hasLower = false;
  double lower = 0;

  bool Any() const { return hasUpper || hasLower; }
  // kNone without limits; a value on a limit passes.
  Verdict Judge(double value) const;
};

// The reference of the relative reading: values in dB relative to it while set.
struct Reference {
  bool set = false;
  double dbm = 0;

  double Apply(double dbm) const { return set ? dbm - this->dbm : dbm; }
};

}  // namespace measure
