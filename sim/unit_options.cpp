/*
 * Turns words like those of a command line into unit configurations. walk hands each option to a
 * callback, with a value getter that consumes the next word. ParseUnitOptions adds units through
 * --units and --unit and applies every other setting to the unit added last. ApplyTo applies
 * settings to one given config. SplitWords splits an environment string into words with shell-like
 * quoting, and every failure throws OptionError naming the option.
 */
#include "unit_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace sim {

namespace {

// Decimal only, and the whole text must be used, so "12x" leaves end on 'x' and fails. Overflow
// sets errno and fails. The value must lie within [min, max].
long toInteger(const std::string& text, const std::string& option, long min, long max) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < min || value > max)
    throw OptionError(option + ": not a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                      ": " + text);
  return value;
}

// Infinities and NaN are rejected, including "inf" and values such as "1e999" that overflow to
// infinity.
double toNumber(const std::string& text, const std::string& option) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value)) throw OptionError(option + ": not a number: " + text);
  return value;
}

// "A,B,C": one or more numbers.
std::vector<double> toNumbers(const std::string& text, const std::string& option) {
  std::vector<double> numbers;
  try {
    size_t begin = 0;
    // Each comma ends one number, and the text after the last comma is the final one. "1,,2" or a
    // trailing comma therefore gives an empty piece, which toNumber rejects, and the error is
    // reported with the whole list.
    for (size_t end; (end = text.find(',', begin)) != std::string::npos; begin = end + 1)
      numbers.push_back(toNumber(text.substr(begin, end - begin), option));
    numbers.push_back(toNumber(text.substr(begin), option));
  } catch (const OptionError&) {
    throw OptionError(option + ": not a list of numbers: " + text);
  }
  return numbers;
}

// "KEY:VALUE": a whole number from min to max, and a number.
std::pair<int, double> toPair(const std::string& text, const std::string& option, long min, long max) {
  // Splits at the first colon: "3:-10.5" gives key 3 and value -10.5.
  const size_t colon = text.find(':');
  if (colon == std::string::npos) throw OptionError(option + ": not NUMBER:VALUE: " + text);
  return {static_cast<int>(toInteger(text.substr(0, colon), option, min, max)),
          toNumber(text.substr(colon + 1), option)};
}

ReadingForm toForm(const std::string& text, const std::string& option) {
  if (text == "text") return ReadingForm::kText;
  if (text == "trace") return ReadingForm::kTrace;
  if (text == "alternate") return ReadingForm::kAlternate;
  if (text == "asked") return ReadingForm::kAsAsked;
  throw OptionError(option + ": not text, trace, alternate or asked: " + text);
}

// Applies a setting to the unit that unit() gives, asking for it only for a setting (after its
// value, so that a missing value is reported first); false for an option that is no setting.
bool applySetting(const std::function<UnitConfig&()>& unit, const std::string& option,
                  const std::function<std::string()>& value) {
  // In each assignment the right side, and so value(), is evaluated before unit(). A missing value
  // is therefore reported before lastUnit can add a unit implicitly.
  if (option == "--serial") {
    unit().serial = value();
  } else if (option == "--no-serial") {
    unit().serial.reset();
  } else if (option == "--record") {
    unit().record = value();
  } else if (option == "--erased") {
    unit().record.reset();
  } else if (option == "--set-answer") {
    unit().setAnswer = value();
  } else if (option == "--no-write-ack") {
    unit().acknowledgeWrite = false;
  } else if (option == "--silent") {
    unit().silent = true;
  } else if (option == "--delay") {
    unit().answerDelayMs = static_cast<int>(toInteger(value(), option, 0, 3600 * 1000));
  } else if (option == "--power") {
    unit().powerDbm = toNumber(value(), option);
  } else if (option == "--form") {
    unit().readingForm = toForm(value(), option);
  } else if (option == "--reading") {
    unit().textReading = value();
  } else if (option == "--answer-after") {
    unit().answerAfterGets = static_cast<int>(toInteger(value(), option, 0, 1000000));
  } else if (option == "--no-reading") {
    unit().answerReadings = false;
  } else if (option == "--power-list") {
    unit().powerList = toNumbers(value(), option);
  } else if (option == "--noise") {
    const std::string text = value();
    const double db = toNumber(text, option);
    if (db < 0) throw OptionError(option + ": below 0: " + text);
    unit().noiseDb = db;
  } else if (option == "--port-power") {
    // Keys run from 0 to 16, the reset position and the RF ports.
    const auto [port, dbm] = toPair(value(), option, 0, 16);
    unit().portPowerDbm[port] = dbm;
  } else if (option == "--freq-offset") {
    // Keys run up to 99999, the most that five frequency digits can give.
    const auto [code, db] = toPair(value(), option, 0, 99999);
    unit().frequencyOffsetDb[code] = db;
  } else if (option == "--trace") {
    const std::string samples = value();
    if (samples.size() != 60)
      throw OptionError(option + ": needs 60 characters, not " + std::to_string(samples.size()));
    unit().traceSamples = samples;
  } else if (option == "--open-trace") {
    unit().closeTrace = false;
  } else {
    return false;
  }
  return true;
}

