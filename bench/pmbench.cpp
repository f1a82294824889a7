// pmbench: what a power reading of the library costs, side by side with a raw hidapi client that
// sends the same three reports to the same virtual unit, and how the library behaves while it
// waits. Prints one table on standard output.
//
//   pmbench [--quick] [--library PATH]
//
// The units are those of the stand-in hidapi (libpmsim-hidapi.so) in this process; the library
// is loaded by path after PMCORE_HIDAPI names the stand-in, as a caller program loads it, and the
// unit's latency is changed between measurements through the stand-in's control functions. For
// reference, the same reading runs once more in a child process through the real hidapi-hidraw
// against a unit of pmsim (umockdev). Everything the library prints goes to /dev/null while it
// is measured. --quick takes fewer samples (a check that everything runs, not figures);
// --library measures another build of the library (the default is the one built beside it).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "bench_window.h"
#include "loaded_library.h"
#include "pmapi_loader.h"
#include "resident_memory.h"
#include "sleep_time.h"

namespace fs = std::filesystem;

namespace {

using Report = std::array<unsigned char, 64>;

constexpr int kPort = 1;
constexpr int kFrequency = 2442;
constexpr int kTracePort = 5;
constexpr int kRounds = 5;
constexpr int kCapturePasses = 400;  // a round of Kestrel's capture loop
constexpr int kFullRate = 1000;      // readings a second: one per millisecond, the unit's latency
// The path loss table measured: a point every MHz over the 2.4 GHz band on each of the 16 ports,
// bound to the stand-in's unit.
constexpr int kLossPorts = 16;
constexpr int kLossFirstMHz = 2400;
constexpr int kLossPointsPerPort = 81;
constexpr char kStandinSerial[] = "SIM000000001";
constexpr unsigned short kVendorId = 0xBCCE;
constexpr unsigned short kProductId = 0xB6E0;

// hidapi as a raw client calls it, from whichever hidapi library is measured. Its list entries
// are hidapi's struct hid_device_info, which pmapi.h declares as hidapi does.
struct HidApi {
  hid_device_info* (*enumerate)(unsigned short, unsigned short) = nullptr;
  void (*free_enumeration)(hid_device_info*) = nullptr;
  void* (*open_path)(const char*) = nullptr;
  int (*write)(void*, const unsigned char*, size_t) = nullptr;
  int (*read_timeout)(void*, unsigned char*, size_t, int) = nullptr;
  void (*close)(void*) = nullptr;
};

// The stand-in's control functions.
struct Control {
  int (*configure)(int, const char*) = nullptr;
  int (*command)(int, int, unsigned char*) = nullptr;
};

struct Context {
  HidApi hid;
  pmapi::Api library;  // PmApi_GetPower, PmApi_GetPower3 and MySleep
  Control control;
  std::string devicePath;               // the unit as the raw client opens it
  std::vector<Report> readingCommands;  // set, set, get of one guarded reading
  std::vector<Report> traceCommands;    // set, get of one trace reading
  bool quick = false;
  std::string libraryPath = PMCORE_LIBRARY;
  std::string loadedFile;  // the copy loaded, which Kestrel's binding opens again
  bool pathLoss = false;   // the library takes the table (a build without path loss: false)
  std::string pathLossFile;
};

Context ctx;

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "pmbench: %s\n", text.c_str());
  std::exit(1);
}

template <typename Fn>
void Bind(void* library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(dlsym(library, name));
  if (slot == nullptr) Fail(std::string("missing export ") + name);
}

void BindHid(void* library, HidApi& hid) {
  Bind(library, "hid_enumerate", hid.enumerate);
  Bind(library, "hid_free_enumeration", hid.free_enumeration);
  Bind(library, "hid_open_path", hid.open_path);
  Bind(library, "hid_write", hid.write);
  Bind(library, "hid_read_timeout", hid.read_timeout);
  Bind(library, "hid_close", hid.close);
}

// Loads a copy of the library from its own folder, so that its log lands there.
void LoadLibrary(const fs::path& folder) {
  fs::copy_file(ctx.libraryPath, folder / pmclient::kLibraryFileName, fs::copy_options::overwrite_existing);
  pmclient::LoadedLibrary library;
  std::string error;
  if (!library.Open(folder.string(), &error)) Fail("cannot load the library: " + error);
  ctx.loadedFile = library.file();
  using pmapi::Api;
  const char* missing = library.Bind(ctx.library, &Api::PmApi_GetPower, &Api::PmApi_GetPower3, &Api::MySleep);
  if (missing != nullptr) Fail(std::string("missing export ") + missing);
  ctx.pathLoss = library.Bind(ctx.library, &Api::PmApi_SetPathLoss, &Api::PmApi_ClearPathLoss) == nullptr;
}

