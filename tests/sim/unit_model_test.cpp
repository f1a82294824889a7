/*
 * Checks UnitModel, a simulated unit that takes a command buffer and gives back an optional
 * 64-byte Report, or nothing at all when it is configured silent. Table-driven suites build
 * commands with small helpers, pass them through answer(), and compare each result either whole or
 * reduced to a short string by shown(). Other tests read the unit's state back through its
 * accessors: stored flash line, last set code, port, recorded commands and configuration. The
 * reading tests cover how UnitConfig picks the form of a "get" answer and where its power comes
 * from: a fixed value, a cycling list, per-frequency offsets, per-port values or seeded noise.
 */
#include "unit_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using sim::Report;
using sim::UnitConfig;
using sim::UnitModel;
using Bytes = std::vector<uint8_t>;

// Copies every character verbatim, embedded NULs included when the string was built with an
// explicit length, so std::string("set\0\0\0", 6) gives six bytes.
Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Builds the answer a unit gives for plain text: the text's bytes with zeros after them, cut off
// at the Report's size, so report("OK") is 'O', 'K' and then zeros.
Report report(const std::string& text) {
  Report result{};
  for (size_t i = 0; i < text.size() && i < result.size(); ++i) result[i] = static_cast<uint8_t>(text[i]);
  return result;
}

// Gives an answer whose bytes are all one value, as an erased flash reads back with 0xFF.
Report filled(uint8_t value) {
  Report result;
  result.fill(value);
  return result;
}

// Starts from a default UnitConfig and applies one capture-less lambda, which converts to the
// function pointer, so each case states only what differs from the defaults.
UnitConfig with(void (*change)(UnitConfig&)) {
  UnitConfig config;
  change(config);
  return config;
}

// Exactly fills a Report, so no terminating zero follows the text.
const std::string kLine64(64, 'L');

// An expected std::nullopt means the unit gives no answer at all, which is different from an
// answer of 64 zero bytes (Report{}).
struct AnswerCase {
  const char* name;
  UnitConfig config;
  Bytes command;
  std::optional<Report> expected;
};

// Lets gtest print a failing case by its name instead of dumping its fields.
std::ostream& operator<<(std::ostream& out, const AnswerCase& c) { return out << c.name; }

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, AnswersAsTheUnitDoes) {
  UnitModel unit(GetParam().config);
  const Bytes& command = GetParam().command;
  // The unit takes a pointer and a length rather than the vector, so the tests can also pass
  // nullptr with length 0.
  EXPECT_EQ(unit.answer(command.data(), command.size()), GetParam().expected);
}

