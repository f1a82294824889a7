#include "unit_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using sim::Report;
using sim::UnitConfig;
using sim::UnitModel;
using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Report report(const std::string& text) {
  Report result{};
  for (size_t i = 0; i < text.size() && i < result.size(); ++i) result[i] = static_cast<uint8_t>(text[i]);
  return result;
}

Report filled(uint8_t value) {
  Report result;
  result.fill(value);
  return result;
}

UnitConfig with(void (*change)(UnitConfig&)) {
  UnitConfig config;
  change(config);
  return config;
}

const std::string kLine64(64, 'L');

struct AnswerCase {
  const char* name;
  UnitConfig config;
  Bytes command;
  std::optional<Report> expected;
};

std::ostream& operator<<(std::ostream& out, const AnswerCase& c) { return out << c.name; }

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, AnswersAsTheUnitDoes) {
  UnitModel unit(GetParam().config);
  const Bytes& command = GetParam().command;
  EXPECT_EQ(unit.answer(command.data(), command.size()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AnswerTest,
    ::testing::Values(
        AnswerCase{"set", {}, bytes(std::string("set\x24\x09\0", 6)), report("OK")},
        AnswerCase{"set_code_zero", {}, bytes(std::string("set\0\0\0", 6)), report("OK")},
        AnswerCase{"set_own_answer", with([](UnitConfig& c) { c.setAnswer = "ok"; }),
                   bytes(std::string("set\x01\x00", 5)), report("ok")},
        AnswerCase{"set_empty_answer", with([](UnitConfig& c) { c.setAnswer = ""; }),
                   bytes(std::string("set\x01\x00", 5)), Report{}},
        AnswerCase{"read_flash", {}, bytes(std::string("read flash\0", 11)),
                   report("VQ7016 T0 A1 B2 2020/04/14 100 0 C8 0.5 -0.3")},
        AnswerCase{"read_flash_erased", with([](UnitConfig& c) { c.record.reset(); }),
                   bytes("read flash"), filled(0xFF)},
        AnswerCase{"read_flash_64_characters", with([](UnitConfig& c) { c.record = std::string(64, 'L'); }),
                   bytes("read flash"), report(kLine64)},
        AnswerCase{"read_flash_with_more_text", {}, bytes("read flashes"), Report{}},
        AnswerCase{"write_flash", {}, bytes("write flash:NEW LINE"), report("write flash:OK")},
        AnswerCase{"write_flash_unacknowledged", with([](UnitConfig& c) { c.acknowledgeWrite = false; }),
                   bytes("write flash:NEW LINE"), report("write flash:")},
        AnswerCase{"get_text_reading", {}, bytes("get2450"), report("$-23.45 dBm")},
        AnswerCase{"get_three_digits", with([](UnitConfig& c) { c.powerDbm = 12; }), bytes("get433"),
                   report("$12.00 dBm")},
        AnswerCase{"get_rounds_to_two_decimals", with([](UnitConfig& c) { c.powerDbm = -0.5049; }),
                   bytes("get5800"), report("$-0.50 dBm")},
        AnswerCase{"get_without_digits", {}, bytes("get"), Report{}},
        AnswerCase{"get_with_a_letter", {}, bytes("get24x0"), Report{}},
        AnswerCase{"unknown_command", {}, bytes("hello"), Report{}},
        AnswerCase{"empty_report", {}, Bytes(64, 0), Report{}},
        AnswerCase{"silent_set", with([](UnitConfig& c) { c.silent = true; }), bytes("set\x01"), std::nullopt},
        AnswerCase{"silent_read_flash", with([](UnitConfig& c) { c.silent = true; }), bytes("read flash"),
                   std::nullopt},
        AnswerCase{"silent_get", with([](UnitConfig& c) { c.silent = true; }), bytes("get2450"), std::nullopt}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST(UnitModelTest, WriteFlashKeepsTheLineUpToItsEnd) {
  struct Case {
    Bytes command;
    std::string stored;
  };
  const std::string line52(52, 'x');
  const std::vector<Case> cases = {
      {bytes("write flash:NEW LINE"), "NEW LINE"},
      {bytes("write flash:" + line52), line52},  // fills the report: no NUL behind it
      {bytes(std::string("write flash:AB\0CD", 17)), "AB"},
      {bytes("write flash:"), ""},
  };
  for (const Case& c : cases) {
    UnitModel unit;
    unit.answer(c.command.data(), c.command.size());
    EXPECT_EQ(unit.flash(), c.stored);
    EXPECT_EQ(unit.config().record, c.stored);
    EXPECT_EQ(unit.answer(bytes("read flash").data(), 10), report(c.stored)) << c.stored;
  }
}

TEST(UnitModelTest, UnacknowledgedWriteLeavesTheFlash) {
  UnitConfig config;
  config.acknowledgeWrite = false;
  UnitModel unit(config);
  const Bytes write = bytes("write flash:NEW LINE");
  unit.answer(write.data(), write.size());
  EXPECT_EQ(unit.flash(), config.record);
}

TEST(UnitModelTest, WriteFlashFillsErasedFlash) {
  UnitConfig config;
  config.record.reset();
  UnitModel unit(config);
  EXPECT_EQ(unit.flash(), std::nullopt);
  const Bytes write = bytes("write flash:FRESH");
  unit.answer(write.data(), write.size());
  EXPECT_EQ(unit.answer(bytes("read flash").data(), 10), report("FRESH"));
}

TEST(UnitModelTest, SetRecordsTheSwitchPosition) {
  UnitModel unit;
  EXPECT_EQ(unit.lastSetCode(), std::nullopt);
  for (const uint16_t code : {0x0924, 0x0000, 0xFFFF, 0x0100}) {
    const Bytes set = {'s', 'e', 't', static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8), 0};
    unit.answer(set.data(), set.size());
    EXPECT_EQ(unit.lastSetCode(), code);
  }
}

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

}  // namespace