// The table set for the readings to come, or none.
void UsePathLoss(bool on) {
  if (!ctx.pathLoss) return;
  if (!on) return ctx.library.PmApi_ClearPathLoss();
  if (!ctx.library.PmApi_SetPathLoss(ctx.pathLossFile.c_str())) Fail("the library refuses the path loss table");
}

void PreparePathLoss(const fs::path& folder) {
  ctx.pathLossFile = (folder / "path-loss.csv").string();
  {
    std::ofstream table(ctx.pathLossFile);
    table << "# serial: " << kStandinSerial << "\nport,freq_mhz,loss_db\n";
    for (int port = 1; port <= kLossPorts; ++port) {
      for (int point = 0; point < kLossPointsPerPort; ++point)
        table << port << ',' << kLossFirstMHz + point << ',' << port + point / 100.0 << '\n';
    }
  }
  // Tried once before anything is measured: a library that refuses it has no path loss (a build
  // from before), and the memory a table takes while it is read is the process's already when
  // the readings' resident size is taken.
  if (!ctx.pathLoss) return;
  ctx.pathLoss = ctx.library.PmApi_SetPathLoss(ctx.pathLossFile.c_str());
  ctx.library.PmApi_ClearPathLoss();
}

std::string FirstUnitPath() {
  hid_device_info* list = ctx.hid.enumerate(kVendorId, kProductId);
  std::string path = list != nullptr ? list->path : "";
  ctx.hid.free_enumeration(list);
  if (path.empty()) Fail("no unit found");
  return path;
}

double Seconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Configure(const char* options) {
  if (ctx.control.configure != nullptr && ctx.control.configure(0, options) != 0) Fail("cannot configure the unit");
}

// The last `count` commands the unit received, oldest first.
std::vector<Report> LastCommands(int count) {
  std::vector<Report> commands(static_cast<size_t>(count));
  for (int age = 0; age < count; ++age) {
    if (ctx.control.command(0, age, commands[static_cast<size_t>(count - 1 - age)].data()) != 64)
      Fail("the unit kept no command");
  }
  return commands;
}

// One report out and its answer in, as a plain hidapi client does it.
bool Exchange(void* device, const Report& command, unsigned char* answer) {
  unsigned char report[65] = {0};
  std::memcpy(report + 1, command.data(), command.size());
  return ctx.hid.write(device, report, sizeof report) == 65 && ctx.hid.read_timeout(device, answer, 65, 1000) > 0;
}

// The raw client's reading: the library's three reports, the same answer checks and the number.
bool RawReading(void* device, double* value) {
  unsigned char answer[65];
  for (size_t k = 0; k < 2; ++k) {
    if (!Exchange(device, ctx.readingCommands[k], answer) || answer[0] != 'O' || answer[1] != 'K') return false;
  }
  if (!Exchange(device, ctx.readingCommands[2], answer) || answer[0] != '$') return false;
  answer[64] = 0;
  *value = std::strtod(reinterpret_cast<char*>(answer) + 1, nullptr);
  return true;
}

bool RawTrace(void* device) {
  unsigned char answer[65];
  return Exchange(device, ctx.traceCommands[0], answer) && answer[0] == 'O' &&
         Exchange(device, ctx.traceCommands[1], answer) && answer[0] == '[';
}

void* OpenRaw() {
  void* device = ctx.hid.open_path(ctx.devicePath.c_str());
  if (device == nullptr) Fail("the raw client cannot open " + ctx.devicePath);
  return device;
}

void CountAllocations(benchmark::State& state, long long before) {
  if (!bench::AllocationsCounted()) return;
  state.counters["allocations"] =
      benchmark::Counter(static_cast<double>(bench::Allocations() - before), benchmark::Counter::kAvgIterations);
}

// The measurements. Each sets the unit up as it needs it.

void RawClient(benchmark::State& state, const char* unit) {
  Configure(unit);
  void* device = OpenRaw();
  double value = 0;
  const long long before = bench::Allocations();
  for (auto _ : state) {
    if (!RawReading(device, &value)) {
      state.SkipWithError("raw reading failed");
      break;
    }
  }
  CountAllocations(state, before);
  ctx.hid.close(device);
}

void GetPower(benchmark::State& state, const char* unit, bool pathLoss = false) {
  Configure(unit);
  UsePathLoss(pathLoss);
  double value = 0;
  const long residentBefore = bench::ResidentKb();
  const long long before = bench::Allocations();
  for (auto _ : state) {
    if (!ctx.library.PmApi_GetPower(0, kPort, kFrequency, &value)) {
      state.SkipWithError("PmApi_GetPower failed");
      break;
    }
  }
  CountAllocations(state, before);
  state.counters["resident_before_kb"] = static_cast<double>(residentBefore);
  state.counters["resident_after_kb"] = static_cast<double>(bench::ResidentKb());
  UsePathLoss(false);
}

