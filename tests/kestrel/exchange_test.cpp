// The main dialog's data exchange: what reading the boxes stores, which entry it rejects with
// which message, and what writing the fields shows.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "fake_dialog.h"

namespace {

using kestrel::kIdCompensation;
using kestrel::kIdFrequency;
using kestrel::kIdPort;
using kestrel::kIdPower;
using kestrel_test::FakeDialog;

struct ReadCase {
  const char* port;
  const char* frequency;
  const char* compensation;
  // Expected: the rejected box (0: none) and its message, then the fields.
  int rejected;
  const char* message;
  int m_port;
  int m_freqMHz;
  double m_compensation;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
  return out << "port \"" << c.port << "\", frequency \"" << c.frequency << "\", compensation \"" << c.compensation
             << '"';
}

class ReadingTheFields : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingTheFields, StoresAndRejectsInExchangeOrder) {
  const ReadCase& c = GetParam();
  FakeDialog dialog;  // fields at -99, 1, 2442, 0
  dialog.texts[kIdPort] = c.port;
  dialog.texts[kIdFrequency] = c.frequency;
  dialog.texts[kIdCompensation] = c.compensation;

  const bool accepted = dialog.UpdateData(true);

  EXPECT_EQ(accepted, c.rejected == 0);
  if (c.rejected == 0) {
    EXPECT_TRUE(dialog.rejections.empty());
  } else {
    ASSERT_EQ(dialog.rejections.size(), 1u);
    EXPECT_EQ(dialog.rejections[0].id, c.rejected);
    EXPECT_EQ(dialog.rejections[0].message, c.message);
  }
  EXPECT_EQ(dialog.m_power, -99.0);
  EXPECT_EQ(dialog.m_port, c.m_port);
  EXPECT_EQ(dialog.m_freqMHz, c.m_freqMHz);
  EXPECT_EQ(dialog.m_compensation, c.m_compensation);
  EXPECT_TRUE(dialog.writes.empty());  // reading never rewrites a box
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ReadingTheFields,
    ::testing::Values(
        // The bounds are valid.
        ReadCase{"16", "300", "-100", 0, "", 16, 300, -100.0}, ReadCase{"1", "6000", "100", 0, "", 1, 6000, 100.0},
        // Whatever follows a number is ignored; leading white space is skipped.
        ReadCase{"12abc", "2442", "0", 0, "", 12, 2442, 0.0},
        ReadCase{" 3", "  900 MHz", "-3.5dB", 0, "", 3, 900, -3.5},
        // Out of range: the rejected value is stored, the fields after it are not read.
        ReadCase{"0", "500", "3", kIdPort, "请输入一个 1 至 16 之间的整数。", 0, 2442, 0.0},
        ReadCase{"17", "500", "3", kIdPort, "请输入一个 1 至 16 之间的整数。", 17, 2442, 0.0},
        ReadCase{"4294967297", "500", "3", kIdPort, "请输入一个 1 至 16 之间的整数。", INT_MAX, 2442, 0.0},
        ReadCase{"5", "6001", "3", kIdFrequency, "请输入一个 300 至 6000 之间的整数。", 5, 6001, 0.0},
        ReadCase{"5", "299", "3", kIdFrequency, "请输入一个 300 至 6000 之间的整数。", 5, 299, 0.0},
        ReadCase{"5", "500", "100.5", kIdCompensation, "请输入一个 -100 至 100 之间的数字。", 5, 500, 100.5},
        ReadCase{"5", "500", "-100.01", kIdCompensation, "请输入一个 -100 至 100 之间的数字。", 5, 500, -100.01},
        // No number: the field keeps its previous value.
        ReadCase{"5", "abc", "3", kIdFrequency, "请输入一个整数。", 5, 2442, 0.0},
        ReadCase{"", "500", "3", kIdPort, "请输入一个整数。", 1, 2442, 0.0},
        ReadCase{"5", "500", "abc", kIdCompensation, "请输入一个数字。", 5, 500, 0.0},
        ReadCase{"5", "500", "nan", kIdCompensation, "请输入一个数字。", 5, 500, 0.0}));

TEST(ReadingTheFields, KeepsTheValueOfAnEarlierReadWhenATextDoesNotParse) {
  FakeDialog dialog;
  dialog.texts[kIdFrequency] = "5000";
  ASSERT_TRUE(dialog.UpdateData(true));
  dialog.texts[kIdFrequency] = "abc";
  EXPECT_FALSE(dialog.UpdateData(true));
  EXPECT_EQ(dialog.m_freqMHz, 5000);
}

TEST(WritingTheFields, ShowsTheDefaultsOfAFreshDialog) {
  FakeDialog dialog;
  EXPECT_EQ(dialog.texts[kIdPower], "-99");
  EXPECT_EQ(dialog.texts[kIdPort], "1");
  EXPECT_EQ(dialog.texts[kIdFrequency], "2442");
  EXPECT_EQ(dialog.texts[kIdCompensation], "0");
}

TEST(WritingTheFields, RewritesOnlyTheBoxesWhoseTextDiffers) {
  FakeDialog dialog;
  dialog.texts[kIdPort] = "7";  // typed, not read
  dialog.m_power = -18.5;
  dialog.UpdateData(false);
  EXPECT_EQ(dialog.writes, (std::vector<int>{kIdPower, kIdPort}));
  EXPECT_EQ(dialog.texts[kIdPower], "-18.5");
  EXPECT_EQ(dialog.texts[kIdPort], "1");

  dialog.writes.clear();
  dialog.UpdateData(false);
  EXPECT_TRUE(dialog.writes.empty());
}

TEST(WritingTheFields, ShowsAnOutOfRangeValueWithADebugWarningOnly) {
  FakeDialog dialog;
  dialog.m_port = 0;
  EXPECT_TRUE(dialog.UpdateData(false));
  EXPECT_EQ(dialog.texts[kIdPort], "0");
  EXPECT_TRUE(dialog.rejections.empty());
  EXPECT_EQ(dialog.debug, (std::vector<std::string>{"Warning: initial dialog data is out of range.\n"}));
  // The writing goes on after it.
  dialog.m_compensation = 2.25;
  dialog.UpdateData(false);
  EXPECT_EQ(dialog.texts[kIdCompensation], "2.25");
}

}  // namespace
