// The unit options that describe virtual units ("--units 2 --delay 1 --power -10"), as pmsim
// takes them on its command line and the stand-in hidapi takes them from its environment.
// No platform code here: both ways into a process share it.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "unit_model.h"

namespace sim {

// A bad option or value; what() names it.
struct OptionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

constexpr int kMaxUnits = 64;

// The default unit number `number` (1, 2, ...): serial number SIM000000001, SIM000000002, ...;
// it answers each reading in the form asked for (ReadingForm::kAsAsked).
UnitConfig DefaultUnit(size_t number);

// Collects units from options given one at a time. "--units N" and "--unit" add default
// units; every other option sets the last unit added (before any was added: a default unit,
// added then). pmsim --help lists the options.
class UnitOptions {
 public:
  // Applies one option; value() yields the option's value when it takes one (and throws
  // OptionError when there is none). False for an option that is not a unit option; throws
  // OptionError for a bad value.
  bool apply(const std::string& option, const std::function<std::string()>& value);
  // The units described; one default unit when the options named none.
  std::vector<UnitConfig> finish();

  // The index of the last unit added (adding the default unit first, as a setting does), for
  // settings a program keeps beside UnitConfig, such as pmsim's times of plugging in and out.
  size_t lastIndex(const std::string& option);

  // Applies options to one unit's settings (no --units or --unit among them).
  static void ApplyTo(UnitConfig& unit, const std::vector<std::string>& options);

 private:
  void addUnits(long count);
  UnitConfig& lastUnit(const std::string& option);

  std::vector<UnitConfig> units_;
  bool unitsNamed_ = false;  // --units or --unit seen
};

// The units a whole option list describes.
std::vector<UnitConfig> ParseUnitOptions(const std::vector<std::string>& options);

// Splits a line into words as a shell does for plain words: blanks separate them, single
// quotes keep everything up to the next single quote, double quotes keep everything up to the
// next double quote except that a backslash there escapes " and \, and outside quotes a
// backslash keeps the next character. Throws OptionError for an unclosed quote.
std::vector<std::string> SplitWords(const std::string& line);

}  // namespace sim
