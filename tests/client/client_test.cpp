// The client layer: what each of the library's texts means, and a call whose failure carries the
// text it set itself, never one an earlier failure left.
#include <gtest/gtest.h>

#include <string>

#include "fresh_call.h"
#include "library_texts.h"

namespace {

using pmclient::Condition;

// One library text with what the client layer must make of it; both parameterised tests below read
// the same case, so a wrong condition and a wrong explanation fail as separate tests.
struct TextCase {
  const char* name;
  const char* text;
  Condition condition;
  const char* explained;  // as every tool shows it
};

// Googletest prints a parameter with this operator in failure messages and test listings; printing
// only the name keeps them short.
std::ostream& operator<<(std::ostream& out, const TextCase& c) { return out << c.name; }

class TextOf : public ::testing::TestWithParam<TextCase> {};

// Classify must give the case's condition for the text exactly as the library left it, line ends
// included.
TEST_P(TextOf, IsClassifiedByTheOneTable) { EXPECT_EQ(pmclient::Classify(GetParam().text), GetParam().condition); }

// Going by the cases, a known text is shown as its condition's words followed by the text, trimmed
// of its line end, in parentheses; an unknown text is shown as itself, trimmed ("something
// new\r\n" gives "something new"); an empty text or a bare line end gives "".
TEST_P(TextOf, IsExplainedInTheUsersWords) { EXPECT_EQ(pmclient::Explained(GetParam().text), GetParam().explained); }

// The closing lambda names each instantiated test after its case, so every case name must be
// unique and usable in a test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextOf,
    ::testing::Values(
        TextCase{"Empty", "", Condition::kNoText, ""}, TextCase{"OnlyALineEnd", "\n", Condition::kNoText, ""},
        TextCase{"DiscoveryFailed", "ExecInit_VQ712 fail", Condition::kNoUnit,
                 "no unit attached (ExecInit_VQ712 fail)"},
        TextCase{"ChosenUnitAbsent", "ExecInit_VQ712 fail: no unit with serial number SIM42", Condition::kNoUnit,
                 "no unit with serial SIM42 (ExecInit_VQ712 fail: no unit with serial number SIM42)"},
        TextCase{"ChosenUnitNotOpened", "ExecInit_VQ712 fail: the unit with serial number SIM42 did not open",
                 Condition::kNotOpened,
                 "the unit with serial SIM42 did not open (ExecInit_VQ712 fail: the unit with serial number SIM42 did "
                 "not open)"},
        TextCase{"OpenFailedWithItsLineEnd", "open Device fail.\n", Condition::kNotOpened,
                 "the unit did not open (open Device fail.)"},
        TextCase{"TwoUnits", "Hardware is too much", Condition::kSeveralUnits,
                 "more than one unit attached (Hardware is too much)"},
        TextCase{"Lost", "Unit lost", Condition::kUnitLost, "unit lost (Unit lost)"},
        TextCase{"Frequency", "Invalid Freq.", Condition::kFrequencyRefused,
                 "frequency not taken by the unit (Invalid Freq.)"},
        TextCase{"OverRange", "Over range", Condition::kOverRange, "over range (Over range)"},
        TextCase{"NoPower", "No Power.", Condition::kNoReading, "no reading from the unit (No Power.)"},
        TextCase{"NotInitialised", "Pmcore isn't initialized.", Condition::kNotInitialised,
                 "no unit open (Pmcore isn't initialized.)"},
        TextCase{"RecordUnread", "read flash fail", Condition::kRecordUnreadable,
                 "the unit's record could not be read (read flash fail)"},
        TextCase{"RecordRefused", "Counter Invalid", Condition::kRecordRefused,
                 "the record was refused (Counter Invalid)"},
        TextCase{"RecordNotKept", "write flash not kept", Condition::kRecordNotWritten,
                 "the record was not written (write flash not kept)"},
        TextCase{"UnitIndex", "cuSeq is invalid", Condition::kArgumentRefused,
                 "an argument was refused (cuSeq is invalid)"},
        TextCase{"PathLossTableRefused", "path loss table t.csv, line 7: port 0 is not 1 to 16",
                 Condition::kPathLossUnusable,
                 "path loss table not usable (path loss table t.csv, line 7: port 0 is not 1 to 16)"},
        TextCase{"PathLossTableForAnotherUnit", "path loss table t.csv is for unit SIM2, not SIM1",
                 Condition::kPathLossUnusable,
                 "path loss table not usable (path loss table t.csv is for unit SIM2, not SIM1)"},
        TextCase{"NoPathLossForThePort", "no path loss for port 3 in t.csv", Condition::kPathLossUnusable,
                 "path loss table not usable (no path loss for port 3 in t.csv)"},
        // Only the whole text counts: a longer one is another text, shown as it came.
        TextCase{"LongerThanAKnownOne", "Unit lost twice", Condition::kOther, "Unit lost twice"},
        TextCase{"PrefixWithoutItsNumber", "ExecInit_VQ712 fail: no unit", Condition::kOther,
                 "ExecInit_VQ712 fail: no unit"},
        TextCase{"Unknown", "something new\r\n", Condition::kOther, "something new"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every entry of the library's table must have words of its own, different from kOther's, so that
// no known text ends up with the generic wording; a failure prints the entry's text.
TEST(Words, EveryConditionOfTheTableHasItsOwn) {
  size_t count = 0;
  // LibraryTexts returns the table and reports its length through the pointer.
  const pmclient::LibraryText* texts = pmclient::LibraryTexts(&count);
  for (size_t k = 0; k < count; ++k) {
    EXPECT_STRNE(pmclient::Words(texts[k].condition), pmclient::Words(Condition::kOther)) << texts[k].text;
  }
  EXPECT_STREQ(pmclient::Words(Condition::kNoUnit), "no unit attached");
  EXPECT_STREQ(pmclient::Words(Condition::kUnitLost), "unit lost");
}

// A scripted library: a last-error text that only calls change, the way the library keeps it.
struct Script {
  // Static, so that Get and Clear, plain functions that can capture nothing, reach it; each case
  // sets it before its call, so no case depends on text another case left behind.
  static std::string text;
  static void PMAPI_CALL Clear() { text.clear(); }
  static const char* PMAPI_CALL Get() { return text.c_str(); }

  // With canClear false, PmApi_ClearLastError stays null in the value-initialised Api, as in a
  // library that has no way to empty its text.
  static pmapi::Api Api(bool canClear) {
    pmapi::Api api{};
    api.PmApi_GetLastError = &Get;
    if (canClear) api.PmApi_ClearLastError = &Clear;
    return api;
  }
};
std::string Script::text;

// One call to FreshCall: the text lying in the library beforehand, what the call does, and the
// outcome FreshCall must report.
struct CallCase {
  const char* name;
  bool canClear;     // the library has PmApi_ClearLastError
  const char* left;  // the text an earlier failure left
  bool ok;
  const char* sets;  // what the call sets; nullptr: it leaves the text alone
  const char* text;  // what the outcome reports
  Condition condition;
};

std::ostream& operator<<(std::ostream& out, const CallCase& c) { return out << c.name; }

class FreshCallOf : public ::testing::TestWithParam<CallCase> {};

// For example, OwnTextAfterAnOlderOne starts with "ExecInit_VQ712 fail" left, the call fails and
// sets "Unit lost", and the outcome must carry "Unit lost" with kUnitLost, never the older text.
TEST_P(FreshCallOf, ReportsOnlyTheCallsOwnText) {
  const CallCase& c = GetParam();
  Script::text = c.left;
  // The body stands for a library call: it changes the scripted text only when the case gives one,
  // then returns the case's result.
  const pmclient::Outcome outcome = pmclient::FreshCall(Script::Api(c.canClear), [&] {
    if (c.sets != nullptr) Script::text = c.sets;
    return c.ok;
  });
  EXPECT_EQ(outcome.ok, c.ok);
  EXPECT_EQ(outcome.text, c.text);
  EXPECT_EQ(outcome.condition, c.condition);
}

// Works shows a success reports no text even with "Over range" left over; SecondIdenticalFailure
// shows that, with a clearing library, a text equal to the leftover still counts as the call's
// own.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreshCallOf,
    ::testing::Values(
        CallCase{"Works", true, "Over range", true, nullptr, "", Condition::kNoText},
        CallCase{"OwnTextAfterAnOlderOne", true, "ExecInit_VQ712 fail", false, "Unit lost", "Unit lost",
                 Condition::kUnitLost},
        CallCase{"SecondIdenticalFailure", true, "Unit lost", false, "Unit lost", "Unit lost", Condition::kUnitLost},
        CallCase{"NoTextAfterAnOlderOne", true, "Over range", false, nullptr, "", Condition::kNoText},
        CallCase{"OwnTextTrimmed", true, "", false, "open Device fail.\n", "open Device fail.", Condition::kNotOpened},
        // A library that cannot empty its text: only a text the call changed is the call's.
        CallCase{"OldLibraryChangedText", false, "Over range", false, "No Power.", "No Power.", Condition::kNoReading},
        CallCase{"OldLibraryUnchangedText", false, "Over range", false, nullptr, "", Condition::kNoText}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
