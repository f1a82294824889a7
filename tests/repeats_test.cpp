#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library_fixture.h"
#include "pmapi.h"
#include "repeats.h"

namespace {

using pmcore::RepeatFolder;

// What a file holds for a process that is killed now: the bytes that reached the system, read
// past the stream's buffer.
std::string OnDisk(FILE* file) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  for (off_t at = 0; (n = pread(fileno(file), buffer, sizeof buffer, at)) > 0; at += n)
    text.append(buffer, static_cast<size_t>(n));
  return text;
}

struct Written {
  std::string killed;    // the file if the process were killed after the last line
  std::string finished;  // the file once the log is finished
};

// Lines written through one folder, msApart milliseconds apart.
Written Folded(const std::vector<std::string>& lines, uint32_t msApart = 1000) {
  static RepeatFolder folder;  // large: not on the stack
  folder.Reset();
  FILE* file = std::tmpfile();
  uint32_t now = 0;
  for (const std::string& line : lines) {
    folder.Write(file, line.data(), line.size(), true, now);
    now += msApart;
  }
  Written written;
  written.killed = OnDisk(file);
  folder.Finish(file);
  written.finished = OnDisk(file);
  std::fclose(file);
  folder.Reset();
  return written;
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

std::string Text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  return text;
}

// Every line stands in the file at once until its line or block stands there twice; from the
// third time on only the count is written, and a killed process loses no more than that count.
TEST(RepeatFolder, WritesTwiceAtOnceThenCounts) {
  const std::string longLine = std::string(300, 'L') + "\n";
  const std::string sixteen = Text(Lines("ABCDEFGHIJKLMNOP"));
  const std::string seventeen = Text(Lines("ABCDEFGHIJKLMNOPQ"));
  const std::string setPort = "no ok\r\nSet_CTRL_pin fail\nset port fail\r\n";
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string killed;
    std::string finished;
  } cases[] = {
      {"no repeats", Lines("ABC"), "A\nB\nC\n", "A\nB\nC\n"},
      {"a line twice", Lines("AA"), "A\nA\n", "A\nA\n"},
      {"a line three times: the third is written out", Lines("AAAB"), "A\nA\nA\nB\n", "A\nA\nA\nB\n"},
      {"a line three times at the end", Lines("AAA"), "A\nA\n", "A\nA\nA\n"},
      {"a repeated line", Lines("AAAAB"), "A\nA\n(previous line repeated 2 times)\nB\n",
       "A\nA\n(previous line repeated 2 times)\nB\n"},
      {"a run at the end", Lines("XAAAA"), "X\nA\nA\n", "X\nA\nA\n(previous line repeated 2 times)\n"},
      {"a block twice", Lines("ABABC"), "A\nB\nA\nB\nC\n", "A\nB\nA\nB\nC\n"},
      {"a repeated block", Lines("ABABABABC"), "A\nB\nA\nB\n(previous 2 lines repeated 2 times)\nC\n",
       "A\nB\nA\nB\n(previous 2 lines repeated 2 times)\nC\n"},
      {"a block cut short", Lines("ABABABABAC"), "A\nB\nA\nB\n(previous 2 lines repeated 2 times)\nA\nC\n",
       "A\nB\nA\nB\n(previous 2 lines repeated 2 times)\nA\nC\n"},
      {"a third block cut short", Lines("ABABAC"), "A\nB\nA\nB\nA\nC\n", "A\nB\nA\nB\nA\nC\n"},
      {"a block cut short at the end", Lines("ABABABA"), "A\nB\nA\nB\n", "A\nB\nA\nB\nA\nB\nA\n"},
      {"a false start", Lines("ABAC"), "A\nB\nA\nC\n", "A\nB\nA\nC\n"},
      {"the longer block wins", Lines("XAAXAAXAAXAA"), "X\nA\nA\nX\nA\nA\n",
       "X\nA\nA\nX\nA\nA\n(previous 3 lines repeated 2 times)\n"},
      {"the block's own line end", Times({"no ok\r\n", "Set_CTRL_pin fail\n", "set port fail\r\n"}, 4),
       setPort + setPort, setPort + setPort + "(previous 3 lines repeated 2 times)\r\n"},
      {"a block of sixteen lines", Times(Lines("ABCDEFGHIJKLMNOP"), 4), sixteen + sixteen,
       sixteen + sixteen + "(previous 16 lines repeated 2 times)\n"},
      {"a block of seventeen lines is not folded", Times(Lines("ABCDEFGHIJKLMNOPQ"), 3),
       seventeen + seventeen + seventeen, seventeen + seventeen + seventeen},
      {"lines too long to compare", Times({longLine}, 3), longLine + longLine + longLine,
       longLine + longLine + longLine},
  };
  for (const auto& c : cases) {
    const Written written = Folded(c.lines);
    EXPECT_EQ(written.killed, c.killed) << c.name;
    EXPECT_EQ(written.finished, c.finished) << c.name;
  }
}

// A run that lasts says how far it has got at least once a minute, and in all when it ends; a
// process killed in between has the latest of those counts.
TEST(RepeatFolder, LongRunIsCountedEveryMinute) {
  // A block a second; the run starts when the second block stands, 1.5 s in.
  std::vector<std::string> lines = Times(Lines("AB"), 152);
  const std::string start = "A\nB\nA\nB\n(previous 2 lines repeated 60 times so far)\n";
  const std::string later = "(previous 2 lines repeated 120 times so far)\n";
  const Written running = Folded(lines, 500);
  EXPECT_EQ(running.killed, start + later);
  EXPECT_EQ(running.finished, start + later + "(previous 2 lines repeated 150 times)\n");
}

TEST(RepeatFolder, ReplacedFileStartsAfresh) {
  RepeatFolder folder;
  FILE* first = std::tmpfile();
  FILE* second = std::tmpfile();
  for (int i = 0; i < 3; ++i) folder.Write(first, "A\n", 2, true, 0);  // the third is counted
  folder.Write(second, "A\n", 2, true, 0);
  folder.Finish(second);
  EXPECT_EQ(ReadAll(first), "A\nA\n");
  EXPECT_EQ(ReadAll(second), "A\n");
  std::fclose(first);
  std::fclose(second);
}

// A capture that fails on every pass: the logs stay a few lines long and still say what happened.
TEST_F(LibraryTest, FailingCaptureKeepsTheLibraryLogShort) {
  double value = 0;
  for (int pass = 0; pass < 3000; ++pass) ASSERT_FALSE(PmApi_GetPower(0, 1, 2442, &value));
  const std::string noUnit =
      "Enter hid_enumerate\nEnter hid_enumerate while\nleave while\nNo Hardware is found\nExecInit_VQ712 fail\n";
  EXPECT_EQ(LibraryLog(), noUnit + noUnit + "(previous 5 lines repeated 2998 times)\n");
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
  const std::string failed = "invalid freq\r\nget power fail\r\n";
  const std::string pass = failed + "power == 100 || power == -100\n";
  EXPECT_EQ(LibraryLog(), pass + pass + "(previous 3 lines repeated 2998 times)\n");
  unit.unitLogRepeats.Finish(unit.unitLog);
  EXPECT_EQ(ReadAll(unit.unitLog), failed + failed + "(previous 2 lines repeated 2998 times)\r\n");
  std::fclose(unit.unitLog);
  unit.unitLog = saved;
  unit.unitLogRepeats.Reset();
}

}  // namespace