// The viewer's capture pass: MySleep(1), then a reading.
void ViewerPass(benchmark::State& state, const char* unit) {
  Configure(unit);
  double value = 0;
  for (auto _ : state) {
    ctx.library.MySleep(1);
    if (!ctx.library.PmApi_GetPower(0, kPort, kFrequency, &value)) {
      state.SkipWithError("PmApi_GetPower failed");
      break;
    }
  }
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Durations(benchmark::State& state, std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  if (samples.empty()) return;
  state.counters["median_ms"] = samples[samples.size() / 2] * 1e3;
  state.counters["worst_ms"] = samples.back() * 1e3;
}

// Readings without and with a path loss table in pairs, the order swapped every pair, so that a
// slower spell of a busy machine meets both alike: the median time of each. Setting the table
// between them is not timed.
void PathLossPairs(benchmark::State& state, const char* unit) {
  Configure(unit);
  std::vector<double> samples[2];  // without, with
  samples[0].reserve(static_cast<size_t>(state.max_iterations));
  samples[1].reserve(static_cast<size_t>(state.max_iterations));
  double value = 0;
  for (auto _ : state) {
    const bool tableFirst = state.iterations() % 2 != 0;
    for (const bool table : {tableFirst, !tableFirst}) {
      UsePathLoss(table);
      const double start = Seconds();
      if (!ctx.library.PmApi_GetPower(0, kPort, kFrequency, &value)) state.SkipWithError("PmApi_GetPower failed");
      samples[table].push_back(Seconds() - start);
    }
  }
  UsePathLoss(false);
  state.counters["without_ms"] = Median(samples[0]) * 1e3;
  state.counters["with_ms"] = Median(samples[1]) * 1e3;
}

void MySleepDuration(benchmark::State& state, unsigned ms) {
  std::vector<double> samples;
  samples.reserve(static_cast<size_t>(state.max_iterations));
  for (auto _ : state) {
    const double start = Seconds();
    ctx.library.MySleep(ms);
    samples.push_back(Seconds() - start);
  }
  Durations(state, samples);
}

// PmApi_GetPower3 with port 99: 20 waits of MySleep(50), each followed by a trace reading.
void Statistic(benchmark::State& state) {
  Configure("--delay 0 --form trace");
  double value = 0;
  const double asleep = bench::SecondsAsleep();
  for (auto _ : state) {
    if (!ctx.library.PmApi_GetPower3(0, 99, kFrequency, &value)) {
      state.SkipWithError("PmApi_GetPower3 failed");
      break;
    }
  }
  state.counters["asleep_ms"] =
      benchmark::Counter((bench::SecondsAsleep() - asleep) * 1e3, benchmark::Counter::kAvgIterations);
}

// What a thousand waits of 1 ms a second cost by themselves here: poll() with nothing to wait
// for, as hidapi-hidraw's read waits.
void BareWaits(benchmark::State& state) {
  for (auto _ : state) poll(nullptr, 0, 1);
}

// What the line of a text reading on standard output costs by itself: written and flushed, as
// the library does it for every reading (standard output is /dev/null here).
void OutputLine(benchmark::State& state) {
  static const char line[] = "$-23.45 dBm\n";
  for (auto _ : state) {
    std::fwrite(line, 1, sizeof line - 1, stdout);
    std::fflush(stdout);
  }
}

void RawTraceReading(benchmark::State& state) {
  Configure("--delay 0 --form trace");
  void* device = OpenRaw();
  for (auto _ : state) {
    if (!RawTrace(device)) {
      state.SkipWithError("raw trace reading failed");
      break;
    }
  }
  ctx.hid.close(device);
}

void TraceReading(benchmark::State& state) {
  Configure("--delay 0 --form trace");
  double samples[60];
  const long long before = bench::Allocations();
  for (auto _ : state) {
    if (!ctx.library.PmApi_GetPower3(0, kTracePort, kFrequency, samples)) {
      state.SkipWithError("PmApi_GetPower3 failed");
      break;
    }
  }
  CountAllocations(state, before);
}

// Results by measurement name.
// Results by measurement name. A measurement may run in several rounds (taken in turn with the
// one it is compared with): its figures are the medians over the rounds.
struct Figures {
  double realSeconds = 0;                  // per iteration
  double cpuSeconds = 0;                   // per iteration, the whole process
  long long iterations = 0;                // over all rounds
  std::map<std::string, double> counters;  // "resident_before_kb": first round; "allocations": most; else last
  std::string error;
  std::vector<double> roundReal, roundCpu;
};

std::map<std::string, Figures> results;

class Collector : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      Figures& f = results[run.run_name.function_name];
      const bool first = f.iterations == 0;
      f.iterations += run.iterations;
      if (run.error_occurred) f.error = run.error_message;
      if (run.iterations > 0) {
        f.roundReal.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
        f.roundCpu.push_back(run.cpu_accumulated_time / static_cast<double>(run.iterations));
        f.realSeconds = Median(f.roundReal);
        f.cpuSeconds = Median(f.roundCpu);
      }
      for (const auto& [name, counter] : run.counters) {
        if (name == "resident_before_kb" && !first) continue;
        if (name == "allocations" && !first) {
          f.counters[name] = std::max(f.counters[name], counter.value);
          continue;
        }
        f.counters[name] = counter.value;
      }
    }
  }
};

