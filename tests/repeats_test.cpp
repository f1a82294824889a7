#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "pmapi.h"
#include "repeats.h"

namespace {

using pmcore::RepeatFolder;

// Lines written through one folder, one second apart, and what the file holds once it is
// finished.
std::string Folded(const std::vector<std::string>& lines, uint32_t msApart = 1000) {
  static RepeatFolder folder;  // large: not on the stack
  folder.Reset();
  FILE* file = std::tmpfile();
  uint32_t now = 0;
  for (const std::string& line : lines) {
    folder.Write(file, line.data(), line.size(), true, now);
    now += msApart;
  }
  folder.Finish(file);
  const std::string text = ReadAll(file);
  std::fclose(file);
  folder.Reset();
  return text;
}

// Each letter one line ending in "\n".
std::vector<std::string> Lines(const std::string& letters) {
  std::vector<std::string> lines;
  for (char c : letters) lines.push_back(std::string(1, c) + "\n");
  return lines;
}

std::vector<std::string> Times(const std::vector<std::string>& block, int times) {
  std::vector<std::string> lines;
  for (int i = 0; i < times; ++i) lines.insert(lines.end(), block.begin(), block.end());
  return lines;
}

TEST(RepeatFolder, WritesARunOnceAndThenHowOftenItRepeated) {
  const std::string longLine = std::string(300, 'L') + "\n";
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string file;
  } cases[] = {
      {"no repeats", Lines("ABC"), "A\nB\nC\n"},
      {"one repetition is written out", Lines("AAB"), "A\nA\nB\n"},
      {"a repeated line", Lines("AAAAB"), "A\n(previous line repeated 3 times)\nB\n"},
      {"a repeated block", Lines("ABABABC"), "A\nB\n(previous 2 lines repeated 2 times)\nC\n"},
      {"a block cut short", Lines("ABABABAC"), "A\nB\n(previous 2 lines repeated 2 times)\nA\nC\n"},
      {"a false start", Lines("ABAC"), "A\nB\nA\nC\n"},
      {"the longer block wins", Lines("ABACABACABAC"), "A\nB\nA\nC\n(previous 4 lines repeated 2 times)\n"},
      {"a run at the end", Lines("XAAA"), "X\nA\n(previous line repeated 2 times)\n"},
      {"the block's own line end", Times({"no ok\r\n", "Set_CTRL_pin fail\n", "set port fail\r\n"}, 3),
       "no ok\r\nSet_CTRL_pin fail\nset port fail\r\n(previous 3 lines repeated 2 times)\r\n"},
      {"a block of sixteen lines", Times(Lines("ABCDEFGHIJKLMNOP"), 3),
       "A\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nK\nL\nM\nN\nO\nP\n(previous 16 lines repeated 2 times)\n"},
      {"a block of seventeen lines is not folded", Times(Lines("ABCDEFGHIJKLMNOPQ"), 2),
       "A\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nK\nL\nM\nN\nO\nP\nQ\nA\nB\nC\nD\nE\nF\nG\nH\nI\nJ\nK\nL\nM\nN\nO\nP\nQ\n"},
      {"lines too long to compare", Times({longLine}, 3), longLine + longLine + longLine},
  };
  for (const auto& c : cases) EXPECT_EQ(Folded(c.lines), c.file) << c.name;
}

// A run that lasts says how far it has got at least once a minute, and in all when it ends.
TEST(RepeatFolder, LongRunIsCountedEveryMinute) {
  // A block a second for 151 seconds; the run starts with the first repetition, a second in.
  std::vector<std::string> lines = Times(Lines("AB"), 151);
  lines.push_back("C\n");
  EXPECT_EQ(Folded(lines, 500),
            "A\nB\n(previous 2 lines repeated 61 times so far)\n(previous 2 lines repeated 121 times so far)\n"
            "(previous 2 lines repeated 150 times)\nC\n");
}

TEST(RepeatFolder, ReplacedFileStartsAfresh) {
  RepeatFolder folder;
  FILE* first = std::tmpfile();
  FILE* second = std::tmpfile();
  folder.Write(first, "A\n", 2, true, 0);
  folder.Write(first, "A\n", 2, true, 0);  // held: it may be a run
  folder.Write(second, "A\n", 2, true, 0);
  folder.Finish(second);
  EXPECT_EQ(ReadAll(second), "A\n");
  std::fclose(first);
  std::fclose(second);
}

// A capture that fails on every pass: the logs stay a few lines long and still say what happened.
TEST_F(LibraryTest, FailingCaptureKeepsTheLibraryLogShort) {
  double value = 0;
  for (int pass = 0; pass < 3000; ++pass) ASSERT_FALSE(PmApi_GetPower(0, 1, 2442, &value));
  EXPECT_EQ(LibraryLog(),
            "Enter hid_enumerate\nEnter hid_enumerate while\nleave while\nNo Hardware is found\nExecInit_VQ712 fail\n"
            "(previous 5 lines repeated 2999 times)\n");
}

TEST_F(LibraryTest, ReadingsAtAFrequencyTheUnitDoesNotTakeKeepBothLogsShort) {
  hid.devices = {fake::Device{}};
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  pmcore::ControlUnit& unit = pmcore::lib.cuTable[0];
  FILE* saved = unit.unitLog;
  unit.unitLog = std::tmpfile();
  ClearLibraryLog();
  double value = 0;
  for (int pass = 0; pass < 3000; ++pass) ASSERT_FALSE(PmApi_GetPower(0, 1, 3500, &value));
  EXPECT_EQ(
      LibraryLog(),
      "invalid freq\r\nget power fail\r\npower == 100 || power == -100\n(previous 3 lines repeated 2999 times)\n");
  unit.unitLogRepeats.Finish(unit.unitLog);
  EXPECT_EQ(ReadAll(unit.unitLog), "invalid freq\r\nget power fail\r\n(previous 2 lines repeated 2999 times)\r\n");
  std::fclose(unit.unitLog);
  unit.unitLog = saved;
  unit.unitLogRepeats.Reset();
}

}  // namespace
