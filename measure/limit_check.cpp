/*
 * Turns verdicts into CSV text and judges a value against an optional upper and lower limit,
 * checking the upper one first.
 */
#include "limit_check.h"

namespace measure {

const char* VerdictText(Verdict verdict) {
  switch (verdict) {
    case Verdict::kPass:
      return "pass";
    case Verdict::kAbove:
      return "high";
    case Verdict::kBelow:
      return "low";
    case Verdict::kNone:
      break;
  }
  return "";
}

Verdict Limits::Judge(double value) const {
  if (!Any()) return Verdict::kNone;
  // The comparisons are strict: with upper -10, -10 passes and -9.99 is high.
  if (hasUpper && value > upper) return Verdict::kAbove;
  if (hasLower && value < lower) return Verdict::kBelow;
  return Verdict::kPass;
}

}  // namespace measure
