// The unit options as words (what pmsim's command line and PMSIM_OPTIONS share) and the
// splitting of an option line into words.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit_options.h"

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string line;
  Words words;
};

std::ostream& operator<<(std::ostream& out, const SplitCase& c) { return out << c.name; }

class SplitWordsTest : public ::testing::TestWithParam<SplitCase> {};

// Blanks separate words, and quoted parts join into the word around them.
TEST_P(SplitWordsTest, SplitsAsAShellDoes) { EXPECT_EQ(sim::SplitWords(GetParam().line), GetParam().words); }

// Inside double quotes a backslash escapes only " and \, so "\$" and "\n" stay as written. Outside
// quotes it escapes any character, and a trailing lone backslash is kept.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitWordsTest,
    ::testing::Values(
        SplitCase{"empty", "", {}}, SplitCase{"blanks_only", " \t\n ", {}},
        SplitCase{"plain_words", "--units 2  --delay\t1\n", {"--units", "2", "--delay", "1"}},
        SplitCase{"single_quotes", "--record 'VQ7008 T3  A1' x", {"--record", "VQ7008 T3  A1", "x"}},
        SplitCase{"double_quotes_with_escapes", R"(--reading "\$1 \"dBm\" \\ \n")", {"--reading", R"(\$1 "dBm" \ \n)"}},
        SplitCase{"quotes_inside_a_word", "a'b c'\"d e\"f", {"ab cd ef"}},
        SplitCase{"empty_quotes_make_a_word", "--serial ''", {"--serial", ""}},
        SplitCase{"backslash_outside_quotes", R"(a\ b \' c\\)", {"a b", "'", R"(c\)"}},
        SplitCase{"backslash_at_the_end", "a\\", {"a\\"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.name); });

TEST(SplitWordsTest, RefusesAnUnclosedQuote) {
  // Cases: an unclosed single quote, an unclosed double quote, and a double quote whose closing
  // quote is escaped.
  for (const char* line : {"'abc", "a \"bc", "\"a\\\""}) EXPECT_THROW(sim::SplitWords(line), sim::OptionError) << line;
}

// What a parsed option list gives: serial (or "-" for none), delay, power of each unit.
std::vector<std::string> Summary(const std::vector<sim::UnitConfig>& units) {
  std::vector<std::string> lines;
  for (const sim::UnitConfig& unit : units) {
    lines.push_back(unit.serial.value_or("-") + " " + std::to_string(unit.answerDelayMs) + " " +
                    std::to_string(unit.powerDbm));
  }
  return lines;
}

struct ParseCase {
  const char* name;
  Words options;
  std::vector<std::string> units;  // empty with error set: refused
  const char* error = nullptr;     // the start of the refusal's text
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.name; }

class ParseUnitOptionsTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUnitOptionsTest, DescribesTheUnits) {
  const ParseCase& c = GetParam();
  if (c.error != nullptr) {
    try {
      sim::ParseUnitOptions(c.options);
      ADD_FAILURE() << "accepted";
    } catch (const sim::OptionError& error) {
      // rfind(…, 0) == 0 tests that the message starts with the expected text.
      EXPECT_EQ(std::string(error.what()).rfind(c.error, 0), 0u) << error.what();
    }
    return;
  }
  EXPECT_EQ(Summary(sim::ParseUnitOptions(c.options)), c.units);
}

// No options give one default unit. --units N with nothing before it makes N units numbered from
// 1. A setting before --units keeps that default unit, and N more follow it. Settings go to the
// last unit so far. A missing value is reported before there being no unit. Delay must be from 0
// to 3600000, and 65 units are too many.
INSTANTIATE_TEST_SUITE_P(
    Options, ParseUnitOptionsTest,
    ::testing::Values(
        ParseCase{"nothing_gives_one_default_unit", {}, {"SIM000000001 0 -23.450000"}},
        ParseCase{"settings_without_units_go_to_the_default_unit",
                  {"--delay", "1", "--power", "-10"},
                  {"SIM000000001 1 -10.000000"}},
        ParseCase{"settings_go_to_the_last_unit",
                  {"--units", "2", "--delay", "200", "--unit", "--no-serial"},
                  {"SIM000000001 0 -23.450000", "SIM000000002 200 -23.450000", "- 0 -23.450000"}},
        ParseCase{"settings_before_units_keep_their_default_unit",
                  {"--serial", "FIRST", "--units", "1"},
                  {"FIRST 0 -23.450000", "SIM000000002 0 -23.450000"}},
        ParseCase{"no_units", {"--units", "0"}, {}},
        ParseCase{"setting_with_no_unit", {"--units", "0", "--delay", "1"}, {}, "--delay: there is no unit"},
        ParseCase{"missing_value_comes_first", {"--units", "0", "--delay"}, {}, "--delay needs a value"},
        ParseCase{"unknown_option", {"--bogus"}, {}, "unknown option --bogus"},
        ParseCase{"too_many_units", {"--units", "64", "--unit"}, {}, "at most 64 units"},
        ParseCase{"bad_delay", {"--delay", "-1"}, {}, "--delay: not a whole number from 0 to 3600000: -1"},
        ParseCase{"bad_power", {"--power", "x"}, {}, "--power: not a number: x"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ApplyUnitOptionsTest, ChangesOnlyWhatIsNamed) {
  sim::UnitConfig unit = sim::DefaultUnit(3);
  unit.answerDelayMs = 5;
  // Only power and form change, while serial and the earlier delay of 5 stay. --unit is refused
  // because it adds a unit, and --power without a value is refused too.
  sim::UnitOptions::ApplyTo(unit, {"--power", "-7", "--form", "trace"});
  EXPECT_EQ(unit.serial, "SIM000000003");
  EXPECT_EQ(unit.answerDelayMs, 5);
  EXPECT_EQ(unit.powerDbm, -7);
  EXPECT_EQ(unit.readingForm, sim::ReadingForm::kTrace);
  EXPECT_THROW(sim::UnitOptions::ApplyTo(unit, {"--unit"}), sim::OptionError);
  EXPECT_THROW(sim::UnitOptions::ApplyTo(unit, {"--power"}), sim::OptionError);
}

// A program meets units that give text readings and traces alike, unless a form is forced.
TEST(ApplyUnitOptionsTest, DefaultUnitsAnswerAsAskedUnlessAFormIsNamed) {
  // --form reaches only the last unit, so the first keeps the default kAsAsked.
  const std::vector<sim::UnitConfig> units = sim::ParseUnitOptions({"--units", "2", "--form", "text"});
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[0].readingForm, sim::ReadingForm::kAsAsked);
  EXPECT_EQ(units[1].readingForm, sim::ReadingForm::kText);
  sim::UnitConfig unit = sim::DefaultUnit(1);
  sim::UnitOptions::ApplyTo(unit, {"--form", "alternate"});
  EXPECT_EQ(unit.readingForm, sim::ReadingForm::kAlternate);
  sim::UnitOptions::ApplyTo(unit, {"--form", "asked"});
  EXPECT_EQ(unit.readingForm, sim::ReadingForm::kAsAsked);
}

}  // namespace