// The name lambda makes each case's name the test's suffix, so names must be unique identifiers.
// The cases show several rules. "set" answers "OK" whatever its code bytes are. An empty setAnswer
// gives 64 zeros. "read flash" must match whole, so "read flashes" gets zeros. An unacknowledged
// write echoes only "write flash:". "get" prints powerDbm with two decimals, so -0.5049 gives
// "$-0.50 dBm". A "get" with no digits or with a letter gets zeros.
INSTANTIATE_TEST_SUITE_P(
    Commands, AnswerTest,
    ::testing::Values(
        AnswerCase{"set", {}, bytes(std::string("set\x24\x09\0", 6)), report("OK")},
        AnswerCase{"set_code_zero", {}, bytes(std::string("set\0\0\0", 6)), report("OK")},
        AnswerCase{"set_own_answer", with([](UnitConfig& c) { c.setAnswer = "ok"; }),
                   bytes(std::string("set\x01\x00", 5)), report("ok")},
        AnswerCase{"set_empty_answer", with([](UnitConfig& c) { c.setAnswer = ""; }),
                   bytes(std::string("set\x01\x00", 5)), Report{}},
        AnswerCase{"read_flash",
                   {},
                   bytes(std::string("read flash\0", 11)),
                   report("VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3")},
        AnswerCase{"read_flash_erased", with([](UnitConfig& c) { c.record.reset(); }), bytes("read flash"),
                   filled(0xFF)},
        AnswerCase{"read_flash_64_characters", with([](UnitConfig& c) { c.record = std::string(64, 'L'); }),
                   bytes("read flash"), report(kLine64)},
        AnswerCase{"read_flash_with_more_text", {}, bytes("read flashes"), Report{}},
        AnswerCase{"write_flash", {}, bytes("write flash:NEW LINE"), report("write flash:OK")},
        AnswerCase{"write_flash_unacknowledged", with([](UnitConfig& c) { c.acknowledgeWrite = false; }),
                   bytes("write flash:NEW LINE"), report("write flash:")},
        AnswerCase{"get_text_reading", {}, bytes("get2450"), report("$-23.45 dBm")},
        AnswerCase{"get_three_digits", with([](UnitConfig& c) { c.powerDbm = 12; }), bytes("get433"),
                   report("$12.00 dBm")},
        AnswerCase{"get_rounds_to_two_decimals", with([](UnitConfig& c) { c.powerDbm = -0.5049; }), bytes("get5800"),
                   report("$-0.50 dBm")},
        AnswerCase{"get_without_digits", {}, bytes("get"), Report{}},
        AnswerCase{"get_with_a_letter", {}, bytes("get24x0"), Report{}},
        AnswerCase{"unknown_command", {}, bytes("hello"), Report{}},
        AnswerCase{"empty_report", {}, Bytes(64, 0), Report{}},
        AnswerCase{"silent_set", with([](UnitConfig& c) { c.silent = true; }), bytes("set\x01"), std::nullopt},
        AnswerCase{"silent_read_flash", with([](UnitConfig& c) { c.silent = true; }), bytes("read flash"),
                   std::nullopt},
        AnswerCase{"silent_get", with([](UnitConfig& c) { c.silent = true; }), bytes("get2450"), std::nullopt}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// The stored line is the text after "write flash:" up to the first NUL or the end of the command.
// With "AB\0CD", only "AB" is kept.
TEST(UnitModelTest, WriteFlashKeepsTheLineUpToItsEnd) {
  struct Case {
    Bytes command;
    std::string stored;
  };
  // 12 prefix characters plus 52 make 64, a whole report.
  const std::string line52(52, 'x');
  const std::vector<Case> cases = {
      {bytes("write flash:NEW LINE"), "NEW LINE"},
      {bytes("write flash:" + line52), line52},  // fills the report: no NUL behind it
      {bytes(std::string("write flash:AB\0CD", 17)), "AB"},
      {bytes("write flash:"), ""},
  };
  for (const Case& c : cases) {
    // A fresh unit for each case, so one case's write cannot show through in the next.
    UnitModel unit;
    unit.answer(c.command.data(), c.command.size());
    EXPECT_EQ(unit.flash(), c.stored);
    EXPECT_EQ(unit.config().record, c.stored);
    // 10 is the length of "read flash" without a NUL. The temporary vector lives until the end of
    // the full expression, so its data() stays valid during the call.
    EXPECT_EQ(unit.answer(bytes("read flash").data(), 10), report(c.stored)) << c.stored;
  }
}

// When acknowledgeWrite is off, the write is only echoed and the flash keeps the configured
// record.
TEST(UnitModelTest, UnacknowledgedWriteLeavesTheFlash) {
  UnitConfig config;
  config.acknowledgeWrite = false;
  UnitModel unit(config);
  const Bytes write = bytes("write flash:NEW LINE");
  unit.answer(write.data(), write.size());
  EXPECT_EQ(unit.flash(), config.record);
}

// Resetting the record makes flash() empty, and the unit reads it back as all 0xFF; a write still
// fills it.
TEST(UnitModelTest, WriteFlashFillsErasedFlash) {
  UnitConfig config;
  config.record.reset();
  UnitModel unit(config);
  EXPECT_EQ(unit.flash(), std::nullopt);
  const Bytes write = bytes("write flash:FRESH");
  unit.answer(write.data(), write.size());
  EXPECT_EQ(unit.answer(bytes("read flash").data(), 10), report("FRESH"));
}

// The code is bytes 3 and 4 read low byte first, so 0x0924 is sent as 0x24, 0x09. The loop
// includes the extremes 0x0000 and 0xFFFF.
TEST(UnitModelTest, SetRecordsTheSwitchPosition) {
  UnitModel unit;
  EXPECT_EQ(unit.lastSetCode(), std::nullopt);
  for (const uint16_t code : {0x0924, 0x0000, 0xFFFF, 0x0100}) {
    const Bytes set = {'s', 'e', 't', static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8), 0};
    unit.answer(set.data(), set.size());
    EXPECT_EQ(unit.lastSetCode(), code);
  }
}

// A silent unit still records what it receives (both commands are counted), but neither the write
// nor the set changes its state.
TEST(UnitModelTest, SilentUnitIgnoresWhatItReceives) {
  UnitConfig config;
  config.silent = true;
  UnitModel unit(config);
  const Bytes write = bytes("write flash:NEW LINE");
  const Bytes set = bytes(std::string("set\x05\x00", 5));
  unit.answer(write.data(), write.size());
  unit.answer(set.data(), set.size());
  EXPECT_EQ(unit.flash(), config.record);
  EXPECT_EQ(unit.lastSetCode(), std::nullopt);
  EXPECT_EQ(unit.commands().size(), 2u);
}

// Every command is kept as exactly 64 bytes: a short one is padded with zeros, a 70-byte one keeps
// its first 64, and nullptr with length 0 becomes 64 zeros.
TEST(UnitModelTest, RecordsEveryReportAs64Bytes) {
  UnitModel unit;
  const Bytes shortCommand = bytes("read flash");
  Bytes longCommand(70, 'z');
  unit.answer(shortCommand.data(), shortCommand.size());
  unit.answer(longCommand.data(), longCommand.size());
  unit.answer(nullptr, 0);

  Bytes paddedShort = shortCommand;
  paddedShort.resize(64, 0);
  const std::vector<Bytes> expected = {paddedShort, Bytes(64, 'z'), Bytes(64, 0)};
  EXPECT_EQ(unit.commands(), expected);

  unit.clearCommands();
  EXPECT_TRUE(unit.commands().empty());
}

// A unit left reading for days keeps only its latest commands, so its memory stays flat.
TEST(UnitModelTest, KeepsOnlyTheLatestCommands) {
  UnitModel unit;
  const Bytes readFlash = bytes("read flash");
  const Bytes get = bytes("get2442");
  unit.answer(readFlash.data(), readFlash.size());
  // 1 + 3 × kRecordedCommands commands go in, so the first "read flash" must have been dropped for
  // the count to stay at kRecordedCommands.
  for (size_t k = 0; k < 3 * sim::kRecordedCommands; ++k) unit.answer(get.data(), get.size());
  const std::vector<Bytes> commands = unit.commands();
  ASSERT_EQ(commands.size(), sim::kRecordedCommands);
  Bytes paddedGet = get;
  paddedGet.resize(64, 0);
  EXPECT_EQ(commands.front(), paddedGet);  // the first command has gone
  EXPECT_EQ(commands.back(), paddedGet);
}

// setConfig applies from the very next answer. That covers the power, the record (which also
// replaces flash()) and switching silence on and back off.
TEST(UnitModelTest, NewConfigurationTakesEffectAtOnce) {
  UnitModel unit;
  const Bytes get = bytes("get2450");
  const Bytes readFlash = bytes("read flash");

  UnitConfig config = unit.config();
  config.powerDbm = 7.25;
  config.record = "OTHER LINE";
  unit.setConfig(config);
  EXPECT_EQ(unit.answer(get.data(), get.size()), report("$7.25 dBm"));
  EXPECT_EQ(unit.answer(readFlash.data(), readFlash.size()), report("OTHER LINE"));
  EXPECT_EQ(unit.flash(), "OTHER LINE");

  config.silent = true;
  unit.setConfig(config);
  EXPECT_EQ(unit.answer(get.data(), get.size()), std::nullopt);
  config.silent = false;
  unit.setConfig(config);
  EXPECT_EQ(unit.answer(get.data(), get.size()), report("$7.25 dBm"));
}

// ---- Readings ("get" + frequency digits) ----

Bytes set(uint16_t code) {
  // Six bytes: "set", then the code low byte first, then a zero. For example, 0x924 becomes
  // 's','e','t',0x24,0x09,0.
  return {'s', 'e', 't', static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8), 0};
}