// A measurement of a fixed number of iterations (the second number with --quick).
template <typename Fn>
void Register(const std::string& name, int64_t iterations, int64_t quickIterations, Fn fn) {
  benchmark::RegisterBenchmark(name.c_str(), fn)
      ->Iterations(ctx.quick ? quickIterations : iterations)
      ->UseRealTime()
      ->MeasureProcessCPUTime();
}

void RunRegistered() {
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::ClearRegisteredBenchmarks();
}

// Child mode, under pmsim: the raw client and the library through hidapi-hidraw.
int HidrawReference(const std::vector<std::string>& commandsHex, bool quick, int out) {
  ctx.quick = quick;
  for (const std::string& hex : commandsHex) {
    Report command{};
    for (size_t i = 0; i + 1 < hex.size() && i / 2 < command.size(); i += 2)
      command[i / 2] = static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    ctx.readingCommands.push_back(command);
  }
  void* hidraw = dlopen("libhidapi-hidraw.so.0", RTLD_NOW | RTLD_LOCAL);
  if (hidraw == nullptr) Fail(std::string("cannot load hidapi-hidraw: ") + dlerror());
  BindHid(hidraw, ctx.hid);
  ctx.devicePath = FirstUnitPath();
  Register("hidraw_raw", 2000, 50, [](benchmark::State& state) { RawClient(state, ""); });
  RunRegistered();

  char folder[] = "/tmp/pmbench-hidraw.XXXXXX";
  if (mkdtemp(folder) == nullptr) Fail("mkdtemp failed");
  setenv("PMCORE_UNIT_LOG_DIR", folder, 1);
  unsetenv("PMCORE_HIDAPI");
  LoadLibrary(folder);
  Register("hidraw_library", 2000, 50, [](benchmark::State& state) { GetPower(state, ""); });
  RunRegistered();
  fs::remove_all(folder);

  for (const auto& [name, f] : results)
    dprintf(out, "result %s %.9g %.9g %lld %s\n", name.c_str(), f.realSeconds, f.cpuSeconds, f.iterations,
            f.error.empty() ? "-" : "error");
  return 0;
}

std::string Hex(const Report& command) {
  char text[3];
  std::string hex;
  for (unsigned char byte : command) {
    std::snprintf(text, sizeof text, "%02X", byte);
    hex += text;
  }
  return hex;
}

// Runs the hidraw reference under pmsim and takes its figures.
void RunHidrawReference(int out) {
  std::string command = std::string("'") + PMSIM_PATH + "' -- '" + fs::read_symlink("/proc/self/exe").string() +
                        "' --library '" + ctx.libraryPath + "'" + (ctx.quick ? " --quick" : "") + " --hidraw";
  for (const Report& report : ctx.readingCommands) command += " " + Hex(report);
  // The child's standard output is a pipe to here; its own prints go to /dev/null there.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char name[64], state[16];
    double real = 0, cpu = 0;
    long long iterations = 0;
    if (std::sscanf(line, "result %63s %lf %lf %lld %15s", name, &real, &cpu, &iterations, state) == 5) {
      Figures& f = results[name];
      f.realSeconds = real;
      f.cpuSeconds = cpu;
      f.iterations = iterations;
      if (std::strcmp(state, "-") != 0) f.error = "failed";
    }
  }
  if (pclose(pipe) != 0) dprintf(out, "pmbench: the hidapi-hidraw reference did not run through\n");
}

// The table.

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Micro(double seconds) { return Fixed(seconds * 1e6, 2) + " µs"; }
std::string Milli(double seconds) { return Fixed(seconds * 1e3, 3) + " ms"; }

struct Row {
  std::string what, figure, goal, met;
};

