/*
 * Tests the reading paths on the scripted unit of PowerTest. ReadPowerText handles the text answer
 * of a get, ReadTrace and SampleValue handle the 60-character trace, and TracePassResult computes
 * the trace statistic. The public PmApi_GetPower and PmApi_GetPower3 switch the port, read, add
 * the band offset and check the value. Each test fills script or fallback with answers, makes the
 * call, then checks the value, the gets sent, the set codes, lastErrorText and the library log.
 * Later tests cover a unit unplugged and plugged in again, Close after a loss, stale queued
 * answers, two threads at once and refused arguments.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include "power.h"
#include "power_fixture.h"

namespace {

using Codes = std::vector<uint16_t>;

// How the answer's text is parsed is in protocol_test; here, what the reading makes of it: the
// answer echoed on standard output, the value, or the failure's texts.
TEST_F(PowerTest, TextReadingEchoesTheAnswerAndReportsAFormatError) {
  // An answer with its " dBm" unit is read. Without the unit the reading fails, the value stays
  // 999, and both the error text and the log line are set.
  const struct {
    const char* answer;
    bool ok;
    double value;
    const char* error;
    const char* line;
  } cases[] = {
      {"$-23.45 dBm", true, -23.45, "", ""},
      {"$-23.45", false, 999, "Power Format Error", "power format error\r\n"},
  };
  for (const auto& c : cases) {
    script = {c.answer};
    // Cleared on each pass so the expected text belongs to this call only.
    pmcore::diagnostics.lastErrorText[0] = '\0';
    ClearLibraryLog();
    double value = 999;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(pmcore::ReadPowerText(unit0, 2442, &value, pmcore::diagnostics.lastErrorText), c.ok) << c.answer;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c.answer) + "\n");
    EXPECT_DOUBLE_EQ(value, c.value) << c.answer;
    EXPECT_STREQ(pmcore::diagnostics.lastErrorText, c.error) << c.answer;
    EXPECT_EQ(LibraryLog(), c.line) << c.answer;
  }
}

TEST_F(PowerTest, TextReadingIsDecimalPointWhateverTheLocale) {
  // The test run provides this locale (LOCPATH); a toolkit sets the user's locale like this.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
  // Confirms this locale really parses a comma, so the reading below shows that ReadPowerText does
  // not follow LC_NUMERIC.
  ASSERT_EQ(std::atof("1,5"), 1.5);
  script = {"$-23.45 dBm"};
  double value = 0;
  EXPECT_TRUE(pmcore::ReadPowerText(unit0, 2442, &value, pmcore::diagnostics.lastErrorText));
  // Restored before the check, so a failing expectation cannot leave the comma locale set for
  // later tests.
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_DOUBLE_EQ(value, -23.45);
}

// Windows seen in the cases: 2001-2999 and 5001-5999 are sent as they are, 301-499 as get4330 and
// 801-899 as get8680. Every bound itself and everything else is refused without a get, giving
// "Invalid Freq." and leaving the value untouched.
TEST_F(PowerTest, TextReadingFrequencyWindows) {
  const struct {
    int freq;
    const char* sent;  // null: refused
  } cases[] = {
      {2000, nullptr},   {2001, "get2001"}, {2442, "get2442"},  {2999, "get2999"},  {3000, nullptr},  {5000, nullptr},
      {5001, "get5001"}, {5999, "get5999"}, {6000, nullptr},    {300, nullptr},     {301, "get4330"}, {433, "get4330"},
      {499, "get4330"},  {500, nullptr},    {800, nullptr},     {801, "get8680"},   {899, "get8680"}, {900, nullptr},
      {1000, nullptr},   {0, nullptr},      {INT_MIN, nullptr}, {INT_MAX, nullptr},
  };
  fallback = "$-10 dBm";
  for (const auto& c : cases) {
    gets.clear();
    pmcore::diagnostics.lastErrorText[0] = '\0';
    double value = 999;
    EXPECT_EQ(pmcore::ReadPowerText(unit0, c.freq, &value, pmcore::diagnostics.lastErrorText), c.sent != nullptr)
        << c.freq;
    if (c.sent != nullptr) {
      EXPECT_EQ(gets, std::vector<std::string>{c.sent}) << c.freq;
    } else {
      EXPECT_TRUE(gets.empty()) << c.freq;
      EXPECT_STREQ(pmcore::diagnostics.lastErrorText, "Invalid Freq.");
      EXPECT_EQ(value, 999);
    }
  }
}

TEST_F(PowerTest, TextReadingPollsUntilTheTextFormArrives) {
  // A trace answer and an empty answer are both passed over, so the third get supplies -5.
  script = {Trace("000"), "", "$-5 dBm"};
  double value = 0;
  EXPECT_TRUE(pmcore::ReadPowerText(unit0, 2442, &value, pmcore::diagnostics.lastErrorText));
  EXPECT_EQ(gets.size(), 3u);
  EXPECT_DOUBLE_EQ(value, -5);
}

TEST_F(PowerTest, TextReadingGivesUpAfterTwoHundredExchanges) {
  // Every answer is a trace, so polling ends only at its limit of 200 gets.
  fallback = Trace("000");
  double value = 999;
  EXPECT_FALSE(pmcore::ReadPowerText(unit0, 2442, &value, pmcore::diagnostics.lastErrorText));
  EXPECT_EQ(gets.size(), 200u);
  EXPECT_STREQ(pmcore::diagnostics.lastErrorText, "No Power.");
  EXPECT_EQ(LibraryLog(), "no power\r\n");
  EXPECT_EQ(value, 999);
}

TEST_F(PowerTest, ReadingsOfAUnitNotOpenFail) {
  // Unit 7 was never opened by the fixture's Init, so both readings stop before any get.
  pmcore::ControlUnit& closed = pmcore::lib.cuTable[7];
  double values[60];
  EXPECT_FALSE(pmcore::ReadPowerText(closed, 2442, values, pmcore::diagnostics.lastErrorText));
  EXPECT_STREQ(pmcore::diagnostics.lastErrorText, "No Init.");
  EXPECT_FALSE(pmcore::ReadTrace(closed, PORT_UNCHANGED, 2442, values, pmcore::diagnostics.lastErrorText));
  EXPECT_EQ(LibraryLog(), "No init\r\nno init\r\n");
  EXPECT_TRUE(gets.empty());
}

TEST(SampleValue, CodingTable) {
  // Digits map to 0-9, 'A'-'C' to -1 to -3 and 'a'-'c' to -27 to -29. Space, control bytes, '~', 0
  // and 0xFF all map to -100.
  const std::string characters = "0123456789ABCabcZz#@ \x01~";
  const double values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -2, -3, -27, -28, -29, -26, -52, 5, -50, -100, -100, -100};
  for (size_t i = 0; i < characters.size(); ++i)
    EXPECT_EQ(pmcore::SampleValue(static_cast<unsigned char>(characters[i])), values[i]) << characters[i];
  EXPECT_EQ(pmcore::SampleValue(0), -100);
  EXPECT_EQ(pmcore::SampleValue(0xFF), -100);
}

TEST_F(PowerTest, TraceAnswerIsDecoded) {
  // Trace pads to 63 characters with '0', so samples 19 to 59 read as 0. The leading text answer
  // is skipped, which makes two gets.
  script = {"$-5 dBm", Trace("0123456789ABCabc#@ " + std::string(41, '0'))};
  double samples[60];
  EXPECT_TRUE(pmcore::ReadTrace(unit0, PORT_UNCHANGED, 2442, samples, pmcore::diagnostics.lastErrorText));
  const double head[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -2, -3, -27, -28, -29, 5, -50, -100};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(samples[i], head[i]) << i;
  for (int i = 19; i < 60; ++i) EXPECT_EQ(samples[i], 0) << i;
  EXPECT_EQ(gets.size(), 2u);  // the text answer is passed over
  EXPECT_TRUE(SetCodes().empty());
}

TEST_F(PowerTest, TraceWithoutItsClosingBracketHasNoLevels) {
  // With closed false, '0' stands where ']' would be; ReadTrace still returns true, but every
  // sample is -100.
  script = {Trace(std::string(60, '5'), false)};
  double samples[60];
  EXPECT_TRUE(pmcore::ReadTrace(unit0, PORT_UNCHANGED, 2442, samples, pmcore::diagnostics.lastErrorText));
  for (double s : samples) EXPECT_EQ(s, -100);
}

TEST_F(PowerTest, TraceFrequencyForms) {
  const struct {
    int freq;
    const char* sent;  // null: refused
  } cases[] = {{100, nullptr},    {-5, nullptr},     {INT_MIN, nullptr}, {101, "get101"},
               {433, "get433"},   {999, "get999"},   {1000, "get1000"},  {1001, "get1001"},
               {6000, "get6000"}, {9999, "get9999"}, {10000, nullptr},   {INT_MAX, nullptr}};
  // Frequencies 101 to 9999 are sent as "get" plus the number. At 100 and below or 10000 and
  // above, the call logs "freq error", sends nothing and leaves lastErrorText as "before".
  fallback = Trace("1");
  for (const auto& c : cases) {
    gets.clear();
    std::strcpy(pmcore::diagnostics.lastErrorText, "before");
    ClearLibraryLog();
    double samples[60] = {};
    EXPECT_EQ(pmcore::ReadTrace(unit0, PORT_UNCHANGED, c.freq, samples, pmcore::diagnostics.lastErrorText),
              c.sent != nullptr)
        << c.freq;
    if (c.sent != nullptr) {
      EXPECT_EQ(gets, std::vector<std::string>{c.sent});
    } else {
      EXPECT_TRUE(gets.empty()) << c.freq;
      EXPECT_EQ(LibraryLog(), "freq error\r\n");
      EXPECT_STREQ(pmcore::diagnostics.lastErrorText, "before");
    }
  }
}

TEST_F(PowerTest, TraceSwitchesUnitZeroFirstUnlessThePortIsUnchanged) {
  fallback = Trace("1");
  double samples[60];
  // Port 5 sends its single set code 0x904 before the get; the PORT_UNCHANGED calls in the other
  // tests send none.
  EXPECT_TRUE(pmcore::ReadTrace(unit0, 5, 2442, samples, pmcore::diagnostics.lastErrorText));
  EXPECT_EQ(SetCodes(), Codes{0x904});
  EXPECT_EQ(Commands(), (std::vector<std::string>{"set", "get2442"}));
}

TEST_F(PowerTest, TraceGivesUpAfterTwoThousandExchanges) {
  // The text answer is never a trace, so ReadTrace polls all 2000 gets and leaves samples
  // untouched.
  fallback = "$-5 dBm";
  double samples[60];
  samples[0] = 999;
  EXPECT_FALSE(pmcore::ReadTrace(unit0, PORT_UNCHANGED, 2442, samples, pmcore::diagnostics.lastErrorText));
  EXPECT_EQ(gets.size(), 2000u);
  EXPECT_STREQ(pmcore::diagnostics.lastErrorText, "No Power.");
  EXPECT_EQ(samples[0], 999);
}

TEST_F(PowerTest, GetPowerSwitchesReadsAndAddsTheBandOffset) {
  script = {"$-23.45 dBm"};
  double value = 0;
  // Port 5 costs two sets, 0x924 then 0x904, and 2442 lies in the band whose offset is +0.5.
  EXPECT_TRUE(PmApi_GetPower(0, 5, 2442, &value));
  EXPECT_DOUBLE_EQ(value, -23.45 + 0.5);
  EXPECT_EQ(SetCodes(), (Codes{0x924, 0x904}));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"set", "set", "get2442"}));
}

TEST_F(PowerTest, GetPowerWithPortUnchangedSendsNoSet) {
  script = {"$-23.45 dBm"};
  double value = 0;
  // 5500 lies in the other band, whose offset is -0.3.
  EXPECT_TRUE(PmApi_GetPower(0, PORT_UNCHANGED, 5500, &value));
  EXPECT_DOUBLE_EQ(value, -23.45 - 0.3);
  EXPECT_EQ(Commands(), std::vector<std::string>{"get5500"});
}

// Per the cases, 2401-2999 adds +0.5 and 5001-5999 adds -0.3; 2200, 2400, 433 and 850 get no
// offset.
TEST_F(PowerTest, BandOffsetsApplyStrictlyInsideTheirBands) {
  const struct {
    int freq;
    double offset;
  } cases[] = {{2200, 0}, {2400, 0}, {2401, 0.5}, {2999, 0.5}, {5001, -0.3}, {5999, -0.3}, {433, 0}, {850, 0}};
  fallback = "$-10 dBm";
  for (const auto& c : cases) {
    double value = 0;
    EXPECT_TRUE(PmApi_GetPower(0, 1, c.freq, &value)) << c.freq;
    EXPECT_DOUBLE_EQ(value, -10 + c.offset) << c.freq;
  }
}

// One GetPower case: the scripted answers, the expected result and value, the expected library
// log, and the number of gets.
struct CheckCase {
  std::vector<std::string> answers;
  bool ok;
  double value;
  std::string log;  // the library log of the call
  size_t gets;
};

TEST_F(PowerTest, GetPowerChecksTheValue) {
  const std::string nan = "$nan dBm";
  // A first reading of exactly 0 is read again: -4 then succeeds, while a second 0 fails. Readings
  // of ±50 pass with the offset added. ±50.5 and NaN fail as "Over range", and the raw value is
  // left without an offset.
  const CheckCase cases[] = {
      {{"$0 dBm", "$-4 dBm"}, true, -4 + 0.5, "$0 dBm\n", 2},
      {{"$0 dBm", "$0.0 dBm"}, false, 0.0, "gget power fail(0.0)\r\n", 2},
      {{"$-50 dBm"}, true, -50 + 0.5, "", 1},
      {{"$50 dBm"}, true, 50 + 0.5, "", 1},
      {{"$-50.5 dBm"}, false, -50.5, "Over range\r\n", 1},
      {{"$50.5 dBm"}, false, 50.5, "Over range\r\n", 1},
      {{nan}, false, std::numeric_limits<double>::quiet_NaN(), "Over range\r\n", 1},
  };
  for (const CheckCase& c : cases) {
    script = c.answers;
    gets.clear();
    ClearLibraryLog();
    double value = 999;
    EXPECT_EQ(PmApi_GetPower(0, 1, 2442, &value), c.ok) << c.answers.front();
    if (std::isnan(c.value)) {
      EXPECT_TRUE(std::isnan(value));
    } else {
      EXPECT_DOUBLE_EQ(value, c.value) << c.answers.front();
    }
    // The first case's log is expected to be empty, so the re-read after a 0 logs nothing.
    EXPECT_EQ(LibraryLog(), c.log == "$0 dBm\n" ? "" : c.log) << c.answers.front();
    EXPECT_EQ(gets.size(), c.gets) << c.answers.front();
    if (c.log == "Over range\r\n") {
      EXPECT_STREQ(PmApi_GetLastError(), "Over range");
    }
  }
}

TEST_F(PowerTest, FailedReadingLeavesMinusHundredAndSaysSo) {
  // Trace answers make the text reading fail, so the value is set to -100 and three lines are
  // logged.
  fallback = Trace("1");
  double value = 0;
  EXPECT_FALSE(PmApi_GetPower(0, 1, 2442, &value));
  EXPECT_EQ(value, -100.0);
  EXPECT_EQ(LibraryLog(), "no power\r\nget power fail\r\npower == 100 || power == -100\n");

  script = {"$-100 dBm"};
  // 3500 is outside both text windows, so the reading is refused before any get.
  EXPECT_FALSE(PmApi_GetPower(0, 1, 3500, &value));  // outside every window
  EXPECT_STREQ(PmApi_GetLastError(), "Invalid Freq.");
}

TEST_F(PowerTest, UnitThatWentAwayIsFoundAgainByALaterReading) {
  fallback = "$-10 dBm";
  double value = 0;
  hid.writeFails = true;  // unplugged
  EXPECT_FALSE(PmApi_GetPower(0, 1, 2442, &value));
  EXPECT_EQ(value, -100);
  EXPECT_STREQ(PmApi_GetLastError(), "Unit lost");
  hid.writeFails = false;  // plugged in again
  unit().clearCommands();
  EXPECT_TRUE(PmApi_GetPower(0, 1, 2442, &value));
  EXPECT_DOUBLE_EQ(value, -10 + 0.5);
  // Init's record and reset, port 1 selected again, then the reading's own switching.
  EXPECT_EQ(Commands(), (std::vector<std::string>{"read flash", "set", "set", "set", "set", "get2442"}));
  // The codes are Init's 0x924, then port 1's 0x920 reselected, then the reading's own 0x924 and
  // 0x920.
  EXPECT_EQ(SetCodes(), (Codes{0x924, 0x920, 0x924, 0x920}));
  EXPECT_EQ(hid.openHandles, 1);  // the lost handles were released
}

// A unit lost and found again measures on the port its caller chose, not on the port 0 that
// Init resets it to: readings that leave the port alone read the chosen port.
TEST_F(PowerTest, UnitFoundAgainIsSwitchedBackToTheChosenPort) {
  // In the second case, port 99 passed to GetPower3 leaves the port alone, as the empty set codes
  // in GetPower3StatisticOverTwentyTraces show.
  const struct {
    const char* name;
    std::function<bool()> choose;  // the caller's last choice of port 5
    std::function<bool(double*)> reading;
    std::optional<std::string> answer;
  } cases[] = {
      {"text reading", [] { return PmApi_SetPort(0, 5, 0); },
       [](double* v) { return PmApi_GetPower(0, PORT_UNCHANGED, 5500, v); }, "$-10 dBm"},
      {"trace statistic", [] { return PmApi_SetPort(0, 5, 0); },
       [](double* v) { return PmApi_GetPower3(0, 99, 2442, v); }, Trace("5")},
      {"port chosen by a reading",
       [] {
         double v;
         return PmApi_GetPower(0, 5, 5500, &v);
       },
       [](double* v) { return PmApi_GetPower(0, PORT_UNCHANGED, 5500, v); }, "$-10 dBm"},
  };
  for (const auto& c : cases) {
    fallback = c.answer;
    ASSERT_TRUE(c.choose()) << c.name;
    hid.writeFails = true;  // unplugged
    double value = 0;
    EXPECT_FALSE(c.reading(&value)) << c.name;
    EXPECT_STREQ(PmApi_GetLastError(), "Unit lost") << c.name;
    hid.writeFails = false;  // plugged in again
    unit().clearCommands();
    // The reading after the loss runs Init, which resets the unit to port 0. It must then resend
    // port 5 even though the reading itself passes no port.
    EXPECT_TRUE(c.reading(&value)) << c.name;
    EXPECT_EQ(SetCodes(), (Codes{0x924, 0x904})) << c.name;  // Init's reset, then port 5 again
  }
}

TEST_F(PowerTest, CloseAfterALossStillClosesTheLibrary) {
  // A failed write marks the unit lost before Close is called.
  hid.writeFails = true;
  double value = 0;
  EXPECT_FALSE(PmApi_GetPower(0, 1, 2442, &value));
  ClearLibraryLog();
  const int exits = hid.exitCalls;
  PmApi_Close();
  EXPECT_EQ(LibraryLog(), "Enter PmApi_Close\nLeave PmApi_Close\n");
  EXPECT_EQ(hid.exitCalls, exits + 1);
  EXPECT_EQ(hid.openHandles, 0);
  ClearLibraryLog();
  PmApi_Close();  // closed now: nothing more to do
  EXPECT_EQ(LibraryLog(), "");
}

TEST_F(PowerTest, ReadingStopsPollingWhenTheUnitGoesAway) {
  double value = 0;
  hid.writeFails = true;
  // A failed write ends the poll at once, logging one Write_7243 failure, "Unit lost", then "no
  // power".
  EXPECT_FALSE(pmcore::ReadPowerText(unit0, 2442, &value, pmcore::diagnostics.lastErrorText));
  EXPECT_STREQ(pmcore::diagnostics.lastErrorText, "Unit lost");
  EXPECT_EQ(LibraryLog(), "Write_7243 fail\r\nUnit lost\nno power\r\n");
}

TEST_F(PowerTest, StaleAnswersQueuedBeforeACommandArePolledAway) {
  // Each stale text is queued with its terminating zero, ahead of any command.
  for (const char* stale : {"OK", "$-1 dBm", "[xx", "write flash:OK"})
    hid.answers.push_back({std::vector<unsigned char>(stale, stale + std::strlen(stale) + 1), 0});
  fallback = "$-10 dBm";
  double value = 0;
  // The queued answers are taken by the commands that follow; the reading is whatever the unit
  // answered last when its '$' came, and nothing breaks.
  PmApi_GetPower(0, 1, 2442, &value);
  // The previous reading may take a stale answer, so its result is ignored; this second reading
  // must be correct.
  EXPECT_TRUE(PmApi_GetPower(0, 1, 2442, &value));
  EXPECT_DOUBLE_EQ(value, -10 + 0.5);
}

// Callers are told to use one thread; two threads must still get whole, correct readings.
TEST_F(PowerTest, TwoThreadsReadingAtOnceGetCorrectValues) {
  fallback = "$-10 dBm";
  const auto capture = [](int port, int* good) {
    for (int i = 0; i < 300; ++i) {
      double value = 0;
      // Only readings that succeed with exactly -10 - 0.3 are counted, so an answer taken by the
      // other thread lowers the count.
      if (PmApi_GetPower(0, port, 5500, &value) && value == -10 - 0.3) ++*good;
    }
  };
  int goodA = 0;
  int goodB = 0;
  std::thread a(capture, 1, &goodA);
  std::thread b(capture, 16, &goodB);
  a.join();
  b.join();
  EXPECT_EQ(goodA, 300);
  EXPECT_EQ(goodB, 300);
}

TEST_F(PowerTest, GetPowerOfAUnitThatIsNotOpen) {
  double value = 0;
  // Unit 3 was not opened by Init, so the value is set to -100 and only the open check is logged.
  EXPECT_FALSE(PmApi_GetPower(3, 1, 2442, &value));
  EXPECT_EQ(value, -100.0);
  EXPECT_EQ(LibraryLog(), "open_flag false\n");
}

TEST_F(PowerTest, GetPowerWithoutAUnitLeavesTheValue) {
  // Closed and with no device left, both calls try Init, fail with its text and leave the value at
  // 7.
  PmApi_Close();
  hid.devices.clear();
  double value = 7;
  EXPECT_FALSE(PmApi_GetPower(0, 1, 2442, &value));
  EXPECT_FALSE(PmApi_GetPower3(0, 1, 2442, &value));
  EXPECT_EQ(value, 7);
  EXPECT_STREQ(PmApi_GetLastError(), "ExecInit_VQ712 fail");
}

TEST_F(PowerTest, BadArgumentsAreRefusedBeforeAnythingIsTouched) {
  double value = 7;
  // Besides negatives and the extremes, 16 is out of range too. A null pointer is refused with
  // "Invalid argument", the value stays 7 and no command is sent.
  for (int cuSeq : {-1, 16, INT_MAX, INT_MIN}) {
    EXPECT_FALSE(PmApi_GetPower(cuSeq, 1, 2442, &value)) << cuSeq;
    EXPECT_FALSE(PmApi_GetPower3(cuSeq, 1, 2442, &value)) << cuSeq;
    EXPECT_STREQ(PmApi_GetLastError(), "cuSeq is invalid");
  }
  EXPECT_FALSE(PmApi_GetPower(0, 1, 2442, nullptr));
  EXPECT_FALSE(PmApi_GetPower3(0, 99, 2442, nullptr));
  EXPECT_STREQ(PmApi_GetLastError(), "Invalid argument");
  EXPECT_EQ(value, 7);
  EXPECT_TRUE(unit().commands().empty());
}

TEST(TraceStatistic, OnePass) {
  // TracePassResult takes a pointer and a count; the result is compared only when the call returns
  // true.
  const auto pass = [](std::vector<double> samples, double* result) {
    return pmcore::TracePassResult(samples.data(), static_cast<int>(samples.size()), result);
  };
  std::vector<double> halves(30, -10.0);
  halves.resize(60, -100.0);
  std::vector<double> spread;
  for (int i = 0; i < 60; ++i) spread.push_back(-40 + i % 21);  // -40 .. -20: those at -24 or above count
  // For spread, 12 samples from -24 to -20 count. Their squares of s + 100 sum to 72565, giving
  // mean 6047.08 and root 77.76, truncated to 77, so the expected result is -23.
  double expectedSpread = 0;
  {
    double sum = 0;
    int count = 0;
    for (double s : spread)
      if (s >= -24) sum += (s + 100) * (s + 100), ++count;
    expectedSpread = static_cast<int>(std::sqrt(sum / count)) - 100;
  }
  const struct {
    const char* name;
    std::vector<double> samples;
    bool ok;
    double result;
  } cases[] = {
      {"all zero", std::vector<double>(60, 0.0), true, 0},
      {"half at -10", halves, true, -10},
      {"no level", std::vector<double>(60, -100.0), false, 0},
      {"spread", spread, true, expectedSpread},
      // all at one level where the threshold rounds above it: the level itself
      {"all 3", std::vector<double>(60, 3.0), true, 3},
      {"all 6", std::vector<double>(60, 6.0), true, 6},
      {"all 7", std::vector<double>(60, 7.0), true, 7},
  };
  for (const auto& c : cases) {
    double result = 999;
    EXPECT_EQ(pass(c.samples, &result), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(result, c.result) << c.name;
    }
  }
}

// Port 300 reads through the trace statistic: -10 comes back without a band offset, after three
// 0x922 sets. An all-blank trace then fails with -100.
TEST_F(PowerTest, TraceStatisticOnHundredsPorts) {
  fallback = Trace(std::string(30, 'J') + std::string(30, ' '));  // -10 and no level
  double value = 0;
  EXPECT_TRUE(PmApi_GetPower(0, 300, 2442, &value));
  EXPECT_EQ(value, -10);
  EXPECT_EQ(SetCodes(), (Codes{0x922, 0x922, 0x922}));

  fallback = Trace(std::string(60, ' '));
  EXPECT_FALSE(PmApi_GetPower(0, 300, 2442, &value));
  EXPECT_EQ(value, -100);
}

TEST_F(PowerTest, GetPower3Forms) {
  // Port 5 returns the 60 decoded samples, with '3' as 3 and 'A' as -1. values[60] stays 999, and
  // one set, 0x904, is sent.
  fallback = Trace(std::string(59, '3') + "A");
  double values[61];
  for (double& v : values) v = 999;
  EXPECT_TRUE(PmApi_GetPower3(0, 5, 2442, values));
  EXPECT_EQ(values[0], 3);
  EXPECT_EQ(values[59], -1);
  EXPECT_EQ(values[60], 999);
  EXPECT_EQ(SetCodes(), Codes{0x904});

  unit().clearCommands();
  for (double& v : values) v = 999;
  // GetPower3 refuses port 100 before anything is sent or written.
  EXPECT_FALSE(PmApi_GetPower3(0, 100, 2442, values));
  EXPECT_EQ(values[0], 999);
  EXPECT_TRUE(unit().commands().empty());
}

TEST_F(PowerTest, GetPower3StatisticOverTwentyTraces) {
  // Port 99 gives the statistic over 20 traces with no set. Unlike GetPower on port 300, an
  // all-blank trace returns true with -100.
  fallback = Trace(std::string(60, ' '));
  double value = 0;
  EXPECT_TRUE(PmApi_GetPower3(0, 99, 2442, &value));
  EXPECT_EQ(value, -100);
  EXPECT_EQ(gets.size(), 20u);
  EXPECT_TRUE(SetCodes().empty());

  fallback = Trace(std::string(60, '7'));  // one level everywhere: that level
  EXPECT_TRUE(PmApi_GetPower3(0, 99, 2442, &value));
  EXPECT_EQ(value, 7);

  // After one trace the answers are text only, so the call fails and the value keeps 5.
  script = {Trace(std::string(60, '1')), "$-1 dBm"};  // the second trace never comes
  fallback = "$-1 dBm";
  value = 5;
  EXPECT_FALSE(PmApi_GetPower3(0, 99, 2442, &value));
  EXPECT_EQ(value, 5);
}

}  // namespace