// With the default configuration, this answers "$-23.45 dBm".
const Bytes kGet = bytes("get2450");
// 19 mixed characters plus 41 '0's make 60 characters, exactly one trace's samples.
const std::string kSamples = "0123456789ABCabc#@ " + std::string(41, '0');

// One answer in short: "" for 64 zero bytes, "[" + the 60 samples + byte 63 for a
// trace answer (the unused bytes 1 and 2 left out), otherwise the text up to its end.
std::string shown(const std::optional<Report>& answer) {
  if (!answer) return "(no answer)";
  // This check must come before the '[' test: an all-zero answer means "no reading" and is shown
  // as "".
  if (*answer == Report{}) return "";
  // Byte 0 plus bytes 3 to 63 make 62 characters: '[', the 60 samples in bytes 3 to 62, and the
  // closing byte 63.
  if ((*answer)[0] == '[') return "[" + std::string(answer->begin() + 3, answer->end());
  // Without a zero byte, all 64 bytes are kept.
  return std::string(answer->begin(), std::find(answer->begin(), answer->end(), uint8_t{0}));
}

// Builds the same 62-character form that shown() gives for a trace; the char overload repeats one
// level 60 times.
std::string trace(const std::string& samples, char closing = ']') { return "[" + samples + closing; }
std::string trace(char level, char closing = ']') { return trace(std::string(60, level), closing); }

// What a library decodes from one sample character.
int decoded(char c) {
  // Digits give 0 to 9, 'A' to 'Z' give -1 to -26, and 'a' to 'z' give -27 to -52. For example,
  // 'W' decodes to -23, which is -23.45 rounded.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return -(c - 'A') - 1;
  if (c >= 'a' && c <= 'z') return -(c - 'a') - 27;
  if (c == '#') return 5;
  if (c == '@') return -50;
  return -100;
}

