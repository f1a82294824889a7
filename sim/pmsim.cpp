// pmsim: runs a program with virtual controller units attached.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "bench.h"
#include "unit_options.h"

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

struct Options {
  std::vector<sim::UnitConfig> units;
  std::vector<std::string> command;
  bool help = false;
};

Options parse(int argc, char** argv) {
  Options options;
  sim::UnitOptions units;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw sim::OptionError(option + " needs a value");
      return argv[++i];
    };
    if (option == "--") {
      ++i;
      break;
    } else if (option == "--help" || option == "-h") {
      options.help = true;
      return options;
    } else if (!units.apply(option, value)) {
      throw sim::OptionError("unknown option " + option);
    }
  }
  options.command.assign(argv + i, argv + argc);
  if (options.command.empty()) throw sim::OptionError("no command given");
  options.units = units.finish();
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
  } catch (const sim::OptionError& error) {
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
