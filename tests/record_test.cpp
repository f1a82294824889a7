/*
 * Exercises how the library reads, parses and writes back a unit's flash record through the
 * exported PmApi calls, against the simulated unit that OpenUnitTest supplies. SetRecord and
 * setConfig shape what the unit answers; PmApi_Init then splits the record into the text fields of
 * pmcore::lib.cuTable[0].info and derives the port count, type code, counter and band offsets from
 * them. Checks look at return codes, PmApi_GetLastError, the library log, the commands the unit
 * received and its flash afterwards. ReadSta, RTS and WTS work on the fields a successful Init
 * left, so most of their tests run Init first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "record.h"
#include "settings.h"
#include "unit_fixture.h"

namespace {

// The fields in order are name, type tag, two details, date, counter at index 5, two more, then
// the 2.4 and 5 band offsets at indexes 8 and 9. TooLongForTheUnit expects the unit's flash to
// equal this line with no SetRecord, so it is the record the fixture's unit starts with.
const char kGoodRecord[] = "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3";

// result is Init's return code; ports and typeCode are checked only when it is 1, and lastError is
// empty on success.
struct ParseCase {
  const char* name;
  const char* record;
  int result;
  int ports;
  int typeCode;
  const char* lastError;
};

class RecordParseTest : public OpenUnitTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(RecordParseTest, InitDerivesPortsAndTypeOrFails) {
  const ParseCase& c = GetParam();
  SetRecord(std::string(c.record));
  EXPECT_EQ(PmApi_Init(nullptr, 0), c.result);
  EXPECT_STREQ(PmApi_GetLastError(), c.lastError);
  if (c.result == 1) {
    EXPECT_EQ(pmcore::lib.portCount, c.ports);
    EXPECT_EQ(pmcore::lib.cuTable[0].typeCode, c.typeCode);
  }
  // The log holds "Type Invalid" exactly in the -7 cases, never for a name refusal.
  EXPECT_EQ(LibraryLog().find("Type Invalid\n") != std::string::npos, c.result == -7);
}

// The port count comes from digits in the name: VQ7016 gives 16 and PM8 gives 8, but PM164 gives
// 4, PM12 gives 1, and PMXX fails with -8. Tags T0, T1, T3 and T8 keep their number while T5
// counts as 0; T2, lower case, a suffix or no tag at all give -7.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordParseTest,
    ::testing::Values(ParseCase{"Name16", "VQ7016 T0 a b c 1 2 d 0 0", 1, 16, 0, ""},
                      ParseCase{"Name16And4FirstHitIs4", "PM164 T0 a b c 1 2 d 0 0", 1, 4, 0, ""},
                      ParseCase{"Name8", "PM8 T0 a b c 1 2 d 0 0", 1, 8, 0, ""},
                      ParseCase{"NameOnly1And2", "PM12 T0 a b c 1 2 d 0 0", 1, 1, 0, ""},
                      ParseCase{"NameWithoutPortDigits", "PMXX T0 a b c 1 2 d 0 0", -8, 0, 0, "Name Invalid"},
                      ParseCase{"TypeT5IsType0", "PM8 T5 a b c 1 2 d 0 0", 1, 8, 0, ""},
                      ParseCase{"TypeT1", "PM8 T1 a b c 1 2 d 0 0", 1, 8, 1, ""},
                      ParseCase{"TypeT3", "PM8 T3 a b c 1 2 d 0 0", 1, 8, 3, ""},
                      ParseCase{"TypeT8", "PM8 T8 a b c 1 2 d 0 0", 1, 8, 8, ""},
                      ParseCase{"TypeT2", "PM8 T2 a b c 1 2 d 0 0", -7, 0, 0, "Type Invalid"},
                      ParseCase{"LowerCaseTag", "PM8 t1 a b c 1 2 d 0 0", -7, 0, 0, "Type Invalid"},
                      ParseCase{"SuffixedTag", "PM8 T1x a b c 1 2 d 0 0", -7, 0, 0, "Type Invalid"},
                      ParseCase{"NameOnly", "PM8", -7, 0, 0, "Type Invalid"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// Counter and offsets are read from leading number text: trailing letters are dropped ("12abc" is
// 12, "1.5dB" is 1.5), no digits give 0, exponents count ("1e1" is 10), and a counter beyond int
// range stops at INT_MAX or INT_MIN.
TEST_F(OpenUnitTest, CounterAndOffsetsAreConvertedAsDecimalText) {
  struct {
    const char* counter;
    const char* band24;
    const char* band5;
    int expectedCounter;
    double expected24;
    double expected5;
  } const cases[] = {
      {"100", "0.5", "-0.3", 100, 0.5, -0.3},   {"12abc", "1.5dB", "x", 12, 1.5, 0.0},
      {"abc", "-2", "+3.25", 0, -2.0, 3.25},    {"-5", "1e1", "0", -5, 10.0, 0.0},
      {"99999999999", "0", "0", INT_MAX, 0, 0}, {"-99999999999", "0", "0", INT_MIN, 0, 0},
  };
  for (const auto& c : cases) {
    // The counter lands in field 5 and the offsets in fields 8 and 9; "7" and "d" fill fields 6
    // and 7.
    SetRecord(std::string("PM8 T0 a b c ") + c.counter + " 7 d " + c.band24 + " " + c.band5);
    ASSERT_EQ(PmApi_Init(nullptr, 0), 1) << c.counter;
    EXPECT_EQ(pmcore::lib.cuTable[0].counter, c.expectedCounter) << c.counter;
    EXPECT_DOUBLE_EQ(pmcore::lib.band24Offset, c.expected24) << c.band24;
    EXPECT_DOUBLE_EQ(pmcore::lib.band5Offset, c.expected5) << c.band5;
  }
}

// The unit's numbers convert exactly as atof does in the "C" locale, whatever the input.
TEST(DecimalValue, IsAtofOfTheCLocale) {
  // atof follows LC_NUMERIC, so under another locale inputs such as "1,5" could convert otherwise
  // and the comparison would no longer pin down DecimalValue.
  ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  const char* const inputs[] = {"0.5",   "-0.3",    "  +2.5", "+-1",   ".5",     "5.",     "1e",     "1e1",
                                "0x1p3", "0x1A",    "0x",     "1e400", "-1e400", "1e-400", "inf",    "-Infinity",
                                "nan",   "-nan(1)", "abc",    "",      "1,5",    "\t7",    "0x.8p1", "1e+"};
  for (const char* text : inputs) {
    const double expected = std::atof(text);
    const double value = pmcore::DecimalValue(text);
    // Bytes are compared instead of values, so each NaN must match atof's bit pattern and 0 cannot
    // stand in for -0.
    EXPECT_EQ(std::memcmp(&value, &expected, sizeof value), 0) << text << ": " << value << " vs " << expected;
  }
}

// A 20-character field keeps its first 15 characters and fields past the tenth are dropped, while
// the next unit's entry stays empty.
TEST_F(OpenUnitTest, ExtraFieldsAreDroppedAndLongFieldsKeepFifteenCharacters) {
  SetRecord(std::string("PM8 T0 ") + std::string(20, 'L') + " b c 1 2 d 0.5 -0.3 eleven twelve");
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  EXPECT_EQ(std::string(pmcore::lib.cuTable[0].info[2]), std::string(15, 'L'));
  EXPECT_STREQ(pmcore::lib.cuTable[0].info[3], "b");
  EXPECT_STREQ(pmcore::lib.cuTable[0].info[9], "-0.3");
  EXPECT_EQ(pmcore::lib.cuTable[1].info[0][0], '\0');  // nothing spilled into the next unit's entry
}

// Tabs, runs of spaces and leading blanks all separate fields, so "T1" and "a" land in slots 1 and
// 2.
TEST_F(OpenUnitTest, FieldsAreSeparatedByAnyWhiteSpace) {
  SetRecord(std::string("  PM8\tT1 \t a  b c 1 2 d 0 0"));
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  EXPECT_STREQ(pmcore::lib.cuTable[0].info[1], "T1");
  EXPECT_STREQ(pmcore::lib.cuTable[0].info[2], "a");
}

// With no record at the first Init the name check fails with -8, yet the unit stays open while
// init_flag stays clear. The next Init reads the flash again on the same open device and logs only
// its success.
TEST_F(OpenUnitTest, ErasedFlashAtFirstInitKeepsTheUnitOpen) {
  SetRecord(std::nullopt);
  EXPECT_EQ(PmApi_Init(nullptr, 0), -8);
  EXPECT_STREQ(PmApi_GetLastError(), "Name Invalid");
  EXPECT_TRUE(pmcore::lib.units_open_flag);
  EXPECT_FALSE(pmcore::lib.init_flag);

  SetRecord(std::string(kGoodRecord));
  ClearLibraryLog();
  EXPECT_EQ(PmApi_Init(nullptr, 0), 1);
  EXPECT_EQ(hid.opened.size(), 1u);  // read again without a new discovery
  EXPECT_EQ(LibraryLog(), "Init Pmcore ok\n");
}

// Once fields are held, an erased flash at the next Init still returns 1 and the held fields stay.
TEST_F(OpenUnitTest, ErasedFlashAtALaterInitParsesTheFieldsHeld) {
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  SetRecord(std::nullopt);
  EXPECT_EQ(PmApi_Init(nullptr, 0), 1);
  EXPECT_STREQ(pmcore::lib.cuTable[0].info[0], "VQ7016");
}

// A type refusal also keeps the unit open: the second Init sends only "read flash", logs the
// refusal again and opens no second device.
TEST_F(OpenUnitTest, TypeRefusedKeepsTheUnitOpenAndTheNextInitReadsAgain) {
  SetRecord(std::string("VQ7016 T2 A1 B2 2020/04/14 100 0 C8 0.5 -0.3"));
  EXPECT_EQ(PmApi_Init(nullptr, 0), -7);
  unit().clearCommands();
  ClearLibraryLog();
  EXPECT_EQ(PmApi_Init(nullptr, 0), -7);
  EXPECT_EQ(Commands(), std::vector<std::string>{"read flash"});
  EXPECT_EQ(LibraryLog(), "Type Invalid\n");
  EXPECT_EQ(hid.opened.size(), 1u);
}

// flashErased gives the unit no record, acknowledge is whether it answers a write, and flashAfter
// is its flash afterwards, empty when erased.
struct FactoryCase {
  const char* name;
  std::string line;
  bool flashErased;
  bool acknowledge;
  int result;
  std::vector<std::string> commands;
  std::optional<std::string> flashAfter;
};

class FactoryModeTest : public OpenUnitTest, public ::testing::WithParamInterface<FactoryCase> {};

// With a line and the settings' factoryWriteModeValue, Init sends "write flash:" plus the line,
// then "read flash", then "set".
TEST_P(FactoryModeTest, CallersLineIsWrittenBeforeTheRead) {
  const FactoryCase& c = GetParam();
  // Copied, changed and set back, so settings a case does not name keep their values.
  sim::UnitConfig config = unit().config();
  if (c.flashErased) config.record = std::nullopt;
  config.acknowledgeWrite = c.acknowledge;
  unit().setConfig(config);
  EXPECT_EQ(PmApi_Init(c.line.c_str(), pmcore::GetSettings().factoryWriteModeValue), c.result);
  EXPECT_EQ(Commands(), c.commands);
  EXPECT_EQ(unit().flash(), c.flashAfter);
}

const std::string kNewLine = "PM8 T1 x y 2021/01/01 5 6 z 1.0 2.0";
// kNewLine plus a space and twenty characters, too long for one write report.
const std::string kLongLine = "PM8 T1 x y 2021/01/01 5 6 z 1.0 2.0 " + std::string(20, 'p');

// The first two cases send the same three commands; the second still returns 1 though its write is
// never acknowledged.
INSTANTIATE_TEST_SUITE_P(
    Lines, FactoryModeTest,
    ::testing::Values(
        FactoryCase{"Written", kNewLine, false, true, 1, {"write flash:" + kNewLine, "read flash", "set"}, kNewLine},
        // the unit keeps nothing, and the read finds erased flash: the caller's line is parsed
        FactoryCase{"ReadFailsCallersLineParsed",
                    kNewLine,
                    true,
                    false,
                    1,
                    {"write flash:" + kNewLine, "read flash", "set"},
                    std::nullopt},
        // longer than a write can carry: Init fails with nothing sent, the unit's line untouched
        FactoryCase{"TooLongForTheUnit", kLongLine, false, true, -3, {}, std::string(kGoodRecord)}),
    [](const ::testing::TestParamInfo<FactoryCase>& info) { return std::string(info.param.name); });

// ReadSta reads the flash again and prints the raw line, then name, type and date; detail3 is
// field 2 and detail4 field 3. The new offsets of 9 are not applied, as band24Offset keeps Init's
// 0.5.
TEST_F(OpenUnitTest, ReadStaReturnsFieldsAndPrintsTheRecord) {
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  SetRecord(std::string("VQ7016 T0 D3 D4 2022/02/02 321 0 C8 9 9"));
  int counter = -1;
  char detail4[16] = "#";
  char detail3[16] = "#";
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(PmApi_ReadSta(0, &counter, detail4, detail3));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\nVQ7016 T0 D3 D4 2022/02/02 321 0 C8 9 9\nName: VQ7016\nType: T0\nDate: 2022/02/02\n");
  EXPECT_EQ(counter, 321);
  EXPECT_STREQ(detail4, "D4");
  EXPECT_STREQ(detail3, "D3");
  EXPECT_DOUBLE_EQ(pmcore::lib.band24Offset, 0.5);  // derived values stay as Init left them
}

// RTS reads the record again but refreshes only the first nine fields: field 8 takes "1.5" while
// field 9 keeps Init's "-0.3".
TEST_F(OpenUnitTest, RtsReadsNineFieldsOnly) {
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  SetRecord(std::string("VQ7016 T0 A1 B2 2020/04/14 777 0 C8 1.5 2.5"));
  int counter = 0;
  EXPECT_TRUE(PmApi_RTS(0, &counter));
  EXPECT_EQ(counter, 777);
  EXPECT_STREQ(pmcore::lib.cuTable[0].info[8], "1.5");
  EXPECT_STREQ(pmcore::lib.cuTable[0].info[9], "-0.3");  // the tenth slot keeps what Init read
}

// A unit that gives no record: the held fields stay, and the re-read says it failed.
TEST_F(OpenUnitTest, ReadFailureLeavesTheHeldFieldsAndFails) {
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  SetRecord(std::nullopt);
  int counter = 0;
  // Though it fails, RTS still writes the held counter, 100, to its output.
  EXPECT_FALSE(PmApi_RTS(0, &counter));
  EXPECT_EQ(counter, 100);
  EXPECT_STREQ(PmApi_GetLastError(), "read flash fail");

  char detail4[16] = "", detail3[16] = "";
  counter = 0;
  // ReadSta fails too but still copies the held fields, so the outputs alone do not tell a fresh
  // read from a failed one.
  EXPECT_FALSE(PmApi_ReadSta(0, &counter, detail4, detail3));
  EXPECT_EQ(counter, 100);
  EXPECT_STREQ(detail4, "B2");
  EXPECT_STREQ(detail3, "A1");
}

// box is "Error: " plus the error text and a newline when the write-back is refused.
struct WriteBackCase {
  const char* name;
  std::string record;  // what Init reads
  unsigned value;
  std::string box;    // stderr of the write-back, empty when none
  const char* error;  // the failure's last-error text and unit-log line; null: written
  std::string flashAfter;
};

class WriteBackTest : public OpenUnitTest, public ::testing::WithParamInterface<WriteBackCase> {};

// A counter write-back either lands in the unit's flash, or fails and leaves the held counter and
// its field as they were: the library never reports a counter the unit does not hold.
TEST_P(WriteBackTest, ChecksTheHeldFieldsBeforeWriting) {
  const WriteBackCase& c = GetParam();
  SetRecord(c.record);
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  // Saved so that a refused write-back can be shown to leave the counter and its field as Init set
  // them.
  const int counterBefore = pmcore::lib.cuTable[0].counter;
  const std::string fieldBefore = pmcore::lib.cuTable[0].info[5];
  ClearLibraryLog();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(PmApi_WTS(0, "kqvm_7305", c.value), c.error == nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.box);
  EXPECT_EQ(unit().flash(), c.flashAfter);
  if (c.error == nullptr) {
    EXPECT_EQ(pmcore::lib.cuTable[0].counter, static_cast<int>(c.value));
    EXPECT_EQ(pmcore::lib.cuTable[0].info[5], std::to_string(c.value));
  } else {
    EXPECT_STREQ(PmApi_GetLastError(), c.error);
    EXPECT_NE(LibraryLog().find(std::string(c.error) + "\r\n"), std::string::npos);  // through the unit's log
    EXPECT_EQ(pmcore::lib.cuTable[0].counter, counterBefore);
    EXPECT_EQ(pmcore::lib.cuTable[0].info[5], fieldBefore);
  }
}

const std::string kRecord = "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3";

// 65535 is written, and an extra eleventh field is left out of the written line. PM12 and a
// counter of "1x0" pass Init but fail here, a missing tenth field gives "Data is NULL", and a
// 15-character field makes the new line too long for one write.
INSTANTIATE_TEST_SUITE_P(
    Records, WriteBackTest,
    ::testing::Values(
        WriteBackCase{"Written", kRecord, 65535, "", nullptr, "VQ7016 T0 A1 B2 2020/04/14 65535 0 C8 0.5 -0.3"},
        WriteBackCase{"ExtraFieldsDisappear", kRecord + " extra", 7, "", nullptr,
                      "VQ7016 T0 A1 B2 2020/04/14 7 0 C8 0.5 -0.3"},
        WriteBackCase{"NameWithOnlyA1", "PM12 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3", 7, "Error: Name Invalid\n",
                      "Name Invalid", "PM12 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3"},
        WriteBackCase{"CounterWithALetter", "VQ7016 T0 A1 B2 2020/04/14 1x0 0 C8 0.5 -0.3", 7,
                      "Error: Counter Invalid\n", "Counter Invalid", "VQ7016 T0 A1 B2 2020/04/14 1x0 0 C8 0.5 -0.3"},
        WriteBackCase{"MissingField", "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5", 7, "Error: Data is NULL\n",
                      "Data is NULL", "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5"},
        WriteBackCase{"LineLongerThanAWriteCarries", "VQ7016 T0 AAAAAAAAAAAAAAA B2 2020/04/14 100 0 C8 0.5 -0.3", 7,
                      "Error: Data is too long\n", "Data is too long",
                      "VQ7016 T0 AAAAAAAAAAAAAAA B2 2020/04/14 100 0 C8 0.5 -0.3"}),
    [](const ::testing::TestParamInfo<WriteBackCase>& info) { return std::string(info.param.name); });

// The unit itself lets the write-back down: no acknowledgement, no read-back, another line kept.
TEST_F(OpenUnitTest, WriteBackThatTheUnitDoesNotKeepFails) {
  // Each fault comes after a clean Init. Without an acknowledgement the write is the last command;
  // when the unit keeps its old line the read-back finds it and reports it not kept; when the
  // read-back finds erased flash it fails as a read.
  const struct {
    const char* name;
    std::function<void(sim::UnitConfig&)> fault;
    const char* error;
    bool readBack;  // whether a read-back follows the write
  } cases[] = {
      {"not acknowledged", [](sim::UnitConfig& c) { c.acknowledgeWrite = false; }, "write flash fail", false},
      {"line not kept", [](sim::UnitConfig& c) { c.storeWrites = false; }, "write flash not kept", true},
      {"read-back erased",
       [](sim::UnitConfig& c) {
         c.storeWrites = false;
         c.record = std::nullopt;
       },
       "read flash fail", true},
  };
  for (const auto& c : cases) {
    // Clears the previous case's fault before the record is set again.
    unit().setConfig(sim::UnitConfig{});
    SetRecord(kRecord);
    ASSERT_EQ(PmApi_Init(nullptr, 0), 1) << c.name;
    sim::UnitConfig config = unit().config();
    c.fault(config);
    unit().setConfig(config);
    unit().clearCommands();
    EXPECT_FALSE(PmApi_WTS(0, "kqvm_7305", 5)) << c.name;
    EXPECT_STREQ(PmApi_GetLastError(), c.error) << c.name;
    EXPECT_EQ(pmcore::lib.cuTable[0].counter, 100) << c.name;
    EXPECT_STREQ(pmcore::lib.cuTable[0].info[5], "100") << c.name;
    // The written line is the held record with only the counter field changed to 5.
    EXPECT_EQ(Commands().back(), c.readBack ? "read flash" : "write flash:VQ7016 T0 A1 B2 2020/04/14 5 0 C8 0.5 -0.3")
        << c.name;
  }
}

// Init refuses "T1x", yet a write-back with that field set by hand goes through and writes it
// unchanged, so this check is looser than Init's.
TEST_F(OpenUnitTest, WriteBackAcceptsATypeThatContainsATag) {
  SetRecord(kRecord);
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  std::snprintf(pmcore::lib.cuTable[0].info[1], 16, "T1x");
  EXPECT_TRUE(PmApi_WTS(0, "kqvm_7305", 9));
  EXPECT_EQ(unit().flash(), std::string("VQ7016 T1x A1 B2 2020/04/14 9 0 C8 0.5 -0.3"));
}

// Each is refused before anything reaches the unit: a null, differently cased, shortened or padded
// code, a value of 65536 or more, and unit numbers -1, 16 and INT_MIN.
TEST_F(OpenUnitTest, WtsRefusesBadCodesValuesAndUnits) {
  SetRecord(kRecord);
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  unit().clearCommands();
  struct {
    int cuSeq;
    const char* code;
    unsigned value;
  } const refused[] = {{0, nullptr, 1},      {0, "KQVM_7305", 1},     {0, "kqvm_730", 1},
                       {0, "kqvm_7305 ", 1}, {0, "kqvm_7305", 65536}, {0, "kqvm_7305", UINT_MAX},
                       {-1, "kqvm_7305", 1}, {16, "kqvm_7305", 1},    {INT_MIN, "kqvm_7305", 1}};
  for (const auto& r : refused) {
    EXPECT_FALSE(PmApi_WTS(r.cuSeq, r.code, r.value)) << r.cuSeq << " " << (r.code ? r.code : "null") << " " << r.value;
  }
  EXPECT_EQ(pmcore::lib.cuTable[0].counter, 100);
  EXPECT_TRUE(unit().commands().empty());
}

// No Init runs here. Unit numbers -1, 16, 32, INT_MAX and INT_MIN are refused by both calls with
// "cuSeq is invalid", and a null counter or detail output is refused too, with the outputs given
// left unwritten.
TEST_F(OpenUnitTest, RecordExportsRefuseUnitsOutsideTheTableAndNullOutputs) {
  int counter = 42;
  char text[16] = "keep";
  for (int cuSeq : {-1, 16, 32, INT_MAX, INT_MIN}) {
    EXPECT_FALSE(PmApi_ReadSta(cuSeq, &counter, text, text)) << cuSeq;
    EXPECT_FALSE(PmApi_RTS(cuSeq, &counter)) << cuSeq;
    EXPECT_STREQ(PmApi_GetLastError(), "cuSeq is invalid");
  }
  EXPECT_FALSE(PmApi_ReadSta(0, nullptr, text, text));
  EXPECT_FALSE(PmApi_ReadSta(0, &counter, nullptr, text));
  EXPECT_FALSE(PmApi_RTS(0, nullptr));
  EXPECT_EQ(counter, 42);
  EXPECT_STREQ(text, "keep");
}

}  // namespace
