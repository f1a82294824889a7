// pmsim: runs a program with virtual controller units attached.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "unit_options.h"

namespace {

// Help text that main prints to standard output for --help or -h, before any bench is created.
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
    "  --form FORM            answer form: asked (the form each reading asks for, the\n"
    "                         default), text (\"$-23.45 dBm\"), trace (60 samples\n"
    "                         between '[' and ']'), or alternate (text, trace, ...)\n"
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
    "Plugging the last unit added in and out while COMMAND runs (seconds after it\n"
    "starts, fractions allowed):\n"
    "  --attach-after S       plug the unit in after S seconds (absent until then)\n"
    "  --detach-after S       unplug the unit after S seconds\n"
    "                         With both, a detach first is a replug: the unit comes\n"
    "                         back with its flash line, under the next free\n"
    "                         /dev/hidrawN; an attach first is a visit.\n"
    "\n"
    "  --help                 show this help\n";

// When a unit is plugged in and unplugged, in seconds after COMMAND starts.
struct PlugTimes {
  // An absent attachAfter means the unit does not wait to be plugged in; presentAtStart() decides
  // the rest.
  std::optional<double> attachAfter;  // absent until then
  std::optional<double> detachAfter;

  // Present at start unless it must wait for an attach. Example: attach 2, detach 1 gives 1 <= 2,
  // so it is present and gets replugged; attach 1, detach 3 is absent until its visit; detach 5
  // alone is present.
  bool presentAtStart() const { return !attachAfter || (detachAfter && *detachAfter <= *attachAfter); }
};

struct Options {
  std::vector<sim::UnitConfig> units;
  // Keys come from UnitOptions::lastIndex at the time of the option, so --attach-after and
  // --detach-after apply to whichever unit was added last.
  std::map<size_t, PlugTimes> plugs;  // by unit index; units not named stay plugged in
  std::vector<std::string> command;
  bool help = false;
};

// strtod must consume the whole text, and the result must be finite and not negative. "1.5" gives
// 1.5, while "1s", "", "inf" and "-2" throw OptionError naming the option.
double toSeconds(const std::string& text, const std::string& option) {
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0)
    throw sim::OptionError(option + ": not a number of seconds from 0: " + text);
  return seconds;
}

// Options are read until "--", and everything after it is COMMAND. The value lambda advances i
// past the value it returns, so an option and its value use two argv slots. Unit options go to
// UnitOptions::apply, which is given the lambda and consumes a value only if it takes one.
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
      // Returns before the command check, so "pmsim --help" works without "--" or a command.
      options.help = true;
      return options;
    } else if (option == "--attach-after") {
      options.plugs[units.lastIndex(option)].attachAfter = toSeconds(value(), option);
    } else if (option == "--detach-after") {
      options.plugs[units.lastIndex(option)].detachAfter = toSeconds(value(), option);
    } else if (!units.apply(option, value)) {
      throw sim::OptionError("unknown option " + option);
    }
  }
  // Without "--" the loop ends with i == argc, so the command is empty and is rejected. A bare
  // word before "--" is reported as an unknown option.
  options.command.assign(argv + i, argv + argc);
  if (options.command.empty()) throw sim::OptionError("no command given");
  options.units = units.finish();
  return options;
}

