// The bytes on the wire, bytes in and values out: no unit, no exchange.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An answer: the unit's 64 bytes, text first, zeros behind (or fill), then the host's byte 64.
Bytes Answer(const std::string& text, uint8_t fill = 0) {
  // Every byte starts as fill, so a fill of 0xFF makes the bytes after the text read as erased
  // flash rather than zeros.
  Bytes answer(pmcore::kReportSize, fill);
  // The copy is clipped to kAnswerSize so a longer text cannot reach the host's byte; no
  // terminator is added, so the text ends in a zero only when fill is zero or the next line
  // supplies it.
  std::memcpy(answer.data(), text.data(), std::min<size_t>(text.size(), pmcore::kAnswerSize));
  answer[pmcore::kAnswerSize] = 0;
  return answer;
}

// A report as the unit receives it after the report number: its text up to the first zero.
std::string Sent(const Bytes& report) {
  EXPECT_EQ(report[0], 0);  // the report number
  // The string stops at the first zero, so bytes left after a command's terminator are never
  // compared; tests that care check byte kAnswerSize on their own.
  return std::string(reinterpret_cast<const char*>(report.data() + 1));
}

// Bits zero to fifteen go low byte first into bytes 4 and 5, after "set" in bytes 1 to 3: 0x10100
// gives 0x00 then 0x01, dropping bit 16, and -1 gives 0xFF twice. The 0xAA fill shows that every
// other byte is written to zero.
TEST(Protocol, SetCarriesBitsZeroToFifteenOfTheCode) {
  const struct {
    int32_t code;
    uint8_t low, high;
  } cases[] = {{0x0924, 0x24, 0x09}, {0x10100, 0x00, 0x01}, {-1, 0xFF, 0xFF}, {0, 0, 0}};
  for (const auto& c : cases) {
    Bytes report(pmcore::kReportSize, 0xAA);
    pmcore::BuildSetReport(report.data(), c.code);
    Bytes expected(pmcore::kReportSize, 0);
    expected[1] = 's';
    expected[2] = 'e';
    expected[3] = 't';
    expected[4] = c.low;
    expected[5] = c.high;
    EXPECT_EQ(report, expected) << c.code;
  }
}