std::vector<std::string> answers(UnitModel& unit, const std::vector<Bytes>& commands) {
  std::vector<std::string> result;
  // All commands go to the same unit in order, so counters and form state carry from one command
  // to the next.
  for (const Bytes& command : commands) result.push_back(shown(unit.answer(command.data(), command.size())));
  return result;
}

// Power -(port + 1) on every port, -40 elsewhere: a reading tells the port.
std::map<int, double> powerOnEveryPort() {
  std::map<int, double> power;
  // Ports 0 to 16 map to -1 through -17; a unit with no selected port answers powerDbm instead.
  for (int port = 0; port <= 16; ++port) power[port] = -(port + 1);
  return power;
}

struct ReadingCase {
  const char* name;
  UnitConfig config;
  std::vector<Bytes> commands;
  std::vector<std::string> expected;  // shown() of each answer
};

std::ostream& operator<<(std::ostream& out, const ReadingCase& c) { return out << c.name; }

class ReadingTest : public ::testing::TestWithParam<ReadingCase> {};

TEST_P(ReadingTest, AnswersEachGetAsConfigured) {
  UnitModel unit(GetParam().config);
  EXPECT_EQ(answers(unit, GetParam().commands), GetParam().expected);
}

// The "answer after" cases show that a run of digit "get"s is reset by any other command,
// including "hello" and a bare "get". After answerAfterGets = 1 and a reset, the first "get" again
// answers zeros.
INSTANTIATE_TEST_SUITE_P(
    Readings, ReadingTest,
    ::testing::Values(
        // Text form
        ReadingCase{"raw_text_without_space",
                    with([](UnitConfig& c) { c.textReading = "$-23.45dBm"; }),
                    {kGet, kGet},
                    {"$-23.45dBm", "$-23.45dBm"}},
        ReadingCase{
            "raw_text_not_a_number", with([](UnitConfig& c) { c.textReading = "$abc dBm"; }), {kGet}, {"$abc dBm"}},
        ReadingCase{"raw_text_without_dollar",
                    with([](UnitConfig& c) { c.textReading = "-23.45 dBm"; }),
                    {kGet},
                    {"-23.45 dBm"}},
        ReadingCase{"raw_text_ignores_the_power",
                    with([](UnitConfig& c) {
                      // textReading is sent as configured, unparsed, and neither the power list
                      // nor the noise changes it.
                      c.textReading = "$12 dBm";
                      c.powerList = {1, 2};
                      c.noiseDb = 3;
                    }),
                    {kGet, kGet},
                    {"$12 dBm", "$12 dBm"}},
        // Trace form
        ReadingCase{"trace_of_the_power",
                    with([](UnitConfig& c) { c.readingForm = sim::ReadingForm::kTrace; }),
                    {kGet, bytes("get433")},
                    {trace('W'), trace('W')}},
        ReadingCase{"trace_configured_samples",
                    with([](UnitConfig& c) {
                      // At the default -23.45 dBm, every sample is 'W', and the same trace answers
                      // any frequency digits.
                      c.readingForm = sim::ReadingForm::kTrace;
                      c.traceSamples = kSamples;
                    }),
                    {kGet},
                    {trace(kSamples)}},
        ReadingCase{"trace_short_configured_samples",
                    with([](UnitConfig& c) {
                      // Samples shorter than 60 are padded with zero bytes, so "9Z" gives 58 NULs
                      // after it.
                      c.readingForm = sim::ReadingForm::kTrace;
                      c.traceSamples = "9Z";
                    }),
                    {kGet},
                    {trace("9Z" + std::string(58, '\0'))}},
        ReadingCase{"open_trace_of_the_power",
                    with([](UnitConfig& c) {
                      // In the two open cases here, byte 63 repeats the last sample instead of
                      // ']': 'C' for -3 dBm, and '0' at the end of kSamples.
                      c.readingForm = sim::ReadingForm::kTrace;
                      c.closeTrace = false;
                      c.powerDbm = -3;
                    }),
                    {kGet},
                    {trace('C', 'C')}},
        ReadingCase{"open_trace_configured_samples",
                    with([](UnitConfig& c) {
                      c.readingForm = sim::ReadingForm::kTrace;
                      c.closeTrace = false;
                      c.traceSamples = kSamples;
                    }),
                    {kGet},
                    {trace(kSamples, '0')}},
        // Alternate form: one form per answered "get", text first
        ReadingCase{"alternate",
                    with([](UnitConfig& c) { c.readingForm = sim::ReadingForm::kAlternate; }),
                    {kGet, kGet, kGet, kGet},
                    {"$-23.45 dBm", trace('W'), "$-23.45 dBm", trace('W')}},
        ReadingCase{"alternate_through_other_commands",
                    with([](UnitConfig& c) { c.readingForm = sim::ReadingForm::kAlternate; }),
                    {kGet, set(0x924), bytes("read flash"), kGet, kGet},
                    {"$-23.45 dBm", "OK", "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3", trace('W'), "$-23.45 dBm"}},
        // Answers only after N "get" in a row, or never
        ReadingCase{"answer_after_two",
                    with([](UnitConfig& c) { c.answerAfterGets = 2; }),
                    {kGet, kGet, kGet, kGet},
                    {"", "", "$-23.45 dBm", "$-23.45 dBm"}},
        ReadingCase{"answer_after_one_runs_reset",
                    with([](UnitConfig& c) { c.answerAfterGets = 1; }),
                    {kGet, kGet, set(0x924), kGet, kGet, bytes("read flash"), kGet, bytes("hello"), kGet, bytes("get"),
                     kGet, kGet},
                    {"", "$-23.45 dBm", "OK", "", "$-23.45 dBm", "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3", "", "",
                     "", "", "", "$-23.45 dBm"}},
        ReadingCase{"answer_after_one_alternate",
                    with([](UnitConfig& c) {
                      // The first "get" answers zeros and sets no form, so alternation begins with
                      // text on the second; the set in between doesn't stop the text after it from
                      // following the trace.
                      c.answerAfterGets = 1;
                      c.readingForm = sim::ReadingForm::kAlternate;
                    }),
                    {kGet, kGet, kGet, set(0x924), kGet, kGet},
                    {"", "$-23.45 dBm", trace('W'), "OK", "", "$-23.45 dBm"}},
        ReadingCase{"never",
                    with([](UnitConfig& c) { c.answerReadings = false; }),
                    {kGet, kGet, set(0x924), kGet, bytes("get433")},
                    {"", "", "OK", "", ""}},
        ReadingCase{"never_in_trace_form",
                    with([](UnitConfig& c) {
                      // With answerReadings off, every "get" with digits answers zeros, in trace
                      // form too, while "set" still answers "OK".
                      c.answerReadings = false;
                      c.readingForm = sim::ReadingForm::kTrace;
                    }),
                    {kGet, kGet},
                    {"", ""}},
        // Power list
        ReadingCase{"power_list_cycles",
                    with([](UnitConfig& c) {
                      // The list wraps around in order: -10, -20.5, 3, then -10 again.
                      c.powerList = {-10, -20.5, 3};
                    }),
                    {kGet, kGet, kGet, kGet, kGet},
                    {"$-10.00 dBm", "$-20.50 dBm", "$3.00 dBm", "$-10.00 dBm", "$-20.50 dBm"}},
        ReadingCase{"power_list_one_value_per_text_and_trace",
                    with([](UnitConfig& c) {
                      // Each value serves one text and the trace after it: -10 as text then 'J'
                      // (-10), then -20 as text and 'T' (-20).
                      c.powerList = {-10, -20};
                      c.readingForm = sim::ReadingForm::kAlternate;
                    }),
                    {kGet, kGet, kGet, kGet, kGet, kGet},
                    {"$-10.00 dBm", trace('J'), "$-20.00 dBm", trace('T'), "$-10.00 dBm", trace('J')}},
        ReadingCase{"power_list_skips_zero_answers",
                    with([](UnitConfig& c) {
                      // Zero answers take no value from the list, so the two answered "get"s give
                      // 1 and then 2.
                      c.powerList = {1, 2};
                      c.answerAfterGets = 1;
                    }),
                    {kGet, kGet, set(0x924), kGet, kGet},
                    {"", "$1.00 dBm", "OK", "", "$2.00 dBm"}},
        // Power per frequency code
        ReadingCase{"frequency_offsets",
                    with([](UnitConfig& c) {
                      // Offsets are keyed by the digits as a number. 2442 gives -23.45 + 1.5 =
                      // -21.95, and 4330 gives -25.45. "get433" has no entry of its own, so it is
                      // not read as 4330.
                      c.frequencyOffsetDb = {{2442, 1.5}, {4330, -2}};
                    }),
                    {bytes("get2442"), bytes("get4330"), bytes("get433"), kGet},
                    {"$-21.95 dBm", "$-25.45 dBm", "$-23.45 dBm", "$-23.45 dBm"}},
        ReadingCase{"frequency_offset_on_list_and_trace",
                    with([](UnitConfig& c) {
                      // The offset also applies to list values: -10 + 1.5 = -8.5 as text. Its
                      // trace is 'I' (-9), because -8.5 rounds away from zero. kGet has no offset
                      // and gets the next value, -20.
                      c.frequencyOffsetDb = {{2442, 1.5}};
                      c.powerList = {-10, -20};
                      c.readingForm = sim::ReadingForm::kAlternate;
                    }),
                    {bytes("get2442"), bytes("get2442"), kGet},
                    {"$-8.50 dBm", trace('I'), "$-20.00 dBm"}},
        // Power per RF port of the default unit (T0, 16 ports)
        ReadingCase{"port_power_type_0",
                    with([](UnitConfig& c) {
                      // The last set code picks the port. 0x924 is port 0 (-3) and 0x904 is port 5
                      // (-7). 0x920 is port 1, which has no entry, so the answer falls back to
                      // -40; 0xFFFF selects no port.
                      c.powerDbm = -40;
                      c.portPowerDbm = {{0, -3}, {5, -7}};
                    }),
                    {kGet, set(0x924), kGet, set(0x904), kGet, set(0x920), kGet, set(0xFFFF), kGet},
                    {"$-40.00 dBm", "OK", "$-3.00 dBm", "OK", "$-7.00 dBm", "OK", "$-40.00 dBm", "OK", "$-40.00 dBm"}},
        ReadingCase{"port_power_before_list_offset_after",
                    with(
                        [](UnitConfig& c) {
                          // Port power replaces the list value and the offset is added after: -7 +
                          // 1 = -6, traced as 'F'. The list still advances meanwhile, so the later
                          // pair gets -20, not -10.
                          c.powerList = {-10, -20};
                          c.portPowerDbm = {{5, -7}};
                          c.frequencyOffsetDb = {{2442, 1}};
                          c.readingForm = sim::ReadingForm::kAlternate;
                        }),
                    {set(0x904), bytes("get2442"), bytes("get2442"), set(0x924), kGet},
                    {"OK", "$-6.00 dBm", trace('F'), "OK", "$-20.00 dBm"}},
        ReadingCase{"port_power_type_3_with_8_ports",
                    with(
                        [](UnitConfig& c) {
                          // With this record, 0x000, 0x030 and 0x03C are ports 1, 5 and 8 (-2, -6,
                          // -9), while the type-0 code 0x904 selects no port.
                          c.record = "VQ7008 T3 A1 B2 2020/04/14 100 0 C8 0.5 -0.3";
                          c.portPowerDbm = powerOnEveryPort();
                          c.powerDbm = -40;
                        }),
                    {set(0x000), kGet, set(0x030), kGet, set(0x03C), kGet, set(0x904), kGet},
                    {"OK", "$-2.00 dBm", "OK", "$-6.00 dBm", "OK", "$-9.00 dBm", "OK", "$-40.00 dBm"}}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

// As asked: a trace for digits only a trace reading sends; elsewhere the form answered last, and
// the other one when the same "get" is repeated at once.
INSTANTIATE_TEST_SUITE_P(
    AsAsked, ReadingTest,
    ::testing::Values(ReadingCase{"asked_text_for_a_run_of_text_readings",
                                  with([](UnitConfig& c) { c.readingForm = sim::ReadingForm::kAsAsked; }),
                                  {set(0x924), kGet, set(0x924), kGet},
                                  {"OK", "$-23.45 dBm", "OK", "$-23.45 dBm"}},
                      ReadingCase{"asked_trace_for_trace_only_digits",
                                  with([](UnitConfig& c) { c.readingForm = sim::ReadingForm::kAsAsked; }),
                                  {bytes("get433"), bytes("get1500"), bytes("get9999")},
                                  {trace('W'), trace('W'), trace('W')}},
                      ReadingCase{"asked_repeat_switches_the_form",
                                  with([](UnitConfig& c) { c.readingForm = sim::ReadingForm::kAsAsked; }),
                                  {kGet, kGet, kGet, set(0x924), kGet, kGet},
                                  {"$-23.45 dBm", trace('W'), "$-23.45 dBm", "OK", "$-23.45 dBm", trace('W')}},
                      ReadingCase{"asked_keeps_the_form_answered_last",
                                  with([](UnitConfig& c) { c.readingForm = sim::ReadingForm::kAsAsked; }),
                                  {bytes("get433"), set(0x924), bytes("get4330"), bytes("get4330"), set(0x924), kGet},
                                  {trace('W'), "OK", trace('W'), "$-23.45 dBm", "OK", "$-23.45 dBm"}},
                      ReadingCase{"asked_skipped_answer_gives_its_value_again",
                                  with([](UnitConfig& c) {
                                    // A repeated "get" answers the same value as a trace: -10 then
                                    // 'J'. After the set, the form answered last (trace) comes
                                    // first with the next value, 'T' (-20), and the repeat
                                    // switches back to text at -20.
                                    c.readingForm = sim::ReadingForm::kAsAsked;
                                    c.powerList = {-10, -20};
                                  }),
                                  {kGet, kGet, set(0x924), kGet, kGet},
                                  {"$-10.00 dBm", trace('J'), "OK", trace('T'), "$-20.00 dBm"}},
                      ReadingCase{"asked_zero_answers_are_no_reading_answered",
                                  with([](UnitConfig& c) {
                                    // The zero answer to the first "get" records no form, so the
                                    // second answers text and the third, a repeat, switches to a
                                    // trace.
                                    c.readingForm = sim::ReadingForm::kAsAsked;
                                    c.answerAfterGets = 1;
                                  }),
                                  {kGet, kGet, kGet},
                                  {"", "$-23.45 dBm", trace('W')}}),
    [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

// Byte 62 is the last configured sample, here ']', yet byte 63 must still differ from ']' when the
// trace is open.
TEST(ReadingTest, OpenTraceNeverEndsWithTheClosingBracket) {
  UnitConfig config;
  config.readingForm = sim::ReadingForm::kTrace;
  config.closeTrace = false;
  config.traceSamples = std::string(59, '5') + "]";
  UnitModel unit(config);
  const std::optional<Report> answer = unit.answer(kGet.data(), kGet.size());
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[0], '[');
  EXPECT_EQ((*answer)[62], ']');
  EXPECT_NE((*answer)[63], ']');
}

// The character of one sample at each power, and its value as a library decodes it.
TEST(ReadingTest, TraceSamplesCodeThePowerInWholeDbm) {
  struct Case {
    double dbm;
    char sample;
  };
  const std::vector<Case> cases = {
      {40, '9'},   {9.6, '9'},   {9, '9'},      {5, '5'},    {0.4, '0'},   {0, '0'},   {-0.4, '0'},
      {-0.6, 'A'}, {-1, 'A'},    {-23.45, 'W'}, {-26, 'Z'},  {-26.4, 'Z'}, {-27, 'a'}, {-50, 'x'},
      {-52, 'z'},  {-52.4, 'z'}, {-52.6, ' '},  {-100, ' '}, {-1e9, ' '},
  };
  for (const Case& c : cases) {
    UnitConfig config;
    config.readingForm = sim::ReadingForm::kTrace;
    config.powerDbm = c.dbm;
    UnitModel unit(config);
    EXPECT_EQ(shown(unit.answer(kGet.data(), kGet.size())), trace(c.sample)) << c.dbm;
  }
  // A 0.25 step is exact in binary, so the loop hits -60, -59.75, ... 15 without drift.
  for (double dbm = -60; dbm <= 15; dbm += 0.25) {
    UnitConfig config;
    config.readingForm = sim::ReadingForm::kTrace;
    config.powerDbm = dbm;
    UnitModel unit(config);
    const long level = std::lround(dbm);
    const int expected = level > 9 ? 9 : level < -52 ? -100 : static_cast<int>(level);
    const std::string answer = shown(unit.answer(kGet.data(), kGet.size()));
    // 62 characters: '[', 60 samples and the closing byte.
    ASSERT_EQ(answer.size(), 62u) << dbm;
    for (size_t k = 1; k <= 60; ++k) ASSERT_EQ(decoded(answer[k]), expected) << dbm << " sample " << k;
  }
}

// Values of n readings as the library reads them: text values, or every sample of traces.
std::vector<double> readValues(UnitModel& unit, int n) {
  std::vector<double> values;
  for (int k = 0; k < n; ++k) {
    const std::string answer = shown(unit.answer(kGet.data(), kGet.size()));
    // A trace contributes all 60 decoded samples, and a text answer contributes one value.
    if (answer.rfind("[", 0) == 0) {
      for (size_t i = 1; i <= 60; ++i) values.push_back(decoded(answer[i]));
    } else {
      // Skipping the leading '$', atof reads the number and stops at the space before "dBm".
      values.push_back(std::atof(answer.c_str() + 1));
    }
  }
  return values;
}

TEST(ReadingTest, NoiseStaysWithinItsBoundAndRepeats) {
  struct Case {
    sim::ReadingForm form;
    double bound;  // around powerDbm, after rounding to what the form carries
  };
  // The bound is 2 dB of noise plus half the form's resolution: 0.005 for two decimals, 0.5 for
  // whole-dBm samples.
  for (const Case& c : {Case{sim::ReadingForm::kText, 2.005}, Case{sim::ReadingForm::kTrace, 2.5}}) {
    UnitConfig config;
    config.powerDbm = -20;
    config.noiseDb = 2;
    config.noiseSeed = 7;
    config.readingForm = c.form;
    UnitModel unit(config);
    const std::vector<double> values = readValues(unit, 200);
    for (double value : values) ASSERT_LE(std::fabs(value + 20), c.bound) << value;
    // At least four distinct values, some reaching below -21.5 and above -18.5, show that the
    // noise spans most of its ±2 dB range.
    EXPECT_GE(std::set<double>(values.begin(), values.end()).size(), 4u) << "noise varies";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    EXPECT_LT(*low, -21.5);
    EXPECT_GT(*high, -18.5);

    UnitModel twin(config);
    EXPECT_EQ(readValues(twin, 200), values) << "same seed, same values";
    // Applying the same configuration again restarts the noise sequence from the seed.
    unit.setConfig(config);
    EXPECT_EQ(readValues(unit, 200), values) << "a new configuration starts the sequence afresh";
    config.noiseSeed = 8;
    UnitModel other(config);
    EXPECT_NE(readValues(other, 200), values) << "another seed, other values";
  }
}

// The record read from flash decides how the last set code maps to a port. Erased flash, a record
// without a type, "VQ70 T0" and a T2 record give no port, so the reading falls back to -40.
TEST(ReadingTest, PortIsTheLastSetCodeDecodedByTheRecord) {
  struct Case {
    std::optional<std::string> record;
    uint16_t code;
    std::optional<int> port;
  };
  const std::string t0 = "VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3";
  const std::string t3x8 = "VQ7008 T3 A1 B2 2020/04/14 100 0 C8 0.5 -0.3";
  const std::vector<Case> cases = {
      {t0, 0x924, 0},
      {t0, 0x920, 1},
      {t0, 0x923, 4},
      {t0, 0x904, 5},
      {t0, 0x91C, 8},
      {t0, 0x824, 9},
      {t0, 0x8E4, 12},
      {t0, 0x124, 13},
      {t0, 0x724, 16},
      {t0, 0xFFFF, {}},
      {t0, 0x000, {}},
      {t0, 0x925, {}},
      {"VQ7004 T5 x", 0x904, 5},
      {t3x8, 0x000, 1},
      {t3x8, 0x003, 4},
      {t3x8, 0x030, 5},
      {t3x8, 0x034, 6},
      {t3x8, 0x03C, 8},
      {t3x8, 0x004, {}},
      {t3x8, 0x100, {}},
      {t3x8, 0x924, {}},
      {t3x8, 0xFFFF, {}},
      {"VQ7016 T3", 0x100, 5},
      {"VQ7016 T3", 0x220, 11},
      {"VQ7016 T3", 0x3C0, 16},
      {"VQ7016 T3", 0x030, {}},
      {"VQ7004 T3", 0x006, 7},
      {"VQ7004 T3", 0x00F, 16},
      {"VQ7004 T3", 0xFFFF, {}},
      {"VQ7416 T3", 0x00A, 11},  // "4" comes before "16": a 4-port unit
      {"VQ7001 T3", 0x000, {}},  // one port: no codes
      {"VQ7004 T1", 0x008, 0},
      {"VQ7004 T1", 0x003, 4},
      {"VQ7004 T1", 0x004, {}},
      {"VQ7008 T8", 0x000, 1},
      {"VQ7008 T8", 0x007, 8},
      {"VQ7008 T8", 0x008, {}},
      {"VQ7016 T2", 0x924, {}},
      {"VQ70 T0", 0x924, {}},
      {"VQ7016", 0x924, {}},
      {std::nullopt, 0x924, {}},
  };
  for (const Case& c : cases) {
    UnitConfig config;
    config.record = c.record;
    config.powerDbm = -40;
    config.portPowerDbm = powerOnEveryPort();
    UnitModel unit(config);
    // Before any set, no port is selected, whatever the record.
    EXPECT_EQ(unit.port(), std::nullopt);
    const Bytes command = set(c.code);
    unit.answer(command.data(), command.size());
    const std::string label = c.record.value_or("(erased)") + " code " + std::to_string(c.code);
    EXPECT_EQ(unit.port(), c.port) << label;
    char expected[32];
    // A port p answers -(p + 1) from powerOnEveryPort; no port answers powerDbm, -40. Both are
    // formatted the way the unit prints text readings.
    std::snprintf(expected, sizeof expected, "$%.2f dBm", c.port ? -(*c.port + 1.0) : -40.0);
    EXPECT_EQ(shown(unit.answer(kGet.data(), kGet.size())), expected) << label;
  }
}

// Under the default T0 record, code 0x003 selects nothing. Rewriting the record makes the same
// stored code map to port 4 without a new set, so the port follows the current flash.
TEST(ReadingTest, PortFollowsARewrittenRecord) {
  UnitModel unit;
  const Bytes select = set(0x003);
  const Bytes rewrite = bytes("write flash:VQ7008 T3 A1");
  unit.answer(select.data(), select.size());
  EXPECT_EQ(unit.port(), std::nullopt);
  unit.answer(rewrite.data(), rewrite.size());
  EXPECT_EQ(unit.port(), 4);
}

}  // namespace