// Plugs units in and out at their times while COMMAND runs, from a thread of its own; the bench
// takes plugging from another thread than the one that waits for COMMAND.
class Plugger {
 public:
  // Units present at start are added at once, in unit order, so the bench indices they take are
  // known before COMMAND runs. Plug times become events to replay on the thread.
  Plugger(sim::Bench& bench, const Options& options) : bench_(bench), units_(options.units) {
    benchIndex_.assign(units_.size(), -1);
    for (size_t unit = 0; unit < units_.size(); ++unit) {
      const auto plan = options.plugs.find(unit);
      if (plan == options.plugs.end() || plan->second.presentAtStart())
        benchIndex_[unit] = bench_.addUnit(units_[unit]);
      if (plan == options.plugs.end()) continue;
      if (plan->second.attachAfter) events_.push_back({*plan->second.attachAfter, unit, true});
      if (plan->second.detachAfter) events_.push_back({*plan->second.detachAfter, unit, false});
    }
    // A replug at equal times unplugs first.
    std::stable_sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
      // Sorts by time, and at equal times a detach comes before an attach. Otherwise, because the
      // sort is stable, events keep their order by unit and attach before detach.
      return a.seconds < b.seconds || (a.seconds == b.seconds && !a.attach && b.attach);
    });
  }
  ~Plugger() { stop(); }
  Plugger(const Plugger&) = delete;
  Plugger& operator=(const Plugger&) = delete;

  // Starts the clock: the times count from here.
  void start() {
    // Without events no thread is started, and stop() then finds nothing to join. The clock is
    // read inside the thread, so times count from when the thread runs.
    if (!events_.empty()) thread_ = std::thread([this] { run(std::chrono::steady_clock::now()); });
  }

  // stop_ is set under the mutex so the waiting predicate cannot miss it. stop() is also called by
  // the destructor after main's explicit call; the second call finds the thread already joined.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Event {
    double seconds;
    size_t unit;
    bool attach;
  };

  // Each event waits for an absolute time from start, so a slow attach does not push back later
  // events. wait_until returns true only once stop_ is set, which abandons the remaining events.
  // The lock stays held through attach and detach, so stop() waits for a plug in progress to
  // finish.
  void run(std::chrono::steady_clock::time_point start) {
    for (const Event& event : events_) {
      const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(event.seconds));
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_until(lock, due, [this] { return stop_; })) return;
      try {
        event.attach ? attach(event.unit) : detach(event.unit);
      } catch (const std::exception& error) {
        std::fprintf(stderr, "pmsim: %s\n", error.what());
      }
    }
  }

  // A unit plugged in again keeps what its flash held when it was unplugged, as a real one does.
  void attach(size_t unit) {
    sim::UnitConfig config = units_[unit];
    // benchIndex_ is at least 0 only if the unit was plugged before, so a replug carries its flash
    // line over. A first attach uses the configured record.
    if (benchIndex_[unit] >= 0) config.record = bench_.unit(benchIndex_[unit]).flash();
    // Each attach takes a new bench index. The old model stays on the bench, and devicePath now
    // gives the next /dev/hidrawN.
    benchIndex_[unit] = bench_.addUnit(config);
    say(unit, "plugged in as " + bench_.devicePath(benchIndex_[unit]));
  }

  void detach(size_t unit) {
    // Does nothing for a unit that was never plugged in or is already unplugged.
    if (benchIndex_[unit] < 0 || !bench_.plugged(benchIndex_[unit])) return;
    bench_.removeUnit(benchIndex_[unit]);
    say(unit, "unplugged");
  }

  // What happened goes to standard error, where a user watching COMMAND sees it come.
  void say(size_t unit, const std::string& what) {
    // Unit numbers are shown from 1, and a unit without a serial shows "no serial".
    std::fprintf(stderr, "pmsim: unit %zu (%s) %s\n", unit + 1, units_[unit].serial.value_or("no serial").c_str(),
                 what.c_str());
  }

  sim::Bench& bench_;
  std::vector<sim::UnitConfig> units_;
  std::vector<int> benchIndex_;  // each unit's index on the bench, -1 before it is plugged in
  std::vector<Event> events_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Has the plain function signature that sa_handler takes, passing the signal on to the child that
// run() waits for.
void forward(int signal) { sim::Bench::forwardSignal(signal); }

// While COMMAND runs: a terminal's interrupt and quit reach it directly (it is
// in the same process group), so pmsim only outlives them to clean up; a
// termination request sent to pmsim is passed on.
void handleSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls interrupted by a forwarded SIGTERM or SIGHUP resume instead of
  // failing with EINTR.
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
    // Exit status 2 marks a usage error, which is kept apart from COMMAND's own statuses and from
    // 125 for a bench failure.
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  try {
    sim::Bench bench;
    // The constructor plugs in the units present at start, so COMMAND already finds them.
    Plugger plugger(bench, options);
    handleSignals();
    plugger.start();
    // A timeout of 0 means no limit. With no output buffer, COMMAND uses pmsim's standard streams,
    // and its status becomes pmsim's.
    const int status = bench.run(options.command, nullptr, {}, 0);
    // Stops the plug events before the bench is destroyed, so no attach or detach touches a bench
    // being torn down.
    plugger.stop();
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pmsim: %s\n", error.what());
    // 125 reports a failure of the bench or plugging rather than of COMMAND.
    return 125;
  }
}