bool Has(const std::string& name) {
  return results.count(name) != 0 && results[name].error.empty() && results[name].iterations > 0;
}

std::string Verdict(bool met) { return met ? "met" : "NOT met"; }

std::vector<Row> Rows() {
  std::vector<Row> rows;
  auto missing = [&](const std::string& what, const std::string& name) {
    rows.push_back({what,
                    results.count(name) != 0 && !results[name].error.empty() ? results[name].error : "not measured", "",
                    ""});
  };

  // Zero latency: the library against the raw client.
  const bool both = Has("raw_0ms") && Has("getpower_0ms");
  if (Has("raw_0ms")) {
    const Figures& raw = results["raw_0ms"];
    rows.push_back({"raw client, set+set+get, 0 ms unit",
                    Micro(raw.realSeconds) + " (CPU " + Micro(raw.cpuSeconds) + ")", "", ""});
  } else {
    missing("raw client, set+set+get, 0 ms unit", "raw_0ms");
  }
  if (both) {
    const Figures& raw = results["raw_0ms"];
    const Figures& lib = results["getpower_0ms"];
    const double ratio = lib.realSeconds / raw.realSeconds;
    rows.push_back(
        {"PmApi_GetPower, 0 ms unit", Micro(lib.realSeconds) + " (CPU " + Micro(lib.cpuSeconds) + ")", "", ""});
    if (Has("output_line"))
      rows.push_back(
          {"  of it, the reading's line on standard output", Micro(results["output_line"].realSeconds), "", ""});
    rows.push_back({"  ratio to the raw client",
                    Fixed(ratio, 2) + " x (CPU " + Fixed(lib.cpuSeconds / raw.cpuSeconds, 2) + " x)", "<= 1.5 x",
                    Verdict(ratio <= 1.5)});
    if (bench::AllocationsCounted()) {
      const double libAllocs = lib.counters.count("allocations") ? lib.counters.at("allocations") : NAN;
      const double rawAllocs = raw.counters.count("allocations") ? raw.counters.at("allocations") : NAN;
      rows.push_back({"  heap allocations per reading",
                      Fixed(libAllocs, 3) + " (raw client " + Fixed(rawAllocs, 3) + ")", "0", Verdict(libAllocs == 0)});
    }
    if (Has("getpower_loss_0ms") && Has("getpower_plain_0ms")) {
      const Figures& loss = results["getpower_loss_0ms"];
      const double extra = loss.realSeconds - results["getpower_plain_0ms"].realSeconds;
      rows.push_back({"  with a path loss table (" + std::to_string(kLossPorts * kLossPointsPerPort) + " points)",
                      Micro(loss.realSeconds) + " (" + (extra >= 0 ? "+" : "") + Micro(extra) + " against " +
                          Micro(results["getpower_plain_0ms"].realSeconds) + " without in turns)",
                      "", ""});
      if (bench::AllocationsCounted()) {
        const double allocs = loss.counters.count("allocations") ? loss.counters.at("allocations") : NAN;
        rows.push_back({"  heap allocations per reading with the table", Fixed(allocs, 3), "0", Verdict(allocs == 0)});
      }
    }
    const double before = lib.counters.at("resident_before_kb");
    const double after = lib.counters.at("resident_after_kb");
    rows.push_back(
        {"resident memory after load", Fixed(results["load"].counters["resident_kb"] / 1024, 1) + " MiB", "", ""});
    rows.push_back({"resident memory after " + std::to_string(lib.iterations) + " readings",
                    Fixed(after / 1024, 1) + " MiB (" + (after - before >= 0 ? "+" : "") + Fixed(after - before, 0) +
                        " KiB over them)",
                    "no growth", Verdict(after - before <= 0)});
  } else {
    missing("PmApi_GetPower, 0 ms unit", "getpower_0ms");
  }

  // 1 ms latency: readings per second against the ideal.
  auto rate = [&](const std::string& what, const std::string& name, double idealSeconds, bool goal) {
    if (!Has(name)) return missing(what, name);
    const double perSecond = 1.0 / results[name].realSeconds;
    const double share = perSecond * idealSeconds * 100;
    rows.push_back({what,
                    Fixed(perSecond, 1) + "/s = " + Fixed(share, 1) + " % of " + Fixed(1 / idealSeconds, 1) + "/s",
                    goal ? ">= 95 %" : "", goal ? Verdict(share >= 95) : ""});
  };
  rate("raw client, 1 ms unit", "raw_1ms", 3e-3, false);
  rate("PmApi_GetPower loop, 1 ms unit", "getpower_1ms", 3e-3, true);
  if (Has("getpower_1ms") && Has("raw_1ms"))
    rows.push_back({"  the loop's rate against the raw client's",
                    Fixed(results["raw_1ms"].realSeconds / results["getpower_1ms"].realSeconds * 100, 1) + " %", "",
                    ""});
  if (Has("pathloss_pairs_1ms")) {
    const Figures& pairs = results["pathloss_pairs_1ms"];
    const double without = pairs.counters.at("without_ms"), with = pairs.counters.at("with_ms");
    rows.push_back({"  with a path loss table (pairs, medians)",
                    (with >= without ? "+" : "") + Fixed((with / without - 1) * 100, 2) + " % (" + Milli(with / 1e3) +
                        " against " + Milli(without / 1e3) + ")",
                    "< 1 %", Verdict(with / without < 1.01)});
    // The same from the 0 ms unit's finer figures: the table's own cost in a 1 ms unit's reading.
    if (Has("getpower_plain_0ms") && Has("getpower_loss_0ms")) {
      const double own = results["getpower_loss_0ms"].realSeconds - results["getpower_plain_0ms"].realSeconds;
      rows.push_back(
          {"  the table's own cost (0 ms unit) in it", Fixed(own / (without / 1e3) * 100, 3) + " %", "", ""});
    }
  } else {
    missing("PmApi_GetPower with a path loss table, 1 ms unit", "pathloss_pairs_1ms");
  }
  rate("MySleep(1) + PmApi_GetPower, 1 ms unit", "viewer_1ms", 4e-3, true);
  if (Has("viewer_1ms") && Has("raw_1ms") && Has("mysleep_1")) {
    const double floor = results["raw_1ms"].realSeconds + results["mysleep_1"].counters["median_ms"] / 1e3;
    rows.push_back({"  against raw client + MySleep(1) median",
                    Fixed(floor / results["viewer_1ms"].realSeconds * 100, 1) + " % of " + Fixed(1 / floor, 1) + "/s",
                    "", ""});
  }

  // Kestrel's capture loop with the bench window's model observing each pass.
  if (Has("capture_1ms") && Has("capture_observed_1ms")) {
    const auto perSecond = [](const Figures& f) { return f.counters.at("passes") / f.realSeconds; };
    const double plain = perSecond(results["capture_1ms"]), observed = perSecond(results["capture_observed_1ms"]);
    rows.push_back({"Kestrel's capture loop, 1 ms unit", Fixed(plain, 1) + "/s", "", ""});
    rows.push_back({"  with the bench window observing",
                    Fixed(observed, 1) + "/s = " + Fixed(observed / plain * 100, 1) + " %", ">= 95 %",
                    Verdict(observed / plain >= 0.95)});
  } else {
    missing("Kestrel's capture loop, 1 ms unit", "capture_observed_1ms");
  }
  if (Has("series_day")) {
    const Figures& f = results["series_day"];
    const double after = f.counters.at("resident_after_kb"), before = f.counters.at("resident_before_kb");
    rows.push_back({"bench series after " + Fixed(f.counters.at("readings") / 1e6, 1) + " M readings (" +
                        Fixed(f.counters.at("readings") / kFullRate / 3600, 1) + " h at " + std::to_string(kFullRate) +
                        "/s)",
                    "resident " + Fixed(after / 1024, 1) + " MiB (+" + Fixed((after - before) / 1024, 1) + " MiB), " +
                        Fixed(f.counters.at("raw_readings") / 1e3, 0) + " k raw, " +
                        Fixed(f.counters.at("buckets"), 0) + " buckets, fed in " + Fixed(f.realSeconds, 1) + " s",
                    "< 64 MiB", Verdict(after / 1024 < 64)});
  } else {
    missing("bench series after a day", "series_day");
  }

  if (Has("getpower_200ms")) {
    const Figures& slow = results["getpower_200ms"];
    const double share = slow.cpuSeconds / slow.realSeconds * 100;
    rows.push_back({"waiting for a 200 ms unit (CPU s per wall s)",
                    Fixed(share, 2) + " % of a core (" + Milli(slow.realSeconds) + " per reading)", "< 2 %",
                    Verdict(share < 2)});
    if (Has("bare_waits")) {
      const Figures& bare = results["bare_waits"];
      rows.push_back({"  1000 bare 1 ms waits a second (poll), no library",
                      Fixed(bare.cpuSeconds / bare.realSeconds * 100, 2) + " % of a core", "", ""});
    }
  } else {
    missing("waiting for a 200 ms unit", "getpower_200ms");
  }

  for (const auto& [name, what] :
       {std::pair<std::string, std::string>{"mysleep_1", "MySleep(1)"}, {"mysleep_100", "MySleep(100)"}}) {
    if (!Has(name)) {
      missing(what, name);
      continue;
    }
    rows.push_back({what,
                    "median " + Milli(results[name].counters["median_ms"] / 1e3) + ", worst " +
                        Milli(results[name].counters["worst_ms"] / 1e3),
                    "", ""});
  }

  if (Has("getpower3_99") && Has("raw_trace")) {
    const Figures& f = results["getpower3_99"];
    const double asleep = f.counters.at("asleep_ms") / 1e3;
    const double unit = 20 * results["raw_trace"].realSeconds / 2;  // 20 exchanges
    rows.push_back({"PmApi_GetPower3 port 99, 0 ms unit",
                    Milli(f.realSeconds) + ": asleep in MySleep " + Milli(asleep) + ", unit " + Micro(unit) +
                        ", outside " + Micro(f.realSeconds - asleep - unit),
                    "", ""});
  } else {
    missing("PmApi_GetPower3 port 99", "getpower3_99");
  }
  if (Has("trace") && Has("raw_trace")) {
    const Figures& f = results["trace"];
    const Figures& raw = results["raw_trace"];
    rows.push_back({"one trace reading (GetPower3 port 5), 0 ms unit",
                    Micro(f.realSeconds) + ", unit (raw set+get) " + Micro(raw.realSeconds) + ", outside " +
                        Micro(f.realSeconds - raw.realSeconds),
                    "", ""});
  } else {
    missing("one trace reading", "trace");
  }

  if (Has("hidraw_raw") && Has("hidraw_library")) {
    const Figures& raw = results["hidraw_raw"];
    const Figures& lib = results["hidraw_library"];
    rows.push_back({"hidapi-hidraw + umockdev: raw client",
                    Micro(raw.realSeconds) + " (CPU " + Micro(raw.cpuSeconds) + ")", "", ""});
    rows.push_back({"hidapi-hidraw + umockdev: PmApi_GetPower",
                    Micro(lib.realSeconds) + " (CPU " + Micro(lib.cpuSeconds) + "), " +
                        Fixed(lib.realSeconds / raw.realSeconds, 2) + " x raw",
                    "", ""});
  } else {
    missing("hidapi-hidraw + umockdev reference", "hidraw_library");
  }
  return rows;
}

