/*
 * Checks the control unit's exchange of 65-byte reports against a fake hidapi: each test queues
 * answers in hid.answers, each paired with a delay, and reads back every write from hid.writes.
 * The fixture opens a device with no unit model behind it and binds entry 5 of the library's unit
 * table to it, so only queued answers come back. Set codes, flash writes and flash reads are
 * checked for the bytes they send and the answers they accept. Failures show as lines in the
 * library log. A failed write releases the handle and marks the link lost, which the library state
 * picks up later through NoticeLostLinks.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "library_fixture.h"
#include "record.h"
#include "unit_link.h"

namespace {

// Builds 64 bytes of fill with chosen positions overwritten; {{0,'w'},{12,'O'},{13,'K'}} with '?'
// gives 'w', eleven '?', "OK", then '?' to the end.
std::vector<unsigned char> Answer(std::initializer_list<std::pair<int, unsigned char>> bytes, unsigned char fill = 0) {
  std::vector<unsigned char> answer(64, fill);
  for (const auto& [at, value] : bytes) answer[at] = value;
  return answer;
}

// Zero-padded to 64 bytes; text longer than 64 is cut.
std::vector<unsigned char> Text(const std::string& text) {
  std::vector<unsigned char> answer(64, 0);
  std::memcpy(answer.data(), text.data(), std::min<size_t>(text.size(), 64));
  return answer;
}

// A unit opened on the hidapi stand-in whose answers the test queues itself.
class UnitLinkTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    fake::Device device;
    // With no model on the device, the only answers are the ones a test queues.
    device.unit = nullptr;
    hid.devices = {device};
    unit.hidDevice = hid_open_path("/dev/hidraw0");
    ASSERT_NE(unit.hidDevice, nullptr);
    // Set by hand because the library's own open is not used; with it false, SendSetCode refuses
    // with "no init".
    unit.open_flag = true;
  }
  // The unit is an entry of the global table, so it is left closed with a null handle for the
  // tests that follow.
  void TearDown() override {
    hid_close(unit.hidDevice);
    unit.hidDevice = nullptr;
    unit.open_flag = false;
    LibraryTest::TearDown();
  }
  const std::vector<unsigned char>& LastWrite() const { return hid.writes.back(); }

  pmcore::ControlUnit& unit = pmcore::lib.cuTable[5];
};

// The report's layout is protocol_test's; here, that "set" writes it whole, 65 bytes, once.
TEST_F(UnitLinkTest, SetWritesItsWholeReport) {
  // The codes include one wider than 16 bits, -1 and 0. One "OK" is queued per code so that each
  // call succeeds, and each call must add exactly one write equal to BuildSetReport's bytes.
  for (int32_t code : {0x0924, 0x10100, -1, 0}) {
    hid.answers.push_back({Text("OK"), 0});
    const size_t writes = hid.writes.size();
    EXPECT_TRUE(unit.SendSetCode(code));
    ASSERT_EQ(hid.writes.size(), writes + 1) << code;
    std::vector<unsigned char> expected(pmcore::kReportSize);
    pmcore::BuildSetReport(expected.data(), code);
    EXPECT_EQ(LastWrite(), expected) << code;
  }
}

// Only an answer starting with uppercase "OK" is accepted, and anything after it is ignored. Each
// refusal logs exactly "no ok".
TEST_F(UnitLinkTest, SetAnswerChecks) {
  struct {
    std::vector<unsigned char> answer;
    bool accepted;
  } const cases[] = {
      {Text("OK and more"), true},
      {Text("ok"), false},
      {Text("O"), false},
      {Text(""), false},
  };
  for (const auto& c : cases) {
    ClearLibraryLog();
    hid.answers.push_back({c.answer, 0});
    EXPECT_EQ(unit.SendSetCode(1), c.accepted);
    EXPECT_EQ(LibraryLog(), c.accepted ? "" : "no ok\r\n");
  }
}

// inReport already holds "OK" from an earlier exchange, yet the command fails. It stops at the
// write, so no read happens (readCalls stays 0), and the stale bytes are never checked.
TEST_F(UnitLinkTest, FailedWriteFailsTheCommandWhatever_inReportHolds) {
  std::memcpy(unit.inReport, "OK", 2);
  hid.writeFails = true;
  EXPECT_FALSE(unit.SendSetCode(1));
  EXPECT_EQ(LibraryLog(), "Write_7243 fail\r\nUnit lost\nno ok\r\n");
  EXPECT_EQ(hid.readCalls, 0);
  // The device is gone: its handle is released and the link marks itself lost, once, leaving the
  // library-wide flags to the library state.
  EXPECT_EQ(unit.hidDevice, nullptr);
  EXPECT_EQ(hid.openHandles, 0);
  EXPECT_FALSE(unit.open_flag);
  EXPECT_TRUE(unit.TakeLoss());
  EXPECT_FALSE(unit.TakeLoss());
}

// The library reacts to the mark: it counts as not initialised, so that it initialises again when
// next used, and the call in progress fails.
TEST_F(UnitLinkTest, LibraryStateReactsToALostLink) {
  // SendSetCode only marks the loss. The flags change once NoticeLostLinks runs.
  pmcore::lib.init_flag = pmcore::lib.units_open_flag = true;
  hid.writeFails = true;
  EXPECT_FALSE(unit.SendSetCode(1));
  EXPECT_TRUE(pmcore::lib.init_flag);  // nothing library-wide changes below the state
  pmcore::lib.NoticeLostLinks();
  EXPECT_FALSE(pmcore::lib.units_open_flag);
  EXPECT_FALSE(pmcore::lib.init_flag);
  EXPECT_TRUE(pmcore::lib.unitLost);
  EXPECT_TRUE(pmcore::lib.lostInCall);
}

// The answer's 1200 ms delay outlasts the link's wait, so the first command fails. The late "OK"
// stays queued and answers the second command.
TEST_F(UnitLinkTest, ReadThatGivesUpFailsTheCommandAndTheLateAnswerGoesToTheNext) {
  hid.answers.push_back({Text("OK"), 1200});
  EXPECT_FALSE(unit.SendSetCode(1));
  EXPECT_EQ(LibraryLog(), "read 7243 fail\r\nno ok\r\n");
  EXPECT_TRUE(unit.SendSetCode(2));
}

TEST_F(UnitLinkTest, UnitNotOpenSendsNothing) {
  unit.open_flag = false;
  EXPECT_FALSE(unit.SendSetCode(1));
  EXPECT_EQ(LibraryLog(), "no init\r\n");
  EXPECT_TRUE(hid.writes.empty());

  // Entry 6 was never opened, so ExchangeReport fails at the write and leaves the destination's
  // 0xAB bytes as they were.
  pmcore::ControlUnit& closed = pmcore::lib.cuTable[6];  // no device at all
  ClearLibraryLog();
  unsigned char destination[65];
  std::memset(destination, 0xAB, sizeof destination);
  EXPECT_FALSE(closed.ExchangeReport(destination));
  EXPECT_EQ(LibraryLog(), "Write_7243 fail\r\n");
  EXPECT_EQ(destination[0], 0xAB);
  EXPECT_TRUE(hid.writes.empty());
}

// Only byte 0 ('w') and bytes 12 and 13 ("OK") decide acceptance, as the '?'-filled case shows.
TEST_F(UnitLinkTest, WriteFlashLayoutAndAcknowledgement) {
  struct {
    std::vector<unsigned char> answer;
    bool accepted;
  } const cases[] = {
      {Text("write flash:OK"), true},
      {Answer({{0, 'w'}, {12, 'O'}, {13, 'K'}}, '?'), true},  // nothing else is looked at
      {Text("write flash:ok"), false},
      {Text("Write flash:OK"), false},
      {Text("write flash:"), false},
  };
  // "write flash:" is 12 characters, so 51 more plus a terminating zero fill bytes 1 to 64
  // exactly; report[64] is that zero.
  const std::string line(51, 'r');  // the longest line a write carries
  for (const auto& c : cases) {
    hid.answers.push_back({c.answer, 0});
    EXPECT_EQ(unit.WriteFlash(line.c_str()), c.accepted);
    const std::vector<unsigned char>& report = LastWrite();
    EXPECT_EQ(report[0], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&report[1])), "write flash:" + line);
    EXPECT_EQ(report[64], 0);
  }
}

TEST_F(UnitLinkTest, WriteFlashRefusesALineItCannotCarryWhole) {
  // 52 characters are refused before anything is written, and a null line is refused as well; each
  // refusal logs its own line.
  const std::string line(52, 'r');
  EXPECT_FALSE(unit.WriteFlash(line.c_str()));
  EXPECT_FALSE(unit.WriteFlash(nullptr));
  EXPECT_TRUE(hid.writes.empty());
  EXPECT_EQ(LibraryLog(), "write flash: line too long\r\nwrite flash: no line\r\n");
}

// An accepted record is copied and printed with a newline. 0xFF in byte 0 or byte 1 counts as
// erased and leaves the destination as it was. A zero first byte is refused, but it still empties
// the destination.
TEST_F(UnitLinkTest, ReadFlashAnswers) {
  const std::string full(64, 'F');
  struct {
    const char* name;
    std::vector<unsigned char> answer;
    bool accepted;
    std::string destination;  // what the destination holds afterwards, "untouched" marks none
  } const cases[] = {
      {"record", Text("PM8 T0 a"), true, "PM8 T0 a"},
      {"sixty-four characters", Text(full), true, full},
      {"erased", Answer({}, 0xFF), false, "untouched"},
      {"second byte erased", Answer({{0, 'P'}, {1, 0xFF}}), false, "untouched"},
      {"empty", Answer({{1, 'x'}}), false, ""},
  };
  for (const auto& c : cases) {
    hid.answers.push_back({c.answer, 0});
    char destination[pmcore::kRecordBufferSize];
    std::memset(destination, 0, sizeof destination);
    std::strcpy(destination, "untouched");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(unit.ReadFlash(destination), c.accepted) << c.name;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.accepted ? c.destination + "\n" : "") << c.name;
    EXPECT_EQ(std::string(destination), c.destination) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&LastWrite()[1])), "read flash");
  }
}

// Each call appends the text plus "\r\n" to both the unit's log and the library log.
TEST_F(LibraryTest, WriteLogAppendsTheSameLineToBothLogs) {
  pmcore::ControlUnit& unit = pmcore::lib.cuTable[3];
  FILE* saved = unit.unitLog;
  unit.unitLog = std::tmpfile();
  unit.WriteLog("Open Pmcore OK.");
  unit.WriteLog("read 7243 fail");
  EXPECT_EQ(ReadAll(unit.unitLog), "Open Pmcore OK.\r\nread 7243 fail\r\n");
  EXPECT_EQ(LibraryLog(), "Open Pmcore OK.\r\nread 7243 fail\r\n");
  std::fclose(unit.unitLog);

  unit.unitLog = nullptr;  // a unit whose log could not be opened
  ClearLibraryLog();
  unit.WriteLog("no ok");
  EXPECT_EQ(LibraryLog(), "no ok\r\n");
  unit.unitLog = saved;
}

// Passes when neither a missing library log, a missing unit log nor a null message makes these
// calls crash.
TEST_F(LibraryTest, WriteLogWithoutAnyLogIsHarmless) {
  std::fclose(pmcore::diagnostics.libLog);
  pmcore::diagnostics.libLog = nullptr;
  pmcore::ControlUnit& unit = pmcore::lib.cuTable[4];
  FILE* saved = unit.unitLog;
  unit.unitLog = nullptr;
  unit.WriteLog("Open Pmcore OK.");
  unit.WriteLog(nullptr);
  pmcore::LibLog("line\n");
  unit.unitLog = saved;
}

}  // namespace
