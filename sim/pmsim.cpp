// pmsim: runs a program with virtual controller units attached.
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench.h"

namespace {

const char kUsage[] =
    "usage: pmsim [UNIT OPTIONS] -- COMMAND [ARGS...]\n"
    "\n"
    "Runs COMMAND with virtual controller units (USB HID 0xBCCE:0xB6E0) attached\n"
    "and exits with its exit status.\n"
    "\n"
    "Units (with neither option: one default unit):\n"
    "  --units N              add N default units (serials SIM000000001, SIM000000002, ...)\n"
    "  --unit                 add one more default unit\n"
    "Settings of the last unit added (before --units/--unit: of the default unit):\n"
    "  --serial TEXT          serial number\n"
    "  --no-serial            no serial number\n"
    "  --record LINE          information line in flash\n"
    "  --erased               erased flash\n"
    "  --set-answer TEXT      answer to \"set\" (default OK)\n"
    "  --no-write-ack         leave \"write flash:\" unacknowledged (the flash keeps its line)\n"
    "  --silent               never answer\n"
    "  --delay MS             deliver each answer MS milliseconds after its command\n"
    "Readings (\"get\" + frequency digits) of the last unit added:\n"
    "  --power DBM            power the unit measures (default -23.45)\n"
    "  --form FORM            answer form: text (\"$-23.45 dBm\", the default), trace\n"
    "                         (60 samples between '[' and ']'), or alternate (text,\n"
    "                         trace, text, ...)\n"
    "  --reading TEXT         text reading sent as is instead of \"$<power> dBm\"\n"
    "  --answer-after N       answer the first N \"get\" of each run of them with zeros\n"
    "  --no-reading           answer every \"get\" with zeros\n"
    "  --power-list DBM,...   successive readings take these values in turn\n"
    "  --noise DB             add uniform noise of up to DB either way (each trace\n"
    "                         sample its own)\n"
    "  --port-power PORT:DBM  power while the switch is on RF port PORT (0: reset\n"
    "                         position) instead of --power/--power-list; repeatable\n"
    "  --freq-offset FREQ:DB  add DB at frequency code FREQ (the digits sent, e.g.\n"
    "                         2442 or 4330); repeatable\n"
    "  --trace SAMPLES        the 60 sample characters of trace answers, as they are\n"
    "  --open-trace           trace answers without the closing ']'\n"
    "\n"
    "  --help                 show this help\n";

constexpr int kMaxUnits = 64;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::vector<sim::UnitConfig> units;
  std::vector<std::string> command;
  bool help = false;
};

sim::UnitConfig defaultUnit(size_t number) {
  sim::UnitConfig config;
  char serial[32];
  std::snprintf(serial, sizeof serial, "SIM%09zu", number);
  config.serial = serial;
  return config;
}

long toInteger(const std::string& text, const std::string& option, long min, long max) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < min || value > max)
    throw UsageError(option + ": not a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ": " + text);
  return value;
}

double toNumber(const std::string& text, const std::string& option) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value))
    throw UsageError(option + ": not a number: " + text);
  return value;
}

// "A,B,C": one or more numbers.
std::vector<double> toNumbers(const std::string& text, const std::string& option) {
  std::vector<double> numbers;
  try {
    size_t begin = 0;
    for (size_t end; (end = text.find(',', begin)) != std::string::npos; begin = end + 1)
      numbers.push_back(toNumber(text.substr(begin, end - begin), option));
    numbers.push_back(toNumber(text.substr(begin), option));
  } catch (const UsageError&) {
    throw UsageError(option + ": not a list of numbers: " + text);
  }
  return numbers;
}

// "KEY:VALUE": a whole number from min to max, and a number.
std::pair<int, double> toPair(const std::string& text, const std::string& option, long min, long max) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) throw UsageError(option + ": not NUMBER:VALUE: " + text);
  return {static_cast<int>(toInteger(text.substr(0, colon), option, min, max)),
          toNumber(text.substr(colon + 1), option)};
}

sim::ReadingForm toForm(const std::string& text, const std::string& option) {
  if (text == "text") return sim::ReadingForm::kText;
  if (text == "trace") return sim::ReadingForm::kTrace;
  if (text == "alternate") return sim::ReadingForm::kAlternate;
  throw UsageError(option + ": not text, trace or alternate: " + text);
}