// Walks a list of options, handing each its value from the list.
template <typename Apply>
void walk(const std::vector<std::string>& options, Apply apply) {
  // value() advances i past the word it returns, so the loop never treats a value as an option. An
  // option at the end of the list has no value and throws.
  for (size_t i = 0; i < options.size(); ++i) {
    const std::string& option = options[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= options.size()) throw OptionError(option + " needs a value");
      return options[++i];
    };
    // apply gives false only for a word that is not an option.
    if (!apply(option, std::function<std::string()>(value))) throw OptionError("unknown option " + option);
  }
}

}  // namespace

// Numbers start at 1 in addUnits, and the serial is zero-padded to nine digits, so unit 3 gets
// "SIM000000003".
UnitConfig DefaultUnit(size_t number) {
  UnitConfig config;
  char serial[32];
  std::snprintf(serial, sizeof serial, "SIM%09zu", number);
  config.serial = serial;
  // Every program meets a unit that gives both its text readings and its traces.
  config.readingForm = ReadingForm::kAsAsked;
  return config;
}

void UnitOptions::addUnits(long count) {
  // The limit counts the units already added, and it is checked before any unit is added, so a
  // failing call adds none.
  if (units_.size() + static_cast<size_t>(count) > static_cast<size_t>(kMaxUnits))
    throw OptionError("at most " + std::to_string(kMaxUnits) + " units");
  for (long k = 0; k < count; ++k) units_.push_back(DefaultUnit(units_.size() + 1));
}

UnitConfig& UnitOptions::lastUnit(const std::string& option) {
  // A setting before any unit option adds one default unit. After "--units 0" nothing is added and
  // the setting has no unit to apply to.
  if (units_.empty() && !unitsNamed_) addUnits(1);
  if (units_.empty()) throw OptionError(option + ": there is no unit to apply it to");
  return units_.back();
}

// Calls lastUnit for its implicit unit and its error, then gives the index of the last unit.
size_t UnitOptions::lastIndex(const std::string& option) {
  lastUnit(option);
  return units_.size() - 1;
}

bool UnitOptions::apply(const std::string& option, const std::function<std::string()>& value) {
  if (option == "--units") {
    // --units may appear more than once, and each use adds more units after the existing ones.
    addUnits(toInteger(value(), option, 0, kMaxUnits));
    unitsNamed_ = true;
    return true;
  }
  if (option == "--unit") {
    addUnits(1);
    unitsNamed_ = true;
    return true;
  }
  return applySetting([&]() -> UnitConfig& { return lastUnit(option); }, option, value);
}

std::vector<UnitConfig> UnitOptions::finish() {
  // An empty option list gives one default unit, while "--units 0" alone gives none.
  if (!unitsNamed_ && units_.empty()) addUnits(1);
  return units_;
}

// Only applySetting is consulted, so --unit and --units count as unknown options here.
void UnitOptions::ApplyTo(UnitConfig& unit, const std::vector<std::string>& options) {
  walk(options, [&](const std::string& option, const std::function<std::string()>& value) {
    return applySetting([&]() -> UnitConfig& { return unit; }, option, value);
  });
}

std::vector<UnitConfig> ParseUnitOptions(const std::vector<std::string>& options) {
  UnitOptions units;
  walk(options, [&](const std::string& option, const std::function<std::string()>& value) {
    return units.apply(option, value);
  });
  return units.finish();
}

// Spaces, tabs and line ends separate words. Single quotes take text literally up to the next
// single quote. An unquoted backslash takes the next character literally, but a backslash at the
// very end stays as itself. Quotes join with adjacent text: a 'b c'"d" gives "a" and "b cd". An
// empty pair of quotes makes an empty word, because inWord is already set.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string::npos) throw OptionError("unclosed ' in: " + line);
      word.append(line, i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) throw OptionError("unclosed \" in: " + line);
        if (line[i] == '"') break;
        // Inside double quotes a backslash is dropped only before " or \, so "a\nb" keeps its
        // backslash.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

}  // namespace sim
