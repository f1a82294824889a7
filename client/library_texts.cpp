/*
 * Matches a trimmed last-error text against a fixed table, either exactly or by its start, to find
 * the condition it stands for and the words a user is shown. Lookups scan in table order and the
 * first match wins, so an exact entry listed before a prefix with the same start decides that
 * text. A second table holds each condition's words.
 */
#include "library_texts.h"

#include <iterator>

namespace pmclient {

namespace {

// Every text the library sets, as pmcore writes it. A discovery that chose a unit by its serial
// number adds the number after the text, and a path loss table's texts name the file, the line
// and the units, so those are matched by their start.
constexpr LibraryText kTexts[] = {
    {"ExecInit_VQ712 fail", Match::kExact, Condition::kNoUnit},
    {"ExecInit_VQ712 fail: no unit with serial number ", Match::kPrefix, Condition::kNoUnit, "no unit with serial "},
    {"ExecInit_VQ712 fail: the unit with serial number ", Match::kPrefix, Condition::kNotOpened,
     "the unit with serial "},
    {"No Hardware is found", Match::kExact, Condition::kNoUnit},
    {"Hardware is too much", Match::kExact, Condition::kSeveralUnits},
    {"open Device fail.", Match::kExact, Condition::kNotOpened},
    {"Pmcore isn't initialized.", Match::kExact, Condition::kNotInitialised},
    {"No Init.", Match::kExact, Condition::kNotInitialised},
    {"Unit lost", Match::kExact, Condition::kUnitLost},
    {"Invalid Freq.", Match::kExact, Condition::kFrequencyRefused},
    {"Over range", Match::kExact, Condition::kOverRange},
    {"No Power.", Match::kExact, Condition::kNoReading},
    {"Power Format Error", Match::kExact, Condition::kBadAnswer},
    {"read flash fail", Match::kExact, Condition::kRecordUnreadable},
    {"Name Invalid", Match::kExact, Condition::kRecordRefused},
    {"Type Invalid", Match::kExact, Condition::kRecordRefused},
    {"Counter Invalid", Match::kExact, Condition::kRecordRefused},
    {"Data is NULL", Match::kExact, Condition::kRecordRefused},
    {"Data is too long", Match::kExact, Condition::kRecordRefused},
    {"Record line too long", Match::kExact, Condition::kRecordRefused},
    {"write flash fail", Match::kExact, Condition::kRecordNotWritten},
    {"write flash not kept", Match::kExact, Condition::kRecordNotWritten},
    {"Invalid argument", Match::kExact, Condition::kArgumentRefused},
    {"cuSeq is invalid", Match::kExact, Condition::kArgumentRefused},
    {"Exception", Match::kExact, Condition::kLibraryFault},
    {"Exception - Get Power", Match::kExact, Condition::kLibraryFault},
    {"g_counter Exception", Match::kExact, Condition::kLibraryFault},
    {"path loss table ", Match::kPrefix, Condition::kPathLossUnusable},
    {"no path loss for port ", Match::kPrefix, Condition::kPathLossUnusable},
};

struct ConditionWords {
  Condition condition;
  const char* words;
};

// One entry for each Condition, kOther included, so Words finds every enumerator here.
constexpr ConditionWords kWords[] = {
    {Condition::kNoText, "no reason from the library"},
    {Condition::kNoUnit, "no unit attached"},
    {Condition::kSeveralUnits, "more than one unit attached"},
    {Condition::kNotOpened, "the unit did not open"},
    {Condition::kNotInitialised, "no unit open"},
    {Condition::kUnitLost, "unit lost"},
    {Condition::kFrequencyRefused, "frequency not taken by the unit"},
    {Condition::kOverRange, "over range"},
    {Condition::kNoReading, "no reading from the unit"},
    {Condition::kBadAnswer, "the unit's answer was not a level"},
    {Condition::kRecordUnreadable, "the unit's record could not be read"},
    {Condition::kRecordRefused, "the record was refused"},
    {Condition::kRecordNotWritten, "the record was not written"},
    {Condition::kArgumentRefused, "an argument was refused"},
    {Condition::kLibraryFault, "the library failed"},
    {Condition::kPathLossUnusable, "path loss table not usable"},
    {Condition::kOther, "failed"},
};

bool Matches(const LibraryText& known, std::string_view text) {
  // A prefix entry matches when its text starts the given one. rfind from position 0 can only
  // report a hit there, so "path loss table x.csv" matches "path loss table ".
  return known.match == Match::kExact ? text == known.text : text.rfind(known.text, 0) == 0;
}

// The table's entry for a trimmed text; null for none (an empty text included).
const LibraryText* Find(std::string_view trimmed) {
  if (trimmed.empty()) return nullptr;
  for (const LibraryText& known : kTexts) {
    if (Matches(known, trimmed)) return &known;
  }
  return nullptr;
}

}  // namespace

// Hands out the static table itself, which stays valid for the program's life; count receives the
// number of entries.
const LibraryText* LibraryTexts(size_t* count) {
  *count = std::size(kTexts);
  return kTexts;
}

// Strips only trailing newlines, carriage returns and spaces. Leading blanks and tabs stay, so "
// Unit lost" would not match exactly.
std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  return std::string(text);
}

Condition Classify(std::string_view text) {
  const std::string trimmed = Trimmed(text);
  // Only an empty trimmed text is kNoText; a nonempty text the table lacks is kOther.
  if (trimmed.empty()) return Condition::kNoText;
  const LibraryText* known = Find(trimmed);
  return known != nullptr ? known->condition : Condition::kOther;
}

std::string Explained(std::string_view text) {
  const std::string trimmed = Trimmed(text);
  // With an entry's own words, the part of the text after the prefix is appended. For
  // "ExecInit_VQ712 fail: no unit with serial number SIM42", the prefix's length is cut off and
  // "SIM42" follows "no unit with serial ".
  const LibraryText* known = Find(trimmed);
  // Unknown and empty texts come back trimmed and otherwise as they are.
  if (known == nullptr) return trimmed;
  const std::string words = known->words != nullptr
                                ? known->words + trimmed.substr(std::char_traits<char>::length(known->text))
                                : Words(known->condition);
  return words + " (" + trimmed + ")";
}

// Returns the first table entry for the condition. kNoUnit gives "ExecInit_VQ712 fail", and
// kNoText, which no entry has, gives "".
const char* TextOf(Condition condition) {
  for (const LibraryText& known : kTexts) {
    if (known.condition == condition) return known.text;
  }
  return "";
}

// A condition absent from kWords gets "failed", the same words kOther has.
const char* Words(Condition condition) {
  for (const ConditionWords& entry : kWords) {
    if (entry.condition == condition) return entry.words;
  }
  return "failed";
}

}  // namespace pmclient
