// Reading and writing the numbers of the dialog's boxes.
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <optional>
#include <ostream>
#include <string>

#include "numbers.h"

namespace {

using kestrel::ReadInteger;
using kestrel::ReadReal;
using kestrel::WriteReal;

// One text, and the int it should read to, or none if the read must fail.
struct IntegerCase {
  const char* text;
  std::optional<int> value;  // none: the text does not read
};

// Shown in test names: a tab as \t.
std::ostream& operator<<(std::ostream& out, const IntegerCase& c) {
  out << '"';
  for (const char* p = c.text; *p != '\0'; ++p) *p == '\t' ? out << "\\t" : out << *p;
  return out << '"';
}

class ReadsIntegers : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ReadsIntegers, AsFormattedInputDoes) {
  const IntegerCase& c = GetParam();
  // 77 appears in no case's expected value, so any store made by a failed read shows up as a
  // mismatch.
  int value = 77;
  const bool read = ReadInteger(c.text, &value);
  ASSERT_EQ(read, c.value.has_value()) << '"' << c.text << '"';
  EXPECT_EQ(value, c.value.value_or(77)) << '"' << c.text << '"';  // a failed read stores nothing
}

// Reading is decimal only. "0x10" reads the 0 and stops at the x, and "007" reads 7, not octal. A
// sign with no digit after it fails, and so does a text whose first non-blank character is no
// digit.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadsIntegers,
    ::testing::Values(IntegerCase{"16", 16}, IntegerCase{"12abc", 12}, IntegerCase{"  7", 7}, IntegerCase{"\t-3", -3},
                      IntegerCase{"+5", 5}, IntegerCase{"1.9", 1}, IntegerCase{"0x10", 0}, IntegerCase{"007", 7},
                      IntegerCase{"", std::nullopt}, IntegerCase{"   ", std::nullopt}, IntegerCase{"abc", std::nullopt},
                      IntegerCase{"-", std::nullopt}, IntegerCase{"+", std::nullopt}, IntegerCase{"a12", std::nullopt},
                      IntegerCase{"\xEF\xBC\x91\xEF\xBC\x92", std::nullopt},  // full-width digits
                      // Beyond int: the nearest int, which no range admits, never a wrapped value.
                      IntegerCase{"4294967297", INT_MAX}, IntegerCase{"99999999999999999999", INT_MAX},
                      IntegerCase{"-4294967297", INT_MIN}));

// One text, and the double it should read to, or none if the read must fail.
struct RealCase {
  const char* text;
  std::optional<double> value;
};

std::ostream& operator<<(std::ostream& out, const RealCase& c) { return out << '"' << c.text << '"'; }

class ReadsReals : public ::testing::TestWithParam<RealCase> {};

TEST_P(ReadsReals, AsFormattedInputDoes) {
  const RealCase& c = GetParam();
  // 77.0 matches no expected value, so a failed read that stored anything would fail the
  // comparison.
  double value = 77.0;
  const bool read = ReadReal(c.text, &value);
  ASSERT_EQ(read, c.value.has_value()) << '"' << c.text << '"';
  EXPECT_EQ(value, c.value.value_or(77.0)) << '"' << c.text << '"';
}

// "-0" reads as negative zero, which EXPECT_EQ counts as equal to 0.0. "." alone has no digit.
// "1e999" is beyond the double range and is refused together with the non-finite texts.
INSTANTIATE_TEST_SUITE_P(Texts, ReadsReals,
                         ::testing::Values(RealCase{"1.5", 1.5}, RealCase{"-3.5dB", -3.5}, RealCase{" .5", 0.5},
                                           RealCase{"1e1", 10.0}, RealCase{"100.5", 100.5}, RealCase{"12abc", 12.0},
                                           RealCase{"1,5", 1.0},  // a comma is no decimal point
                                           RealCase{"-0", 0.0}, RealCase{"", std::nullopt},
                                           RealCase{"abc", std::nullopt}, RealCase{".", std::nullopt},
                                           // No finite number: refused like any other non-number.
                                           RealCase{"nan", std::nullopt}, RealCase{"inf", std::nullopt},
                                           RealCase{"-infinity", std::nullopt}, RealCase{"1e999", std::nullopt}));

struct WrittenReal {
  double value;
  const char* text;
};

std::ostream& operator<<(std::ostream& out, const WrittenReal& c) { return out << c.text; }

class WritesReals : public ::testing::TestWithParam<WrittenReal> {};

// Fifteen significant digits: 0.1 + 0.2 is not exactly 0.3 as a double, but it rounds to "0.3".
// 123456789012345678 keeps fifteen digits, 1.23456789012346, with an exponent, as 1e20 does.
TEST_P(WritesReals, WithFifteenSignificantDigits) { EXPECT_EQ(WriteReal(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Values, WritesReals,
                         ::testing::Values(WrittenReal{-99.0, "-99"}, WrittenReal{0.0, "0"},
                                           WrittenReal{-18.5, "-18.5"}, WrittenReal{-20.0, "-20"},
                                           WrittenReal{0.1 + 0.2, "0.3"}, WrittenReal{-23.456789, "-23.456789"},
                                           WrittenReal{1e20, "1e+20"},
                                           WrittenReal{123456789012345678.0, "1.23456789012346e+17"}));

// A desktop with a decimal comma changes neither direction.
TEST(NumbersUnderADecimalCommaLocale, KeepTheDecimalPoint) {
  // The name is copied because the string setlocale returns may be overwritten by the next
  // setlocale call.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  // The test is skipped where the locale is not installed, since it could not show anything there.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
  double value = 0.0;
  const bool read = ReadReal("1.5", &value);
  const std::string written = WriteReal(-18.5);
  // The previous locale is restored before any expectation is checked, so later tests run under it
  // whatever the outcome here.
  std::setlocale(LC_ALL, previous.c_str());
  EXPECT_TRUE(read);
  EXPECT_EQ(value, 1.5);
  EXPECT_EQ(written, "-18.5");
}

}  // namespace