// Both builders run on the same report for each frequency. The text reading sends 433 and 850 in
// the other form its column shows, and refuses 1000 and 101, which the trace sends as written;
// both refuse 100, 10000 and -5. A refused build returns false yet still leaves "get" and a zero,
// replacing the previous command.
TEST(Protocol, GetCarriesTheFrequencyInTheFormOfItsReading) {
  const struct {
    int freq;
    const char* text;   // the text reading's command; null: refused
    const char* trace;  // the trace reading's
  } cases[] = {
      {2442, "get2442", "get2442"}, {2001, "get2001", "get2001"}, {433, "get4330", "get433"},
      {850, "get8680", "get850"},   {5999, "get5999", "get5999"}, {1000, nullptr, "get1000"},
      {101, nullptr, "get101"},     {100, nullptr, nullptr},      {10000, nullptr, nullptr},
      {-5, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Bytes report(pmcore::kReportSize, 0xAA);
    EXPECT_EQ(pmcore::BuildTextReadingReport(report.data(), c.freq), c.text != nullptr) << c.freq;
    EXPECT_EQ(Sent(report), c.text != nullptr ? c.text : "get") << c.freq;
    EXPECT_EQ(pmcore::BuildTraceReport(report.data(), c.freq), c.trace != nullptr) << c.freq;
    EXPECT_EQ(Sent(report), c.trace != nullptr ? c.trace : "get") << c.freq;
    EXPECT_EQ(report[pmcore::kAnswerSize], 0) << c.freq;
  }
}

TEST(Protocol, FlashCommands) {
  Bytes report(pmcore::kReportSize, 0xAA);
  pmcore::BuildReadFlashReport(report.data());
  Bytes readFlash(pmcore::kReportSize, 0);
  std::memcpy(readFlash.data() + 1, "read flash", 10);
  EXPECT_EQ(report, readFlash);

  // The longest line accepted is kMaxRecordLine characters, carried after "write flash:"; one
  // character more gives kTooLong and a null line gives kMissing.
  const std::string longest(pmcore::kMaxRecordLine, 'r');
  EXPECT_EQ(pmcore::BuildWriteFlashReport(report.data(), longest.c_str()), pmcore::LineCheck::kFits);
  EXPECT_EQ(Sent(report), "write flash:" + longest);
  EXPECT_EQ(report[pmcore::kAnswerSize], 0);
  // Refused whole: the report keeps what it held.
  const Bytes before = report;
  EXPECT_EQ(pmcore::BuildWriteFlashReport(report.data(), (longest + "r").c_str()), pmcore::LineCheck::kTooLong);
  EXPECT_EQ(pmcore::BuildWriteFlashReport(report.data(), nullptr), pmcore::LineCheck::kMissing);
  EXPECT_EQ(report, before);
}

// IsSetAnswerOk needs the answer to start with a capital "OK", so an echoed write is no set
// answer. IsWriteAcknowledged looks at bytes 0, 12 and 13, where "write flash:OK" has its 'w', 'O'
// and 'K', so a lower case "ok" or a capital 'W' fails it.
TEST(Protocol, AnswerChecks) {
  Bytes acknowledged(pmcore::kReportSize, '?');
  acknowledged[0] = 'w';
  acknowledged[12] = 'O';
  acknowledged[13] = 'K';
  const struct {
    const char* name;
    Bytes answer;
    bool setOk;
    bool writeAcknowledged;
  } cases[] = {
      {"OK and more", Answer("OK and more"), true, false},
      {"lower case", Answer("ok"), false, false},
      {"O alone", Answer("O"), false, false},
      {"nothing", Answer(""), false, false},
      {"write echoed", Answer("write flash:OK"), false, true},
      {"only w, O and K are looked at", acknowledged, false, true},
      {"write not taken", Answer("write flash:ok"), false, false},
      {"capital W", Answer("Write flash:OK"), false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pmcore::IsSetAnswerOk(c.answer.data()), c.setOk) << c.name;
    EXPECT_EQ(pmcore::IsWriteAcknowledged(c.answer.data()), c.writeAcknowledged) << c.name;
  }
}

// A 64-character answer has no zero inside and still comes back whole. An all-0xFF answer is
// erased, and so is one whose second byte alone is 0xFF after a 'P'; a zero first byte gives
// kEmpty and an empty line, whatever follows it.
TEST(Protocol, RecordAnswers) {
  const std::string full(64, 'F');
  Bytes secondErased = Answer("P");
  secondErased[1] = 0xFF;
  const struct {
    const char* name;
    Bytes answer;
    pmcore::RecordAnswer kind;
    std::string line;  // "untouched": left alone
  } cases[] = {
      {"record", Answer("PM8 T0 a"), pmcore::RecordAnswer::kLine, "PM8 T0 a"},
      {"sixty-four characters", Answer(full), pmcore::RecordAnswer::kLine, full},
      {"erased", Answer("", 0xFF), pmcore::RecordAnswer::kErased, "untouched"},
      {"second byte erased", secondErased, pmcore::RecordAnswer::kErased, "untouched"},
      {"empty", Answer(std::string("\0x", 2)), pmcore::RecordAnswer::kEmpty, ""},
  };
  for (const auto& c : cases) {
    // Refilled each pass, so cases that must leave the line alone read "untouched", and a
    // 64-character decode must write its own terminator over the 'X'.
    char line[128] = "untouched";
    line[64] = 'X';  // the decoder ends the text here
    EXPECT_EQ(pmcore::DecodeRecordAnswer(c.answer.data(), line), c.kind) << c.name;
    EXPECT_EQ(std::string(line), c.line) << c.name;
  }
}

// Each answer starts with '$' and counts as a text reading, never as a trace. The number before
// "dBm" is read with blanks allowed, even between sign and digits, so "$ - 3.2" is -3.2, "$abc" is
// 0 and "$0x1p3" is 8. Without "dBm", decoding fails and value keeps its 999.
TEST(Protocol, TextReadingsAreParsedAsTheUnitWritesThem) {
  const std::string longest = "$" + std::string(29, ' ') + "-7 dBm";  // 32 characters ahead of dBm
  const std::string tooLong = "$" + std::string(30, ' ') + "-7 dBm";  // 33
  const struct {
    std::string answer;
    bool ok;
    double value;
  } cases[] = {
      {"$-23.45 dBm", true, -23.45}, {"$-23.45dBm", true, -23.45}, {"$ -23.45 dBm", true, -23.45},
      {"$ - 3.2 dBm", true, -3.2},   {"$12 dBm", true, 12},        {"$abc dBm", true, 0.0},
      {"$+7.5 dBm", true, 7.5},      {"$-23.45", false, 999},      {"$dBm", false, 999},
      {longest, true, -7},           {tooLong, false, 999},        {"$0x1p3 dBm", true, 8},
  };
  for (const auto& c : cases) {
    const Bytes answer = Answer(c.answer);
    EXPECT_TRUE(pmcore::IsTextReading(answer.data())) << c.answer;
    EXPECT_FALSE(pmcore::IsTrace(answer.data())) << c.answer;
    double value = 999;
    EXPECT_EQ(pmcore::DecodeTextReading(answer.data(), &value), c.ok) << c.answer;
    EXPECT_DOUBLE_EQ(value, c.value) << c.answer;
  }
}

// A trace here is '[', two bytes the levels do not depend on, sixty sample characters and a
// closing ']'. Each character gives one level as head lists it, e.g. '9' gives 9, 'A' gives -1 and
// 'a' gives -27.
TEST(Protocol, TraceAnswersAreDecoded) {
  const std::string samples = "0123456789ABCabc#@ " + std::string(41, '0');
  Bytes closed = Answer("[xx" + samples + "]");
  Bytes open = Answer("[xx" + samples + "0");
  EXPECT_TRUE(pmcore::IsTrace(closed.data()));
  double values[pmcore::kTraceSamples];
  pmcore::DecodeTrace(closed.data(), values);
  const double head[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -2, -3, -27, -28, -29, 5, -50, -100};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(values[i], head[i]) << i;
  for (int i = 19; i < pmcore::kTraceSamples; ++i) EXPECT_EQ(values[i], 0) << i;
  pmcore::DecodeTrace(open.data(), values);  // without its closing ']': no levels
  // Every value, the nineteen just decoded included, becomes kNoLevel.
  for (double v : values) EXPECT_EQ(v, pmcore::kNoLevel);
}

}  // namespace
