// The library's last-error texts, each with what it means to a caller and the words a user is
// shown for it. Every client (pmctl, pmctl serve, Kestrel's bench, the shared status) classifies
// a failure through this one table, so a text the library sets is spelled out here and nowhere
// else outside the library. The Python module keeps a copy (python/pmcore/_texts.py) that its
// tests hold to this file.
#pragma once

#include <string>
#include <string_view>

namespace pmclient {

// What a failed call's text says happened.
enum class Condition {
  kNoText,            // the call set no text (pmapi.h lists the failures that leave it alone)
  kNoUnit,            // discovery found no unit (or the one chosen was not there)
  kSeveralUnits,      // more than one unit attached, none chosen: the library opens none
  kNotOpened,         // the unit was found but did not open
  kNotInitialised,    // the library has no open unit to work with
  kUnitLost,          // the unit went away during the call
  kFrequencyRefused,  // the unit cannot be asked for that frequency
  kOverRange,         // the level is beyond the unit's range
  kNoReading,         // the unit gave no reading
  kBadAnswer,         // the unit's answer could not be read as a level
  kRecordUnreadable,  // the unit gave no record back
  kRecordRefused,     // a record line or field the library will not write
  kRecordNotWritten,  // the unit did not take or keep the record written
  kArgumentRefused,   // an argument the library refuses (unit index, pointer, field)
  kLibraryFault,      // the library stopped on an error of its own
  kPathLossUnusable,  // the path loss table set was refused, is for another unit or has no point for the port
  kOther,             // a text this table does not know: shown as it came
};

enum class Match { kExact, kPrefix };

struct LibraryText {
  const char* text;
  Match match;
  Condition condition;
  // A prefix's own words for the user, which the rest of the text (a serial number) completes;
  // null: the condition's words.
  const char* words = nullptr;
};

// The table itself, for callers that must list it (the Python module's test compares its copy).
const LibraryText* LibraryTexts(size_t* count);

// The text without the line ends and blanks the library leaves at its end.
std::string Trimmed(std::string_view text);
// The condition a last-error text stands for (an empty text: kNoText).
Condition Classify(std::string_view text);
// The first of the library's texts for a condition, for a help that names it; "" for none.
const char* TextOf(Condition condition);
// The user's words for a condition: "unit lost", "no unit attached", ...
const char* Words(Condition condition);
// A failure's text as every tool shows it: the user's words with the library's own text after
// them in brackets, for whoever looks for detail ("unit lost (<its text>)"; for a text that
// names the serial number chosen, "no unit with serial SIM42 (<its text>)"); a text the table
// does not know as it came; "" for none. Tools put what failed in front: "reading failed: ...".
std::string Explained(std::string_view text);

}  // namespace pmclient
