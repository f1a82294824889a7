/*
 * Tests the library's C API against the hid object from the LibraryTest fixture: each test sets
 * the attached devices, calls PmApi_Init, PmApi_Get_List, PmApi_Get_Device, PmApi_GetModel or
 * PmApi_GetRecordField, and checks return values, library log text, last-error text and fields of
 * pmcore::lib. The fixture resets library state and opens a fresh log per test, so every expected
 * log starts with that test's own calls. PmApi_Get_List fills the list that PmApi_Get_Device then
 * walks one entry per call, with pmcore::lib.list_counter as its cursor.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "discovery.h"
#include "library_fixture.h"
#include "settings.h"

namespace {

using pmcore::GetSettings;

// Every enumeration writes these three lines first, so expected logs are this prefix plus a case's
// tail.
const char kEnumerationLines[] = "Enter hid_enumerate\nEnter hid_enumerate while\nleave while\n";

// Units share the default path unless one is given; cases that tell units apart by hid.opened give
// each its own.
fake::Device Unit(const wchar_t* serial, const char* path = "/dev/hidraw0") {
  fake::Device d;
  d.serial = serial;
  d.path = path;
  return d;
}

// The discovery cases expect a unit with no serial number not to be counted.
fake::Device UnitWithoutSerial() {
  fake::Device d;
  d.serial = std::nullopt;
  return d;
}

// Only the vendor ID differs from a unit's defaults, and the tests expect such a device never to
// be counted or opened.
fake::Device OtherDevice() {
  fake::Device d;
  d.vendorId = 0x046D;
  d.serial = L"MOUSE";
  return d;
}

// result is PmApi_Init's return, and logAfterEnumeration is the log text expected after
// kEnumerationLines.
struct DiscoveryCase {
  const char* name;
  std::vector<fake::Device> devices;
  int result;
  std::string logAfterEnumeration;
  const char* lastError;
};

class DiscoveryTest : public LibraryTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(DiscoveryTest, InitReportsWhatDiscoveryFound) {
  const DiscoveryCase& c = GetParam();
  hid.devices = c.devices;
  EXPECT_EQ(PmApi_Init(nullptr, 0), c.result);
  EXPECT_EQ(LibraryLog(), kEnumerationLines + c.logAfterEnumeration);
  EXPECT_STREQ(PmApi_GetLastError(), c.lastError);
  // init_flag is expected set only when Init returned 1.
  EXPECT_EQ(pmcore::lib.init_flag, c.result == 1);
}

// Without a chosen serial number, zero usable units and two units both fail with -1, told apart
// only by the log line; units without a serial are skipped beside one good unit.
INSTANTIATE_TEST_SUITE_P(
    Units, DiscoveryTest,
    ::testing::Values(
        DiscoveryCase{"None", {}, -1, "No Hardware is found\nExecInit_VQ712 fail\n", "ExecInit_VQ712 fail"},
        DiscoveryCase{"OnlyOtherDevices",
                      {OtherDevice()},
                      -1,
                      "No Hardware is found\nExecInit_VQ712 fail\n",
                      "ExecInit_VQ712 fail"},
        DiscoveryCase{"UnitWithoutSerial",
                      {UnitWithoutSerial()},
                      -1,
                      "No Hardware is found\nExecInit_VQ712 fail\n",
                      "ExecInit_VQ712 fail"},
        DiscoveryCase{"UnitWithEmptySerial",
                      {Unit(L"")},
                      -1,
                      "No Hardware is found\nExecInit_VQ712 fail\n",
                      "ExecInit_VQ712 fail"},
        DiscoveryCase{"TwoUnits",
                      {Unit(L"A"), Unit(L"B", "/dev/hidraw1")},
                      -1,
                      "Hardware is too much\nExecInit_VQ712 fail\n",
                      "ExecInit_VQ712 fail"},
        DiscoveryCase{"OneUnitBesideOthers",
                      {OtherDevice(), UnitWithoutSerial(), Unit(L"SN0000000001")},
                      1,
                      "Init Pmcore ...\nOpen Pmcore OK.\r\nInit Pmcore ok\n",
                      ""}),
    [](const ::testing::TestParamInfo<DiscoveryCase>& info) { return std::string(info.param.name); });

struct ChoiceCase {
  const char* name;
  std::vector<fake::Device> devices;
  std::string wanted;  // lib.unitSerial, as the setting unitSerial gives it at load
  int result;
  const char* opened;  // the path opened; "" for none
  const char* lastError;
  int listed;  // units PmApi_Get_List counts after it
};

class UnitChoiceTest : public LibraryTest, public ::testing::WithParamInterface<ChoiceCase> {};

// A chosen serial number opens that unit whatever else is attached; the others are neither
// opened nor held against it, and Init's result counts them all, as the list does.
TEST_P(UnitChoiceTest, InitOpensTheUnitWithTheChosenSerialNumber) {
  const ChoiceCase& c = GetParam();
  hid.devices = c.devices;
  pmcore::lib.unitSerial = c.wanted;
  EXPECT_EQ(PmApi_Init(nullptr, 0), c.result);
  EXPECT_EQ(PmApi_GetInitResult(), c.result);
  EXPECT_STREQ(PmApi_GetLastError(), c.lastError);
  // hid.opened records each path opened, so one entry means exactly the chosen unit was opened.
  EXPECT_EQ(hid.opened, c.opened[0] == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
  if (c.result > 0) {
    // The stored serial is UTF-16; the wanted bytes are widened one by one, which matches for
    // these ASCII serial numbers.
    EXPECT_EQ(std::u16string(pmcore::lib.cuTable[0].serial), std::u16string(c.wanted.begin(), c.wanted.end()));
  }
  int count = 0;
  PmApi_Get_List(&count);
  // The list counts every attached unit whatever was chosen, e.g. 2 for SecondOfTwo, matching
  // Init's result.
  EXPECT_EQ(count, c.listed);
}

// Twenty units with paths /dev/hidraw0 to /dev/hidraw19, more than the sixteen entries the list
// holds.
std::vector<fake::Device> TwentyUnits() {
  std::vector<fake::Device> units;
  for (int i = 0; i < 20; ++i) {
    units.push_back(Unit((L"UNIT" + std::to_wstring(i)).c_str(), ("/dev/hidraw" + std::to_string(i)).c_str()));
  }
  return units;
}

// PastTheListsSixteen finds UNIT19 at /dev/hidraw19 and Init returns 20. In
// ZeroByteInTheWantedText the wanted text is seven bytes, so "A0001" alone does not match it, and
// the error text shows it only up to the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Serials, UnitChoiceTest,
    ::testing::Values(
        ChoiceCase{"SecondOfTwo", {Unit(L"A0001"), Unit(L"B0002", "/dev/hidraw1")}, "B0002", 2, "/dev/hidraw1", "", 2},
        ChoiceCase{"TheOnlyOne", {Unit(L"A0001")}, "A0001", 1, "/dev/hidraw0", "", 1},
        ChoiceCase{
            "BesideOtherDevices", {OtherDevice(), Unit(L"A0001", "/dev/hidraw3")}, "A0001", 1, "/dev/hidraw3", "", 1},
        ChoiceCase{"PastTheListsSixteen", TwentyUnits(), "UNIT19", 20, "/dev/hidraw19", "", 20},
        // Exact text only: a serial number that begins or ends like the one wanted is another unit.
        ChoiceCase{"OnlyLongerAndShorterOnes",
                   {Unit(L"A00012"), Unit(L"A000", "/dev/hidraw1")},
                   "A0001",
                   -1,
                   "",
                   "ExecInit_VQ712 fail: no unit with serial number A0001",
                   2},
        // A wanted text holding a zero byte is not cut short there (nor read past the serial).
        ChoiceCase{"ZeroByteInTheWantedText",
                   {Unit(L"A0001")},
                   std::string("A0001\0X", 7),
                   -1,
                   "",
                   "ExecInit_VQ712 fail: no unit with serial number A0001",
                   1},
        ChoiceCase{"NoneAttached", {}, "A0001", -1, "", "ExecInit_VQ712 fail: no unit with serial number A0001", 0}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryTest, ChosenUnitThatDoesNotOpenIsNamed) {
  hid.devices = {Unit(L"A0001"), Unit(L"B0002", "/dev/hidraw1")};
  // openFails makes every open fail, so the chosen unit is found but cannot be opened.
  hid.openFails = true;
  pmcore::lib.unitSerial = "B0002";
  EXPECT_EQ(PmApi_Init(nullptr, 0), PMAPI_INIT_DISCOVERY_FAILED);
  EXPECT_STREQ(PmApi_GetLastError(), "ExecInit_VQ712 fail: the unit with serial number B0002 did not open");
  EXPECT_FALSE(pmcore::lib.units_open_flag);
}

// With no serial number chosen, a failed open gives the generic error and the open-failure log
// lines.
TEST_F(LibraryTest, OpenFailureIsReportedAsDiscoveryFailure) {
  hid.devices = {Unit(L"SN0000000001")};
  hid.openFails = true;
  EXPECT_EQ(PmApi_Init(nullptr, 0), -1);
  EXPECT_EQ(LibraryLog(), std::string(kEnumerationLines) +
                              "Init Pmcore ...\nOpen Pmcore Fail.\r\nopen Device fail.\nExecInit_VQ712 fail\n");
  EXPECT_STREQ(PmApi_GetLastError(), "ExecInit_VQ712 fail");
  EXPECT_FALSE(pmcore::lib.units_open_flag);
}

TEST_F(LibraryTest, InitKeepsTheOpenedSerialAsTerminatedText) {
  hid.devices = {Unit(L"ABCDEFGHIJKLMNOP")};
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  // A sixteen-character serial number is kept as its first twelve characters plus a terminator.
  EXPECT_EQ(std::u16string(pmcore::lib.cuTable[0].serial), u"ABCDEFGHIJKL");
  EXPECT_EQ(hid.openHandles, 1);
}

TEST_F(LibraryTest, InitAgainClosesFirst) {
  hid.devices = {Unit(L"SN0000000001")};
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  ClearLibraryLog();
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  // The second Init runs a full close first, its lines ahead of the enumeration lines.
  EXPECT_EQ(LibraryLog(), std::string("Enter PmApi_Close\nClose Pmcore OK\r\nLeave PmApi_Close\n") + kEnumerationLines +
                              "Init Pmcore ...\nOpen Pmcore OK.\r\nInit Pmcore ok\n");
  EXPECT_EQ(hid.openHandles, 1);
  // One hid exit, from that close; the reopened unit leaves exactly one handle open.
  EXPECT_EQ(hid.exitCalls, 1);
}

TEST_F(LibraryTest, CloseTwiceDoesNothingTheSecondTime) {
  hid.devices = {Unit(L"SN0000000001")};
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  PmApi_Close();
  EXPECT_EQ(hid.openHandles, 0);
  EXPECT_FALSE(pmcore::lib.init_flag);
  EXPECT_FALSE(pmcore::lib.units_open_flag);
  ClearLibraryLog();
  PmApi_Close();
  // The second close writes nothing and calls hid exit no more.
  EXPECT_EQ(LibraryLog(), "");
  EXPECT_EQ(hid.exitCalls, 1);
}

struct FactoryTextCase {
  const char* name;
  std::string text;
  // When set, Init gets nullptr instead of text.
  bool null;
  int result;
  const char* error;  // the log line and the last-error text of a refusal
};

class FactoryTextTest : public LibraryTest, public ::testing::WithParamInterface<FactoryTextCase> {};

// A line the unit cannot take whole is refused before anything is opened or sent: no part of it
// is written and the unit's old line is not read in its place.
TEST_P(FactoryTextTest, RecordLineThatAWriteCannotCarryIsRefused) {
  const FactoryTextCase& c = GetParam();
  hid.devices = {Unit(L"SN0000000001")};
  // The factory mode value from the settings makes Init examine the text.
  const int result = PmApi_Init(c.null ? nullptr : c.text.c_str(), GetSettings().factoryWriteModeValue);
  EXPECT_EQ(result, c.result);
  // Only refusals are checked in detail; an accepted line just has to return 1.
  if (result == -3) {
    EXPECT_EQ(LibraryLog(), std::string(c.error) + "\n");
    EXPECT_STREQ(PmApi_GetLastError(), c.error);
    EXPECT_TRUE(hid.opened.empty());
    EXPECT_FALSE(pmcore::lib.init_flag);
  }
}

// Longest is 7 + 17 + 27 = 51 characters and is accepted, while 52 is refused. A null text is
// refused with "Exception".
INSTANTIATE_TEST_SUITE_P(
    Texts, FactoryTextTest,
    ::testing::Values(
        FactoryTextCase{"Null", "", true, -3, "Exception"},
        FactoryTextCase{"Longest", "PM8 T1 " + std::string(17, 'x') + " y 2021/01/01 5 6 z 1.0 2.0", false, 1, ""},
        FactoryTextCase{"OneTooLong", std::string(52, 'x'), false, -3, "Record line too long"},
        FactoryTextCase{"FillsTheRecordBuffer", std::string(127, 'x'), false, -3, "Record line too long"},
        FactoryTextCase{"LongerThanTheRecordBuffer", std::string(128, 'x'), false, -3, "Record line too long"},
        FactoryTextCase{"Huge", std::string(100000, 'x'), false, -3, "Record line too long"}),
    [](const ::testing::TestParamInfo<FactoryTextCase>& info) { return std::string(info.param.name); });

TEST_F(LibraryTest, TextIsIgnoredOutsideTheFactoryMode) {
  hid.devices = {Unit(L"SN0000000001")};
  // Outside the factory mode a null text is accepted, where the Null case above is refused.
  EXPECT_EQ(PmApi_Init(nullptr, 12345), 1);
}

TEST_F(LibraryTest, GetDeviceWalksTheListOnePastItsEnd) {
  // The first character is outside ASCII; only its low byte, 'A', is copied.
  hid.devices = {Unit(L"\u0141BCDEFGHIJKLMNOP")};
  int count = 0;
  PmApi_Get_List(&count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(LibraryLog(), std::string("Enter PmApi_Get_List\n") + kEnumerationLines + "Leave PmApi_Get_List\n");

  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  char* out = buffer;
  ASSERT_TRUE(PmApi_Get_Device(&out));
  // The copy is 13 bytes long, and byte 14 still holds the fill character.
  EXPECT_EQ(std::string(buffer, 14), std::string("ABCDEFGHIJKLM#"));  // 13 bytes, low byte of each unit
  EXPECT_TRUE(PmApi_Get_Device(&out));                                // cursor 1: the entry after the list
  ClearLibraryLog();
  EXPECT_FALSE(PmApi_Get_Device(&out));
  // The third call fails with this log line, and the cursor stays at 2.
  EXPECT_EQ(LibraryLog(), "list_counter > boardNum\n");
  EXPECT_EQ(pmcore::lib.list_counter, 2);
}

TEST_F(LibraryTest, MoreUnitsThanTableSlotsStayInsideTheTable) {
  for (int i = 0; i < 20; ++i) hid.devices.push_back(Unit((L"UNIT" + std::to_wstring(i)).c_str()));
  int count = 0;
  PmApi_Get_List(&count);
  EXPECT_EQ(count, 20);
  // Twenty units are counted, but the list keeps entries 0 to 15 only.
  EXPECT_EQ(std::u16string(pmcore::lib.listSN[15]), u"UNIT15");

  char buffer[13];
  char* out = buffer;
  // Sixteen calls succeed, the last copying UNIT15; a seventeenth fails with the cursor held at
  // 16.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(PmApi_Get_Device(&out)) << i;
  EXPECT_STREQ(buffer, "UNIT15");
  EXPECT_FALSE(PmApi_Get_Device(&out));
  EXPECT_EQ(pmcore::lib.list_counter, 16);

  // Twenty units with no serial number chosen fail Init as two units do.
  EXPECT_EQ(PmApi_Init(nullptr, 0), -1);
  EXPECT_STREQ(PmApi_GetLastError(), "ExecInit_VQ712 fail");
}

TEST_F(LibraryTest, ShorterSerialLeavesNoStaleCharacters) {
  hid.devices = {Unit(L"LONGSERIAL12345")};
  int count = 0;
  PmApi_Get_List(&count);
  hid.devices = {Unit(L"AB")};
  PmApi_Get_List(&count);
  char buffer[13];
  char* out = buffer;
  ASSERT_TRUE(PmApi_Get_Device(&out));
  // Refilling the list with a shorter serial number zeroes the rest of the 13-byte entry.
  EXPECT_EQ(std::string(buffer, 13), std::string("AB") + std::string(11, '\0'));
}

// Units that have gone leave no serial number behind: the cursor's extra entry is empty, and a
// failed discovery clears the opened unit's number.
TEST_F(LibraryTest, GoneUnitsLeaveNoSerialNumberBehind) {
  hid.devices = {Unit(L"FIRST0000001"), Unit(L"SECOND000002")};
  int count = 0;
  PmApi_Get_List(&count);
  ASSERT_EQ(count, 2);
  hid.devices = {Unit(L"THIRD0000003")};
  PmApi_Get_List(&count);
  ASSERT_EQ(count, 1);
  char buffer[13];
  char* out = buffer;
  const char* expected[] = {"THIRD0000003", ""};
  for (const char* serial : expected) {
    std::memset(buffer, '#', sizeof buffer);
    ASSERT_TRUE(PmApi_Get_Device(&out));
    // Each expected entry is its text padded with zeros to 13 bytes; the extra entry after the
    // list is all zeros.
    EXPECT_EQ(std::string(buffer, 13), std::string(serial) + std::string(13 - std::strlen(serial), '\0'));
  }
  EXPECT_FALSE(PmApi_Get_Device(&out));

  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  EXPECT_EQ(std::u16string(pmcore::lib.cuTable[0].serial), u"THIRD0000003");
  hid.devices.clear();
  EXPECT_EQ(PmApi_Init(nullptr, 0), -1);
  // A failed discovery leaves the opened unit's serial number empty.
  EXPECT_EQ(std::u16string(pmcore::lib.cuTable[0].serial), u"");
}

TEST_F(LibraryTest, GetModelBeforeInitGivesEmptyFields) {
  int ports = -1;
  char fields[5][16];
  std::memset(fields, '#', sizeof fields);
  char* p[5] = {fields[0], fields[1], fields[2], fields[3], fields[4]};
  char reservedBuffer[4] = "abc";
  char* reserved = reservedBuffer;
  PmApi_GetModel(&ports, &p[0], &p[1], &p[2], &p[3], &p[4], &reserved);
  EXPECT_EQ(ports, 0);
  for (auto& field : fields) EXPECT_STREQ(field, "");
  // Before Init, ports is 0, all five fields are empty and the reserved pointer is left as it was.
  EXPECT_EQ(reserved, reservedBuffer);
}

TEST_F(LibraryTest, GetModelCopiesAtMostFifteenCharactersOfEachField) {
  pmcore::lib.portCount = 16;
  const char* texts[] = {"NAME", "T0", "D3", "D4", "2020/04/14", "100", "0", "D8", "0.5", "-0.3"};
  for (int f = 0; f < 10; ++f) std::snprintf(pmcore::lib.cuTable[0].info[f], 16, "%s", texts[f]);
  std::memset(pmcore::lib.cuTable[0].info[2], 'x', 16);  // an unterminated slot is cut at 15
  char fields[5][20];
  std::memset(fields, '#', sizeof fields);
  char* p[5] = {fields[0], fields[1], fields[2], fields[3], fields[4]};
  int ports = 0;
  // The five outputs come from info slots 1, 2, 3, 4 and 7, in that order; a null reserved pointer
  // is accepted.
  PmApi_GetModel(&ports, &p[0], &p[1], &p[2], &p[3], &p[4], nullptr);
  EXPECT_EQ(ports, 16);
  EXPECT_STREQ(fields[0], "T0");
  EXPECT_STREQ(fields[1], std::string(15, 'x').c_str());
  // Fifteen characters and a terminator are written, so byte 16 still holds the fill character.
  EXPECT_EQ(fields[1][16], '#');
  EXPECT_STREQ(fields[2], "D4");
  EXPECT_STREQ(fields[3], "2020/04/14");
  EXPECT_STREQ(fields[4], "D8");
}

// Every field of the record, the band offsets among them, as Init read it; a field outside the
// ten is refused rather than read past the table.
TEST_F(LibraryTest, GetRecordFieldGivesEachOfTheTenFields) {
  const char* texts[] = {"NAME", "T0", "D3", "D4", "2020/04/14", "100", "0", "D8", "0.5", "-0.3"};
  for (int f = 0; f < 10; ++f) std::snprintf(pmcore::lib.cuTable[0].info[f], 16, "%s", texts[f]);
  std::memset(pmcore::lib.cuTable[0].info[9], 'x', 16);  // an unterminated slot is cut at 15
  char out[20];
  for (int f = 0; f < 9; ++f) {
    ASSERT_TRUE(PmApi_GetRecordField(0, f, out)) << f;
    EXPECT_STREQ(out, texts[f]);
  }
  std::memset(out, '#', sizeof out);
  ASSERT_TRUE(PmApi_GetRecordField(0, 9, out));
  EXPECT_STREQ(out, std::string(15, 'x').c_str());
  // As in GetModel, an unterminated slot gives 15 characters and a terminator, leaving the next
  // byte untouched.
  EXPECT_EQ(out[16], '#');

  const struct {
    int cuSeq, field;
    char* out;
    const char* error;
  } refused[] = {{0, -1, out, "Invalid argument"},
                 {0, 10, out, "Invalid argument"},
                 {0, 0, nullptr, "Invalid argument"},
                 {16, 0, out, "cuSeq is invalid"}};
  for (const auto& r : refused) {
    // Cleared before each call, so a stale error text cannot make the check pass.
    pmcore::SetLastErrorText("");
    EXPECT_FALSE(PmApi_GetRecordField(r.cuSeq, r.field, r.out)) << r.field;
    EXPECT_STREQ(PmApi_GetLastError(), r.error) << r.cuSeq << " " << r.field;
  }
}

TEST_F(LibraryTest, NullPointersAreRefusedClearly) {
  hid.devices = {Unit(L"SN0000000001")};
  // A null count only sets the error text.
  PmApi_Get_List(nullptr);
  EXPECT_STREQ(PmApi_GetLastError(), "Invalid argument");
  EXPECT_FALSE(PmApi_Get_Device(nullptr));
  char* null = nullptr;
  EXPECT_FALSE(PmApi_Get_Device(&null));
  // Neither a null argument nor a pointer to null moves the cursor.
  EXPECT_EQ(pmcore::lib.list_counter, 0);
  // These calls only have to return without touching the null pointers.
  PmApi_GetModel(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  PmApi_GetModel(nullptr, &null, &null, &null, &null, &null, &null);
  PmApi_GetLastError2(nullptr);
  PmApi_GetLastError2(&null);
}

TEST_F(LibraryTest, AnyModeValueIsAccepted) {
  hid.devices = {Unit(L"SN0000000001")};
  // Every mode outside the factory value, the int extremes included, initialises normally with a
  // null text.
  for (int mode : {INT_MIN, -1, 0, INT_MAX}) {
    EXPECT_EQ(PmApi_Init(nullptr, mode), 1) << mode;
  }
}

}  // namespace
