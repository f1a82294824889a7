/*
 * Checks the library's hid_* entry points over the fixture's fake::Hid. It covers how a blocking
 * read polls the backend and when it gives up, what null arguments and failing opens return, and
 * how hid_open copies a serial number. It also covers the real hidapi-hidraw on a node that is no
 * HID device, the diagnostic serial text and the diagnostic enumeration lines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "fake_hidapi.h"
#include "library_fixture.h"
#include "settings.h"

namespace {

std::vector<unsigned char> Report(const char* text) {
  std::vector<unsigned char> bytes(64, 0);
  std::memcpy(bytes.data(), text, std::strlen(text));
  return bytes;
}

class HidTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    fake::Device unit;
    // With no unit model and no answerGet, writes are only recorded and nothing is queued.
    unit.unit = nullptr;  // the test queues the answers itself
    hid.devices = {unit};
    device = hid_open_path("/dev/hidraw0");
    ASSERT_NE(device, nullptr);
  }
  void TearDown() override {
    hid_close(device);
    EXPECT_EQ(hid.openHandles, 0);
    LibraryTest::TearDown();
  }
  hid_device* device = nullptr;
};

// Each poll returns 0 because the fixture's Hid uses the default source, whose NothingWaiting
// gives 0.
TEST_F(HidTest, BlockingReadWaitsOnTheDeviceForAtMostASecond) {
  unsigned char buffer[65];
  EXPECT_EQ(hid_read(device, buffer, sizeof buffer), -1);
  // The stand-in returns at once: the read stops after its 1000 waits, none longer than a second.
  EXPECT_EQ(hid.readCalls, 1000);
  EXPECT_EQ(hid.readTimeouts.front(), 1000);
  for (int timeout : hid.readTimeouts) {
    ASSERT_GT(timeout, 0);
    ASSERT_LE(timeout, 1000);
  }
}

// There are 250 empty polls, then the answer arrives on the 251st call, well inside the 1000-poll
// bound. The 64 is the answer's size, not the 65-byte buffer's.
TEST_F(HidTest, BlockingReadTakesAnAnswerAsSoonAsItArrives) {
  hid.answers.push_back({Report("OK"), 250});
  unsigned char buffer[65];
  std::memset(buffer, 0xEE, sizeof buffer);
  EXPECT_EQ(hid_read(device, buffer, sizeof buffer), 64);
  EXPECT_EQ(hid.readCalls, 251);
  EXPECT_EQ(buffer[0], 'O');  // no byte stripped: hidapi already removed the report number
  EXPECT_EQ(buffer[1], 'K');
  EXPECT_EQ(buffer[64], 0xEE);  // beyond the 64 delivered bytes nothing is written
}

// The first read spends its 1000 polls and leaves the answer queued with 500 empty polls to go,
// and the second read takes it on its 501st poll. The zeroed buffer and the zero-padded report
// make the text end after its fourth byte.
TEST_F(HidTest, AnswerArrivingAfterGiveUpGoesToTheNextRead) {
  hid.answers.push_back({Report("late"), 1500});
  unsigned char buffer[65] = {};
  EXPECT_EQ(hid_read(device, buffer, sizeof buffer), -1);
  EXPECT_EQ(hid_read(device, buffer, sizeof buffer), 64);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "late");
}

// The first read fails on the backend's -1, and the second fails only by running out of polls.
TEST_F(HidTest, ReadThatGivesUpKeepsTheEarlierFailureText) {
  unsigned char buffer[65];
  hid.readFails = true;
  ASSERT_EQ(hid_read(device, buffer, sizeof buffer), -1);
  hid.readFails = false;
  ASSERT_EQ(hid_read(device, buffer, sizeof buffer), -1);  // gave up: records nothing
  EXPECT_STREQ(hid_error(device), L"fake error");
}

// Non-blocking mode polls once with a 0 ms timeout, and an empty queue gives 0, not -1.
TEST_F(HidTest, NonBlockingReadReturnsAtOnce) {
  ASSERT_EQ(hid_set_nonblocking(device, 1), 0);
  unsigned char buffer[65];
  EXPECT_EQ(hid_read(device, buffer, sizeof buffer), 0);
  EXPECT_EQ(hid.readCalls, 1);
  EXPECT_EQ(hid.readTimeouts.front(), 0);
}

// A backend failure ends the read at the first poll instead of polling on.
TEST_F(HidTest, ReadThatCannotStartFails) {
  hid.readFails = true;
  unsigned char buffer[65];
  EXPECT_EQ(hid_read(device, buffer, sizeof buffer), -1);
  EXPECT_EQ(hid.readCalls, 1);
}

// None of these may reach the fake: no poll, no recorded write. hid_close(nullptr) must leave
// openHandles as it is, or TearDown's check after closing the real handle would fail.
TEST_F(HidTest, NullArgumentsFailWithoutReachingHidapi) {
  unsigned char buffer[65] = {};
  wchar_t text[8];
  EXPECT_EQ(hid_read(nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(hid_read_timeout(device, nullptr, 65, -1), -1);
  EXPECT_EQ(hid_write(nullptr, buffer, sizeof buffer), -1);
  EXPECT_EQ(hid_write(device, nullptr, 65), -1);
  EXPECT_EQ(hid_set_nonblocking(nullptr, 1), -1);
  EXPECT_EQ(hid_get_serial_number_string(nullptr, text, 8), -1);
  EXPECT_EQ(hid_get_serial_number_string(device, nullptr, 8), -1);
  EXPECT_EQ(hid_open_path(nullptr), nullptr);
  hid_close(nullptr);
  EXPECT_EQ(hid.readCalls, 0);
  EXPECT_TRUE(hid.writes.empty());
}

struct OpenCase {
  const char* name;
  std::optional<std::wstring> serial;
  std::wstring copied;  // the 12 characters hid_open leaves in the buffer
};

class HidOpenTest : public LibraryTest, public ::testing::WithParamInterface<OpenCase> {};

// other differs in vendor and is passed over. unit and second both match, and only the first, at
// /dev/hidraw1, is opened. The 14-slot buffer filled with '#' shows that exactly 12 characters are
// written.
TEST_P(HidOpenTest, CopiesTwelveCharactersOfTheFirstMatchingSerial) {
  fake::Device other;
  other.vendorId = 0x1234;
  other.serial = L"OTHER0000000";
  other.path = "/dev/hidraw9";
  fake::Device unit;
  unit.serial = GetParam().serial;
  unit.path = "/dev/hidraw1";
  fake::Device second;
  second.serial = L"SECOND000000";
  second.path = "/dev/hidraw2";
  hid.devices = {other, unit, second};

  wchar_t buffer[14];
  std::wmemset(buffer, L'#', 14);
  hid_device* device = hid_open(PMCORE_VENDOR_ID, PMCORE_PRODUCT_ID, buffer);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(hid.opened, std::vector<std::string>{"/dev/hidraw1"});
  EXPECT_EQ(std::wstring(buffer, 12), GetParam().copied);
  EXPECT_EQ(buffer[12], L'#');  // no terminator added
  hid_close(device);
}

// A serial shorter than 12 characters is padded with zero characters, and an absent one gives
// twelve zeros.
INSTANTIATE_TEST_SUITE_P(Serials, HidOpenTest,
                         ::testing::Values(OpenCase{"Fifteen", L"ABCDEFGHIJKLMNO", L"ABCDEFGHIJKL"},
                                           OpenCase{"Twelve", L"ABCDEFGHIJKL", L"ABCDEFGHIJKL"},
                                           OpenCase{"Short", L"ABC", std::wstring(L"ABC") + std::wstring(9, L'\0')},
                                           OpenCase{"Empty", L"", std::wstring(12, L'\0')},
                                           OpenCase{"Absent", std::nullopt, std::wstring(12, L'\0')}),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

// With no matching device hid_open returns null before writing anything into the buffer.
TEST_F(LibraryTest, OpenWithoutMatchingDeviceLeavesTheBufferAlone) {
  fake::Device other;
  other.productId = 0x0001;
  hid.devices = {other};
  wchar_t buffer[12];
  std::wmemset(buffer, L'#', 12);
  EXPECT_EQ(hid_open(PMCORE_VENDOR_ID, PMCORE_PRODUCT_ID, buffer), nullptr);
  EXPECT_EQ(buffer[0], L'#');
}

// The device matches, but OpenPath refuses it, so hid_open returns null.
TEST_F(LibraryTest, OpenFailureGivesNull) {
  hid.devices = {fake::Device{}};
  hid.openFails = true;
  wchar_t buffer[12];
  EXPECT_EQ(hid_open(PMCORE_VENDOR_ID, PMCORE_PRODUCT_ID, buffer), nullptr);
}

#ifdef __linux__
// The library's own hidapi-hidraw given a node that opens but answers no HID request, as a unit's
// node does for a moment while it is being created: the open fails, and nothing it allocated is
// left for the leak checker of a sanitized build to report when the program ends (hidapi 0.13.1
// lost its failure text there, in memory it had just freed).
TEST(HidapiOpen, NodeThatIsNoHidDeviceFailsWithoutALeak) {
  pmcore::hid::UseBackend(nullptr);  // the configured hidapi, not a stand-in
  if (pmcore::hid::Bound() == nullptr) GTEST_SKIP() << "hidapi-hidraw cannot be loaded";
  EXPECT_EQ(hid_open_path("/dev/null"), nullptr);
  // hid_exit is called while the loaded hidapi is still bound, before Unbind.
  hid_exit();
  pmcore::hid::Unbind();
}
#endif

// The 13-byte text takes at most 12 characters and a terminator. The '#' fill shows the terminator
// is always written, and a null serial gives an empty string. L"\x0141\x0042" becomes "AB", with
// 0x0141 keeping 0x41.
TEST(DiagnosticSerialText, KeepsLowBytesOfTwelveCharactersAndStopsAtTheEnd) {
  struct {
    const wchar_t* serial;
    const char* shown;
  } const cases[] = {
      {L"ABCDEFGHIJKLMNO", "ABCDEFGHIJKL"}, {L"AB", "AB"}, {L"", ""}, {nullptr, ""},
      {L"\x0141\x0042", "\x41\x42"},  // a character above 0xFF keeps its low byte
  };
  for (const auto& c : cases) {
    char text[13];
    std::memset(text, '#', sizeof text);
    pmcore::hid::DiagnosticSerialText(c.serial, text);
    EXPECT_STREQ(text, c.shown);
  }
}

// Enumerating with zero ids lists both devices. With the settings' diagnostic value, each device
// writes one line of "VQ7xx: " and its serial text, which is empty for the mouse and cut to 12
// characters for the unit. With 0, nothing is written.
TEST_F(LibraryTest, DiagnosticEnumerationShowsOneBoxPerDevice) {
  fake::Device mouse;
  mouse.vendorId = 0x046D;
  mouse.productId = 0xC077;
  mouse.serial = std::nullopt;
  fake::Device unit;
  unit.serial = L"ABCDEFGHIJKLMNO";
  hid.devices = {mouse, unit};

  ::testing::internal::CaptureStderr();
  hid_free_enumeration(hid_enumerate(0, 0, pmcore::GetSettings().diagnosticModeValue));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "VQ7xx: \nVQ7xx: ABCDEFGHIJKL\n");

  ::testing::internal::CaptureStderr();
  hid_free_enumeration(hid_enumerate(0, 0, 0));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
