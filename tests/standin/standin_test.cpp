// The stand-in hidapi in this process, called through hidapi's own header: enumeration, opening,
// the report exchange, answer latency, late answers, scripted answers and the control functions.
// Every test opens its own device handle, so no answer is left over from another test.
#include <gtest/gtest.h>
#include <hidapi.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "standin_control.h"

namespace {

// Every listed unit must report both ids. A vendor or product filter that differs from them gives
// no list at all.
constexpr unsigned short kVendorId = 0xBCCE;
constexpr unsigned short kProductId = 0xB6E0;
// The units of this process: SIM000000001, "SIM A" with its own record, one without serial.
constexpr char kOptions[] = "--units 2 --serial 'SIM A' --record \"LINE ONE\" --unit --no-serial";

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

// A command's 64 bytes: the text, zero-filled.
Bytes Command(const std::string& text) {
  // Text longer than 64 bytes is cut; shorter text leaves zeros, so "set\x24\x09" gives 5 bytes
  // then 59 zeros, the form pmsim_command reports back.
  Bytes bytes(64, 0);
  std::memcpy(bytes.data(), text.data(), std::min<size_t>(text.size(), 64));
  return bytes;
}

// Owns one handle and closes it when the test ends, taking any unread answers with it. Copying is
// deleted so that no handle is closed twice.
class Device {
 public:
  // The default names the first unit, SIM000000001. A failed open leaves a null handle, which
  // tests check through get() where it matters.
  explicit Device(const char* path = "pmsim:0") : dev_(hid_open_path(path)) {}
  ~Device() {
    if (dev_ != nullptr) hid_close(dev_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  hid_device* get() const { return dev_; }

  // Writes a command as the library does: report number 0 and 64 bytes.
  int send(const std::string& text) {
    // Byte 0 is the report number and bytes 1 to 64 carry the text, so a successful write returns
    // 65.
    Bytes report(65, 0);
    std::memcpy(report.data() + 1, text.data(), std::min<size_t>(text.size(), 64));
    return hid_write(dev_, report.data(), report.size());
  }
  // One read into a 65-byte buffer; the answer's text up to its first zero, or "" for none.
  std::string take(int milliseconds, int* result = nullptr) {
    unsigned char buffer[65];
    // strnlen is bounded by n, so the 0xEE fill past the answer never enters the text.
    std::memset(buffer, 0xEE, sizeof buffer);
    const int n = hid_read_timeout(dev_, buffer, sizeof buffer, milliseconds);
    if (result != nullptr) *result = n;
    // 0 (nothing by the deadline) and negative (error) both give "", as does an answer of 64
    // zeros. Callers that must tell these apart pass result.
    if (n <= 0) return "";
    return std::string(reinterpret_cast<char*>(buffer), strnlen(reinterpret_cast<char*>(buffer), n));
  }

 private:
  hid_device* dev_;
};

// A null string becomes "(null)" so that it differs from an empty serial and is never used to
// build a wstring.
std::wstring Wide(const wchar_t* text) { return text != nullptr ? std::wstring(text) : L"(null)"; }

class StandinTest : public ::testing::Test {
 protected:
  // Unit configuration outlives a single test, so the 300 ms delay the latency test sets is reset
  // here for every test.
  void SetUp() override {
    ASSERT_EQ(hid_init(), 0);
    ASSERT_EQ(pmsim_configure(0, "--delay 0"), 0);
  }
};

TEST_F(StandinTest, EnumerationListsTheUnitsInHidapisLayout) {
  // Unit 2 was created with --no-serial, and its serial reads back as an empty string rather than
  // null.
  const std::wstring serials[] = {L"SIM000000001", L"SIM A", L""};
  // 0 acts as a wildcard, so all four combinations must list the same three units in path order.
  for (const auto& [vendor, product] :
       {std::pair<unsigned short, unsigned short>{0, 0}, {kVendorId, kProductId}, {kVendorId, 0}, {0, kProductId}}) {
    hid_device_info* list = hid_enumerate(vendor, product);
    int index = 0;
    for (const hid_device_info* d = list; d != nullptr; d = d->next, ++index) {
      // Stops before serials[index] would be read past its three entries.
      ASSERT_LT(index, 3);
      EXPECT_EQ(std::string(d->path), "pmsim:" + std::to_string(index));
      EXPECT_EQ(d->vendor_id, kVendorId);
      EXPECT_EQ(d->product_id, kProductId);
      EXPECT_EQ(Wide(d->serial_number), serials[index]);
      EXPECT_EQ(d->release_number, 0x0100);
      EXPECT_EQ(Wide(d->manufacturer_string), L"Pmsim");
      EXPECT_EQ(Wide(d->product_string), L"Virtual Controller Unit");
      EXPECT_EQ(d->usage_page, 0xFF00);
      EXPECT_EQ(d->usage, 1);
      EXPECT_EQ(d->interface_number, 0);
      EXPECT_EQ(d->bus_type, HID_API_BUS_USB);
    }
    EXPECT_EQ(index, 3) << vendor << ":" << product;
    hid_free_enumeration(list);
  }
  EXPECT_EQ(hid_enumerate(0x1234, 0), nullptr);
  EXPECT_EQ(hid_enumerate(kVendorId, 0x1234), nullptr);
  EXPECT_EQ(pmsim_unit_count(), 3);
}

struct OpenCase {
  const char* name;
  unsigned short vendor, product;
  const wchar_t* serial;  // hid_open's argument
  const char* path;       // hid_open_path's argument instead, when set
  const wchar_t* opened;  // the serial number of the unit opened; null: none opened
};

std::ostream& operator<<(std::ostream& out, const OpenCase& c) { return out << c.name; }

class OpenTest : public StandinTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenTest, OpensTheUnitNamed) {
  const OpenCase& c = GetParam();
  // A non-null path selects hid_open_path; otherwise hid_open uses the vendor, product and serial.
  hid_device* dev = c.path != nullptr ? hid_open_path(c.path) : hid_open(c.vendor, c.product, c.serial);
  if (c.opened == nullptr) {
    EXPECT_EQ(dev, nullptr);
    // The global error text is read with a null device, since no handle exists.
    EXPECT_NE(Wide(hid_error(nullptr)), L"Success");
    return;
  }
  ASSERT_NE(dev, nullptr);
  // The "#" prefill catches a call that returns 0 without writing a serial.
  wchar_t serial[32] = L"#";
  EXPECT_EQ(hid_get_serial_number_string(dev, serial, 32), 0);
  EXPECT_EQ(Wide(serial), c.opened);
  hid_close(dev);
}

// Paths must be "pmsim:" followed by nothing but the number of an existing unit (0 to 2).
// "pmsim:2" opens the unit without a serial, hence L"".
INSTANTIATE_TEST_SUITE_P(
    Units, OpenTest,
    ::testing::Values(OpenCase{"first_by_ids", kVendorId, kProductId, nullptr, nullptr, L"SIM000000001"},
                      OpenCase{"by_serial", kVendorId, kProductId, L"SIM A", nullptr, L"SIM A"},
                      OpenCase{"unknown_serial", kVendorId, kProductId, L"SIM B", nullptr, nullptr},
                      OpenCase{"other_ids", 0x1234, kProductId, nullptr, nullptr, nullptr},
                      OpenCase{"by_path", 0, 0, nullptr, "pmsim:2", L""},
                      OpenCase{"path_of_no_unit", 0, 0, nullptr, "pmsim:3", nullptr},
                      OpenCase{"path_without_number", 0, 0, nullptr, "pmsim:", nullptr},
                      OpenCase{"path_with_more", 0, 0, nullptr, "pmsim:1x", nullptr},
                      OpenCase{"hidraw_path", 0, 0, nullptr, "/dev/hidraw0", nullptr}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST_F(StandinTest, ExchangeDeliversTheAnswerWithoutReportNumber) {
  Device unit;
  ASSERT_NE(unit.get(), nullptr);
  // Only the difference in the count is checked, so traffic from earlier tests does not matter.
  const long long before = pmsim_command_count(0);
  Bytes report(65, 0);
  std::memcpy(report.data() + 1, "set\x24\x09", 5);
  EXPECT_EQ(hid_write(unit.get(), report.data(), report.size()), 65);
  EXPECT_EQ(Wide(hid_error(unit.get())), L"Success");

  unsigned char answer[65];
  std::memset(answer, 0xEE, sizeof answer);
  EXPECT_EQ(hid_read(unit.get(), answer, sizeof answer), 64);
  EXPECT_EQ(answer[0], 'O');
  EXPECT_EQ(answer[1], 'K');
  EXPECT_EQ(answer[2], 0);
  EXPECT_EQ(answer[64], 0xEE);  // untouched

  // The recorded command is the 64 bytes after the report number, zero-padded.
  EXPECT_EQ(pmsim_command_count(0), before + 1);
  unsigned char received[64];
  ASSERT_EQ(pmsim_command(0, 0, received), 64);
  EXPECT_EQ(Bytes(received, received + 64), Command("set\x24\x09"));
}

// Only report number 0 is dropped. Here all 4 bytes, 0x02 included, become the command, and
// hid_write returns the 4 it was given.
TEST_F(StandinTest, AReportNumberOtherThanZeroTravelsWithTheCommand) {
  Device unit;
  const unsigned char report[] = {0x02, 's', 'e', 't'};
  EXPECT_EQ(hid_write(unit.get(), report, sizeof report), 4);
  unsigned char received[64];
  ASSERT_EQ(pmsim_command(0, 0, received), 64);
  EXPECT_EQ(Bytes(received, received + 64), Command("\x02set"));
  EXPECT_EQ(unit.take(1000), "");  // an unknown command: 64 zero bytes
}

TEST_F(StandinTest, AWriteShorterThanAReportIsRefusedWithAnErrorText) {
  Device unit;
  const long long before = pmsim_command_count(0);
  const unsigned char one[] = {0};
  // A lone report number and a null buffer are both refused. The good write afterwards sets the
  // error text back to "Success".
  EXPECT_EQ(hid_write(unit.get(), one, 1), -1);
  EXPECT_EQ(hid_write(unit.get(), nullptr, 65), -1);
  EXPECT_NE(Wide(hid_error(unit.get())), L"Success");
  EXPECT_EQ(pmsim_command_count(0), before);  // nothing reached the unit
  EXPECT_EQ(unit.send("set\x01"), 65);
  EXPECT_EQ(Wide(hid_error(unit.get())), L"Success");
}

TEST_F(StandinTest, EachReadTakesOneAnswerInOrder) {
  // Unit 1 carries the record "LINE ONE", so "read flash" answers with it; answers come back in
  // the order of their commands.
  Device unit("pmsim:1");
  for (const char* command : {"set\x01", "read flash", "get2442"}) EXPECT_EQ(unit.send(command), 65);
  EXPECT_EQ(unit.take(1000), "OK");
  EXPECT_EQ(unit.take(1000), "LINE ONE");
  EXPECT_EQ(unit.take(1000), "$-23.45 dBm");
  int result = -1;
  // A timeout of 0 on an empty queue returns 0, not -1.
  EXPECT_EQ(unit.take(0, &result), "");
  EXPECT_EQ(result, 0);
}

TEST_F(StandinTest, AnAnswerBecomesReadableOnlyAfterItsLatency) {
  // With 300 ms latency, reads of 0 and 20 ms find nothing and return 0. Timeout -1 waits until
  // the answer is due, so at least 300 ms pass after the write.
  ASSERT_EQ(pmsim_configure(0, "--delay 300"), 0);
  Device unit;
  const Clock::time_point written = Clock::now();
  ASSERT_EQ(unit.send("set\x01"), 65);
  int result = -1;
  EXPECT_EQ(unit.take(0, &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(unit.take(20, &result), "");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(unit.take(-1, &result), "OK");
  EXPECT_EQ(result, 64);
  EXPECT_GE(Clock::now() - written, std::chrono::milliseconds(300));
}

TEST_F(StandinTest, ALateAnswerStaysQueuedForTheNextRead) {
  // The first scripted answer carries its own 300 ms latency. The second command's answer queues
  // behind it, so reads keep command order even when one answer is late.
  ASSERT_EQ(pmsim_script(0, "after 300 text late\ntext next\n"), 0);
  Device unit;
  ASSERT_EQ(unit.send("get2442"), 65);
  int result = -1;
  EXPECT_EQ(unit.take(20, &result), "");  // gives up before the answer is due
  EXPECT_EQ(result, 0);
  ASSERT_EQ(unit.send("get2442"), 65);
  EXPECT_EQ(unit.take(5000), "late");
  EXPECT_EQ(unit.take(5000), "next");
}

TEST_F(StandinTest, AWaitingReadTakesAnAnswerWrittenByAnotherThread) {
  Device unit;
  std::string taken;
  int result = -1;
  // The reader waits up to 10 s; the 20 ms sleep lets it start waiting before the write, and
  // result 64 shows the answer woke it.
  std::thread reader([&] { taken = unit.take(10000, &result); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(unit.send("set\x01"), 65);
  reader.join();
  EXPECT_EQ(result, 64);
  EXPECT_EQ(taken, "OK");
}

TEST_F(StandinTest, NonBlockingReadsReturnAtOnce) {
  Device unit;
  // In non-blocking mode an empty queue gives 0 at once. With delay 0, the answer is there right
  // after the write.
  ASSERT_EQ(hid_set_nonblocking(unit.get(), 1), 0);
  unsigned char answer[65];
  EXPECT_EQ(hid_read(unit.get(), answer, sizeof answer), 0);
  ASSERT_EQ(unit.send("set\x01"), 65);
  EXPECT_EQ(hid_read(unit.get(), answer, sizeof answer), 64);
  EXPECT_EQ(hid_read(unit.get(), answer, sizeof answer), 0);
}

TEST_F(StandinTest, AtMost64AnswersWaitAndNewerOnesAreDropped) {
  Device unit;
  // All 70 writes succeed, but only the first 64 answers are kept; the 65th read finds the queue
  // empty.
  for (int k = 0; k < 70; ++k) ASSERT_EQ(unit.send("set\x01"), 65);
  int result = -1;
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(unit.take(0, &result), "OK") << k;
    EXPECT_EQ(result, 64) << k;
  }
  EXPECT_EQ(unit.take(0, &result), "");
  EXPECT_EQ(result, 0);
}

TEST_F(StandinTest, ShortReadBuffersGetTheFirstBytes) {
  Device unit;
  ASSERT_EQ(unit.send("set\x01"), 65);
  unsigned char answer[4] = {9, 9, 9, 9};
  // With a length of 1 only 'O' is copied and 1 is returned, so answer[1] keeps its 9.
  EXPECT_EQ(hid_read_timeout(unit.get(), answer, 1, 1000), 1);
  EXPECT_EQ(answer[0], 'O');
  EXPECT_EQ(answer[1], 9);
}

TEST_F(StandinTest, StringsAndWhatTheUnitDoesNotHave) {
  Device unit("pmsim:1");
  wchar_t text[64];
  EXPECT_EQ(hid_get_manufacturer_string(unit.get(), text, 64), 0);
  EXPECT_EQ(Wide(text), L"Pmsim");
  EXPECT_EQ(hid_get_product_string(unit.get(), text, 64), 0);
  EXPECT_EQ(Wide(text), L"Virtual Controller Unit");
  EXPECT_EQ(hid_get_serial_number_string(unit.get(), text, 64), 0);
  EXPECT_EQ(Wide(text), L"SIM A");
  EXPECT_EQ(hid_get_product_string(unit.get(), text, 4), 0);  // cut to fit, terminated
  EXPECT_EQ(Wide(text), L"Vir");

  // Indexed strings and feature reports are not supported: each returns -1 and sets an error text.
  EXPECT_EQ(hid_get_indexed_string(unit.get(), 1, text, 64), -1);
  EXPECT_NE(Wide(hid_error(unit.get())), L"Success");
  unsigned char report[65] = {0};
  EXPECT_EQ(hid_send_feature_report(unit.get(), report, sizeof report), -1);
  EXPECT_EQ(hid_get_feature_report(unit.get(), report, sizeof report), -1);
  EXPECT_NE(Wide(hid_error(unit.get())), L"Success");
}

// An empty answer means the read must return 0.
struct ScriptCase {
  const char* name;
  const char* script;
  Bytes answer;  // empty: no answer
};

std::ostream& operator<<(std::ostream& out, const ScriptCase& c) { return out << c.name; }

class ScriptTest : public StandinTest, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(ScriptTest, AScriptedAnswerReplacesTheModelsOne) {
  Device unit;
  // Text answers only: a unit answering as asked takes the second "get" for a repeat.
  ASSERT_EQ(pmsim_configure(0, "--form text"), 0);
  // The script replaces only the next answer. The model answers the command after it again.
  ASSERT_EQ(pmsim_script(0, GetParam().script), 0);
  const long long before = pmsim_command_count(0);
  ASSERT_EQ(unit.send("get2442"), 65);
  EXPECT_EQ(pmsim_command_count(0), before + 1);  // the unit still received the command
  unsigned char answer[65];
  // Timeout 0 suffices because the delay is 0 and no case adds latency above 0.
  const int n = hid_read_timeout(unit.get(), answer, sizeof answer, 0);
  if (GetParam().answer.empty()) {
    EXPECT_EQ(n, 0);
  } else {
    ASSERT_EQ(n, 64);
    EXPECT_EQ(Bytes(answer, answer + 64), GetParam().answer);
  }
  // The script is used up: the model answers again.
  ASSERT_EQ(unit.send("get2442"), 65);
  EXPECT_EQ(unit.take(1000), "$-23.45 dBm");
}

// For answers with embedded zeros: the listed bytes first, then zeros up to 64.
Bytes Filled(std::initializer_list<unsigned char> first) {
  Bytes bytes(64, 0);
  std::copy(first.begin(), first.end(), bytes.begin());
  return bytes;
}

// 64 bytes 0xFF and two more, which are cut off.
const std::string kLongHex = "hex " + std::string(128, 'F') + " 01 02";

INSTANTIATE_TEST_SUITE_P(
    Lines, ScriptTest,
    ::testing::Values(ScriptCase{"text", "text $1.5 dBm", Command("$1.5 dBm")},
                      ScriptCase{"text_with_escapes", "text a\\x01\\0b\\\\\\t", Filled({'a', 1, 0, 'b', '\\', '\t'})},
                      ScriptCase{"text_with_blanks", "text  two  ", Command(" two  ")},
                      ScriptCase{"hex", "hex 4F 4b21", Command("OK!")},
                      ScriptCase{"hex_of_more_than_64_bytes", kLongHex.c_str(), Bytes(64, 0xFF)},
                      ScriptCase{"none", "none", {}}, ScriptCase{"model", "model", Command("$-23.45 dBm")},
                      ScriptCase{"comments_and_blank_lines", "# first\n\n   \r\ntext x\r\n", Command("x")},
                      ScriptCase{"own_latency_of_zero", "after 0 text y", Command("y")}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// One bad line refuses the whole script and nothing of it is queued. Cases cover unknown keywords,
// keyword case ("TEXT"), odd or non-hex digits, unknown escapes, a bad or missing latency or
// answer, and extra words after none or model.
class BadScriptTest : public StandinTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BadScriptTest, IsRefusedWhole) {
  Device unit;
  EXPECT_EQ(pmsim_script(0, GetParam()), -1);
  ASSERT_EQ(unit.send("get2442"), 65);
  EXPECT_EQ(unit.take(1000), "$-23.45 dBm");  // nothing of it was appended
}

INSTANTIATE_TEST_SUITE_P(Lines, BadScriptTest,
                         ::testing::Values("text ok\nbogus", "hex 4F4", "hex 4G", "text \\q", "after x text a",
                                           "after -1 text a", "after 5", "none more", "model more", "text ok\nTEXT x"));

TEST_F(StandinTest, ConfigureChangesAnAttachedUnit) {
  Device unit("pmsim:2");
  // The change reaches the already open handle. A power of -7 reads "$-7.00 dBm", the answer to
  // "set" becomes "NO", and the serial changes.
  ASSERT_EQ(pmsim_configure(2, "--power -7 --serial 'NEW ONE' --set-answer NO"), 0);
  ASSERT_EQ(unit.send("get2442"), 65);
  EXPECT_EQ(unit.take(1000), "$-7.00 dBm");
  ASSERT_EQ(unit.send("set\x01"), 65);
  EXPECT_EQ(unit.take(1000), "NO");
  wchar_t serial[32];
  EXPECT_EQ(hid_get_serial_number_string(unit.get(), serial, 32), 0);
  EXPECT_EQ(Wide(serial), L"NEW ONE");
  // Puts unit 2 back to its usual answers for later tests.
  ASSERT_EQ(pmsim_configure(2, "--no-serial --power -23.45 --set-answer OK"), 0);

  // Refused: --units, a missing value, an unclosed quote, and indexes outside 0 to 2.
  EXPECT_EQ(pmsim_configure(2, "--units 2"), -1);
  EXPECT_EQ(pmsim_configure(2, "--delay"), -1);
  EXPECT_EQ(pmsim_configure(2, "--power 'unclosed"), -1);
  EXPECT_EQ(pmsim_configure(3, "--delay 1"), -1);
  EXPECT_EQ(pmsim_configure(-1, "--delay 1"), -1);
}

TEST_F(StandinTest, TheLastSixteenCommandsAreKept) {
  Device unit("pmsim:1");
  // Sends get2400 to get2419. Age 0 is the newest (get2419) and age 15 is get2404.
  for (int k = 0; k < 20; ++k) ASSERT_EQ(unit.send("get" + std::to_string(2400 + k)), 65);
  unsigned char received[64];
  for (int age = 0; age < 16; ++age) {
    ASSERT_EQ(pmsim_command(1, age, received), 64);
    EXPECT_EQ(Bytes(received, received + 64), Command("get" + std::to_string(2419 - age))) << age;
  }
  // Age 16, a negative age and a missing unit all give -1.
  EXPECT_EQ(pmsim_command(1, 16, received), -1);
  EXPECT_EQ(pmsim_command(1, -1, received), -1);
  EXPECT_EQ(pmsim_command(5, 0, received), -1);
  EXPECT_EQ(pmsim_command_count(5), -1);
}

TEST_F(StandinTest, UnitsStayAttachedAcrossExit) {
  Device unit;
  // hid_exit leaves the units and the open handle working, and a new hid_init finds all three
  // units again.
  EXPECT_EQ(hid_exit(), 0);
  ASSERT_EQ(unit.send("set\x01"), 65);
  EXPECT_EQ(unit.take(1000), "OK");
  EXPECT_EQ(hid_init(), 0);
  EXPECT_EQ(pmsim_unit_count(), 3);
}

}  // namespace

int main(int argc, char** argv) {
  // Before the first call: the units are created from the environment then.
  setenv("PMSIM_OPTIONS", kOptions, 1);
  // The run then does not take a script from the caller's environment.
  unsetenv("PMSIM_SCRIPT");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