// Counts characters, not bytes, for the column widths.
size_t Width(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Pad(const std::string& text, size_t width) {
  return text + std::string(width - std::min(width, Width(text)), ' ');
}

void PrintTable(int out) {
  const std::vector<Row> rows = Rows();
  size_t w[4] = {7, 6, 4, 3};
  for (const Row& r : rows) {
    w[0] = std::max(w[0], Width(r.what));
    w[1] = std::max(w[1], Width(r.figure));
    w[2] = std::max(w[2], Width(r.goal));
    w[3] = std::max(w[3], Width(r.met));
  }
  std::ostringstream table;
  auto line = [&](const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
    table << "| " << Pad(a, w[0]) << " | " << Pad(b, w[1]) << " | " << Pad(c, w[2]) << " | " << Pad(d, w[3]) << " |\n";
  };
  line("measure", "figure", "goal", "met");
  line(std::string(w[0], '-'), std::string(w[1], '-'), std::string(w[2], '-'), std::string(w[3], '-'));
  for (const Row& r : rows) line(r.what, r.figure, r.goal, r.met);
  const std::string text = table.str();
  if (write(out, text.data(), text.size()) < 0) std::perror("pmbench");
}

std::string Machine() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string model = "unknown processor";
  for (std::string l; std::getline(cpuinfo, l);) {
    if (l.rfind("model name", 0) == 0) {
      model = l.substr(l.find(':') + 2);
      break;
    }
  }
  utsname u{};
  uname(&u);
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, Linux " + u.release;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::vector<std::string> hidrawCommands;
  bool hidraw = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
    } else if (arg == "--library" && i + 1 < argc) {
      ctx.libraryPath = fs::absolute(argv[++i]).string();
    } else if (arg == "--hidraw") {
      hidraw = true;
    } else if (hidraw) {
      hidrawCommands.push_back(arg);
    } else {
      std::fprintf(stderr, "usage: pmbench [--quick] [--library PATH]\n");
      return 2;
    }
  }
  // The library's prints (banner, readings) go to /dev/null; the table to the real output.
  std::fflush(stdout);
  const int out = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  if (out < 0 || null < 0 || dup2(null, STDOUT_FILENO) < 0) Fail("cannot redirect standard output");
  close(null);
  // Under pmsim: the figures go to the parent as result lines.
  if (hidraw) return HidrawReference(hidrawCommands, quick, out);
  ctx.quick = quick;

  char folder[] = "/tmp/pmbench.XXXXXX";
  if (mkdtemp(folder) == nullptr) Fail("mkdtemp failed");
  setenv("PMCORE_HIDAPI", STANDIN_LIBRARY, 1);
  setenv("PMSIM_OPTIONS", "", 1);  // one default unit
  unsetenv("PMSIM_SCRIPT");
  setenv("PMCORE_UNIT_LOG_DIR", folder, 1);

  LoadLibrary(folder);
  PreparePathLoss(folder);
  results["load"].counters["resident_kb"] = static_cast<double>(bench::ResidentKb());
  results["load"].iterations = 1;
  // The library bound the stand-in by this path already: this is the same instance.
  void* standin = dlopen(STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (standin == nullptr) Fail("the library did not load the stand-in hidapi");
  BindHid(standin, ctx.hid);
  Bind(standin, "pmsim_configure", ctx.control.configure);
  Bind(standin, "pmsim_command", ctx.control.command);
  ctx.devicePath = FirstUnitPath();

  // The reports of one guarded reading and of one trace reading, as the library sends them.
  double value = 0;
  double samples[60];
  Configure("--delay 0 --form text");
  if (!ctx.library.PmApi_GetPower(0, kPort, kFrequency, &value)) Fail("the library cannot read the unit");
  ctx.readingCommands = LastCommands(3);
  Configure("--delay 0 --form trace");
  if (!ctx.library.PmApi_GetPower3(0, kTracePort, kFrequency, samples)) Fail("the library cannot take a trace");
  ctx.traceCommands = LastCommands(2);

  const char* const zero = "--delay 0 --form text";
  const char* const oneMs = "--delay 1 --form text";
  const char* const slow = "--delay 200 --form text";
  // Compared figures are taken in turns, so that a slower spell of the machine meets both.
  for (int round = 0; round < kRounds; ++round) {
    Register("raw_0ms", 1000000 / kRounds, 2000, [zero](benchmark::State& s) { RawClient(s, zero); });
    Register("getpower_0ms", 1000000 / kRounds, 2000, [zero](benchmark::State& s) { GetPower(s, zero); });
  }
  // With and without a path loss table in turns, after the readings above, so that setting the
  // table stays out of their resident size.
  for (int round = 0; round < kRounds && ctx.pathLoss; ++round) {
    Register("getpower_plain_0ms", 200000 / kRounds, 2000, [zero](benchmark::State& s) { GetPower(s, zero); });
    Register("getpower_loss_0ms", 200000 / kRounds, 2000, [zero](benchmark::State& s) { GetPower(s, zero, true); });
  }
  for (int round = 0; round < kRounds; ++round) {
    Register("raw_1ms", 1000 / kRounds, 4, [oneMs](benchmark::State& s) { RawClient(s, oneMs); });
    Register("getpower_1ms", 1000 / kRounds, 4, [oneMs](benchmark::State& s) { GetPower(s, oneMs); });
  }
  if (ctx.pathLoss) Register("pathloss_pairs_1ms", 1000, 4, [oneMs](benchmark::State& s) { PathLossPairs(s, oneMs); });
  Register("viewer_1ms", 800, 20, [oneMs](benchmark::State& s) { ViewerPass(s, oneMs); });
  // Kestrel's capture loop, with and without the bench window's model observing it, in turns.
  for (int round = 0; round < kRounds; ++round) {
    for (const bool observed : {false, true}) {
      Register(observed ? "capture_observed_1ms" : "capture_1ms", 1, 1, [oneMs, observed](benchmark::State& s) {
        Configure(oneMs);
        bench::CaptureLoop(s, ctx.loadedFile, ctx.quick ? 20 : kCapturePasses, observed);
      });
    }
  }
  Register("series_day", 1, 1, [](benchmark::State& s) { bench::SeriesDay(s, ctx.quick ? 0.1 : 24, kFullRate); });
  Register("getpower_200ms", 6, 1, [slow](benchmark::State& s) { GetPower(s, slow); });
  Register("bare_waits", 2000, 20, BareWaits);
  Register("mysleep_1", 1000, 20, [](benchmark::State& s) { MySleepDuration(s, 1); });
  Register("mysleep_100", 20, 2, [](benchmark::State& s) { MySleepDuration(s, 100); });
  Register("getpower3_99", 3, 1, Statistic);
  Register("output_line", 1000000, 1000, OutputLine);
  Register("raw_trace", 100000, 1000, RawTraceReading);
  Register("trace", 100000, 1000, TraceReading);
  RunRegistered();
  Configure(zero);
  fs::remove_all(folder);

  RunHidrawReference(out);

  dprintf(out, "%s\n\n", Machine().c_str());
  PrintTable(out);
  return 0;
}
