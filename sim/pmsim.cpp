// pmsim: runs a program with virtual controller units attached.
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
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
    "  --units N          add N default units (serials SIM000000001, SIM000000002, ...)\n"
    "  --unit             add one more default unit\n"
    "Settings of the last unit added (before --units/--unit: of the default unit):\n"
    "  --serial TEXT      serial number\n"
    "  --no-serial        no serial number\n"
    "  --record LINE      information line in flash\n"
    "  --erased           erased flash\n"
    "  --set-answer TEXT  answer to \"set\" (default OK)\n"
    "  --no-write-ack     leave \"write flash:\" unacknowledged (the flash keeps its line)\n"
    "  --silent           never answer\n"
    "  --delay MS         deliver each answer MS milliseconds after its command\n"
    "  --power DBM        value of power readings (default -23.45)\n"
    "\n"
    "  --help             show this help\n";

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