Options parse(int argc, char** argv) {
  Options options;
  bool unitsNamed = false;  // --units or --unit seen
  auto addUnits = [&](long count) {
    if (options.units.size() + static_cast<size_t>(count) > static_cast<size_t>(kMaxUnits))
      throw UsageError("at most " + std::to_string(kMaxUnits) + " units");
    for (long k = 0; k < count; ++k) options.units.push_back(defaultUnit(options.units.size() + 1));
  };
  auto lastUnit = [&](const std::string& option) -> sim::UnitConfig& {
    if (options.units.empty() && !unitsNamed) addUnits(1);
    if (options.units.empty()) throw UsageError(option + ": there is no unit to apply it to");
    return options.units.back();
  };

  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(option + " needs a value");
      return argv[++i];
    };
    if (option == "--") {
      ++i;
      break;
    } else if (option == "--help" || option == "-h") {
      options.help = true;
      return options;
    } else if (option == "--units") {
      addUnits(toInteger(value(), option, 0, kMaxUnits));
      unitsNamed = true;
    } else if (option == "--unit") {
      addUnits(1);
      unitsNamed = true;
    } else if (option == "--serial") {
      lastUnit(option).serial = value();
    } else if (option == "--no-serial") {
      lastUnit(option).serial.reset();
    } else if (option == "--record") {
      lastUnit(option).record = value();
    } else if (option == "--erased") {
      lastUnit(option).record.reset();
    } else if (option == "--set-answer") {
      lastUnit(option).setAnswer = value();
    } else if (option == "--no-write-ack") {
      lastUnit(option).acknowledgeWrite = false;
    } else if (option == "--silent") {
      lastUnit(option).silent = true;
    } else if (option == "--delay") {
      lastUnit(option).answerDelayMs = static_cast<int>(toInteger(value(), option, 0, 3600 * 1000));
    } else if (option == "--power") {
      lastUnit(option).powerDbm = toNumber(value(), option);
    } else if (option == "--form") {
      lastUnit(option).readingForm = toForm(value(), option);
    } else if (option == "--reading") {
      lastUnit(option).textReading = value();
    } else if (option == "--answer-after") {
      lastUnit(option).answerAfterGets = static_cast<int>(toInteger(value(), option, 0, 1000000));
    } else if (option == "--no-reading") {
      lastUnit(option).answerReadings = false;
    } else if (option == "--power-list") {
      lastUnit(option).powerList = toNumbers(value(), option);
    } else if (option == "--noise") {
      const std::string text = value();
      const double db = toNumber(text, option);
      if (db < 0) throw UsageError(option + ": below 0: " + text);
      lastUnit(option).noiseDb = db;
    } else if (option == "--port-power") {
      const auto [port, dbm] = toPair(value(), option, 0, 16);
      lastUnit(option).portPowerDbm[port] = dbm;
    } else if (option == "--freq-offset") {
      const auto [code, db] = toPair(value(), option, 0, 99999);
      lastUnit(option).frequencyOffsetDb[code] = db;
    } else if (option == "--trace") {
      const std::string samples = value();
      if (samples.size() != 60)
        throw UsageError(option + ": needs 60 characters, not " + std::to_string(samples.size()));
      lastUnit(option).traceSamples = samples;
    } else if (option == "--open-trace") {
      lastUnit(option).closeTrace = false;
    } else {
      throw UsageError("unknown option " + option);
    }
  }
  options.command.assign(argv + i, argv + argc);
  if (options.command.empty()) throw UsageError("no command given");
  if (!unitsNamed && options.units.empty()) addUnits(1);
  return options;
}

void forward(int signal) { sim::Bench::forwardSignal(signal); }

// While COMMAND runs: a terminal's interrupt and quit reach it directly (it is
// in the same process group), so pmsim only outlives them to clean up; a
// termination request sent to pmsim is passed on.
void handleSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = SIG_IGN;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
  action.sa_handler = forward;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = parse(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "pmsim: %s\n(pmsim --help shows the usage)\n", error.what());
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  try {
    sim::Bench bench;
    for (const sim::UnitConfig& unit : options.units) bench.addUnit(unit);
    handleSignals();
    return bench.run(options.command, nullptr, {}, 0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pmsim: %s\n", error.what());
    return 125;
  }
}
