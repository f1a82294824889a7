/*
 * Builds the Prometheus text page that pmctl serve shows at /metrics. Metrics keeps one
 * mutex-guarded record, filled by the Set* and CountReading calls: the unit's serial, whether it
 * is up, the SCPI client count, the total of readings, failure counts by reason, and the latest
 * dBm of each poll point. Render formats that record under the lock, then appends process_* values
 * read from /proc. ParsePollPoints turns --poll text into the points given to the constructor, and
 * their order fixes the index SetPoint takes. FailureReason folds a library condition into the
 * fixed reason labels, so counts land on series that already exist.
 */
#include "metrics.h"

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "envelope.h"

namespace pmctl {

namespace {

// The failure reasons, each shown from the start (at 0) so that rate() sees the first failure.
const char* const kReasons[] = {"unit_lost", "no_unit", "over_range", "no_text", "other"};

// Escapes backslash, double quote and line end for a label value in the text format, e.g. a"b
// becomes a\"b and a line end becomes the two characters \n.
std::string Escaped(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

// %.15g gives at most 15 significant digits, so -22.95 prints as -22.95 and not as its binary
// expansion; very small watt values come out in exponent form, e.g. 1e-06.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

// The HELP and TYPE lines of a family, written once, before that family's samples.
void Family(std::string* page, const char* name, const char* type, const char* help) {
  *page += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// The process_* basics Prometheus' client libraries export, from /proc/self.
void ProcessMetrics(std::string* page) {
  std::ifstream statFile("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  // The fields after the command name, which may hold blanks, in brackets.
  const size_t close = stat.rfind(')');
  // Without a closing bracket nothing can be parsed, and the page then carries no process_*
  // metrics at all.
  if (close == std::string::npos) return;
  // +2 skips the bracket and the blank after it, so the first token is the state (field 3).
  std::istringstream fields(stat.substr(close + 2));
  std::vector<std::string> field((std::istream_iterator<std::string>(fields)), std::istream_iterator<std::string>());
  // stat(5) numbers them from 1 with the state third: index = number - 3.
  const auto at = [&](int number) { return std::stod(field.at(static_cast<size_t>(number - 3))); };
  // utime, stime and starttime in stat are in clock ticks; dividing by this gives seconds.
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const double pageSize = static_cast<double>(sysconf(_SC_PAGESIZE));
  double bootTime = 0;
  std::ifstream system("/proc/stat");
  for (std::string line; std::getline(system, line);) {
    // btime is the boot time in seconds since the epoch. The start time is btime + starttime /
    // ticks, e.g. btime 1000 and starttime 250 at 100 ticks give 1002.5.
    if (line.rfind("btime ", 0) == 0) bootTime = std::stod(line.substr(6));
  }
  int openFds = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(folder)) openFds += entry->d_name[0] != '.';
    closedir(folder);
    // Entries starting with '.' (. and ..) were not counted, but the descriptor opendir holds is
    // among them.
    --openFds;  // the folder's own descriptor
  }
  rlimit limit{};
  // The soft limit, rlim_cur, is what process_max_fds reports.
  getrlimit(RLIMIT_NOFILE, &limit);

  // Fields 14 and 15 are user and system ticks, e.g. 300 + 100 at 100 ticks a second is 4 seconds.
  // field.at throws std::out_of_range if stat has fewer fields.
  Family(page, "process_cpu_seconds_total", "counter", "Total user and system CPU time spent in seconds.");
  *page += "process_cpu_seconds_total " + Number((at(14) + at(15)) / ticks) + "\n";
  Family(page, "process_start_time_seconds", "gauge", "Start time of the process since unix epoch in seconds.");
  *page += "process_start_time_seconds " + Number(bootTime + at(22) / ticks) + "\n";
  Family(page, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.");
  *page += "process_virtual_memory_bytes " + Number(at(23)) + "\n";
  // Field 23 is already in bytes; field 24 counts pages, hence the page size.
  Family(page, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.");
  *page += "process_resident_memory_bytes " + Number(at(24) * pageSize) + "\n";
  Family(page, "process_open_fds", "gauge", "Number of open file descriptors.");
  *page += "process_open_fds " + std::to_string(openFds) + "\n";
  Family(page, "process_max_fds", "gauge", "Maximum number of open file descriptors.");
  *page += "process_max_fds " + Number(static_cast<double>(limit.rlim_cur)) + "\n";
}

}  // namespace

// Items are split on commas, and each must be exactly PORT@MHZ: sscanf returns 3 when characters
// follow, so "1@2442x" is refused. An empty item, as in ",1@2442", makes sscanf return EOF and is
// refused too. Points before a bad item stay appended to *points.
bool ParsePollPoints(const std::string& text, std::vector<PollPoint>* points, std::string* error) {
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ',');) {
    PollPoint point;
    char rest = 0;
    if (std::sscanf(item.c_str(), "%d@%d%c", &point.port, &point.freqMHz, &rest) != 2 ||
        !pmclient::IsPort(point.port)) {
      *error = "--poll: \"" + item + "\" is not PORT@MHZ with a port of " + std::to_string(pmclient::kFirstPort) +
               " to " + std::to_string(pmclient::kLastPort);
      return false;
    }
    // A point the unit cannot read would count a failure at every poll, and an alert on failures
    // is meant for the unit.
    if (!pmclient::InPowerWindow(point.freqMHz)) {
      *error = "--poll: \"" + item + "\": the unit reads " + pmclient::PowerWindowsText() + ", not " +
               std::to_string(point.freqMHz) + " MHz";
      return false;
    }
    points->push_back(point);
  }
  // Empty text yields no item, so the loop never ran.
  if (points->empty()) *error = "--poll: no point given (PORT@MHZ,...)";
  return !points->empty();
}

// The strings returned are exactly those of kReasons. Every cause of an absent or unusable unit
// counts as no_unit, and any condition not listed counts as other.
std::string FailureReason(pmclient::Condition condition) {
  switch (condition) {
    case pmclient::Condition::kNoText:
      return "no_text";
    case pmclient::Condition::kUnitLost:
      return "unit_lost";
    case pmclient::Condition::kOverRange:
      return "over_range";
    case pmclient::Condition::kNoUnit:
    case pmclient::Condition::kSeveralUnits:
    case pmclient::Condition::kNotOpened:
    case pmclient::Condition::kNotInitialised:
      return "no_unit";
    default:
      return "other";
  }
}

// values_ starts as one empty value per point, so no power series appears until SetPoint gives it
// one. Every reason is seeded at 0.
Metrics::Metrics(std::vector<PollPoint> points) : points_(std::move(points)), values_(points_.size()) {
  for (const char* reason : kReasons) failures_[reason] = 0;
}

void Metrics::SetSerial(const std::string& serial) {
  std::lock_guard<std::mutex> lock(mutex_);
  serial_ = serial;
}

void Metrics::SetUnitUp(bool up) {
  std::lock_guard<std::mutex> lock(mutex_);
  unitUp_ = up;
}

void Metrics::SetClients(int clients) {
  std::lock_guard<std::mutex> lock(mutex_);
  clients_ = clients;
}

void Metrics::CountReading(bool ok, const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++readings_;
  // operator[] would add a new series for a reason outside kReasons; FailureReason's strings stay
  // inside it.
  if (!ok) ++failures_[reason];
}

void Metrics::SetPoint(size_t index, std::optional<double> dbm) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An index past the points is ignored. nullopt drops that point's series from the next page.
  if (index < values_.size()) values_[index] = dbm;
}

std::string Metrics::Render() const {
  std::string page;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string serial = "serial=\"" + Escaped(serial_) + "\"";
    std::string dbm, watts;
    for (size_t k = 0; k < points_.size(); ++k) {
      // A point without a value writes no sample, though its family's HELP and TYPE lines are
      // still written.
      if (!values_[k]) continue;
      // The MHz text with six zeros appended is the frequency in Hz, e.g. 2442 becomes
      // "2442000000".
      const std::string labels = "{" + serial + ",port=\"" + std::to_string(points_[k].port) + "\",frequency_hz=\"" +
                                 std::to_string(points_[k].freqMHz) + "000000\"} ";
      dbm += "pmcore_power_dbm" + labels + Number(*values_[k]) + "\n";
      // W = 10^((dBm − 30) / 10): 0 dBm gives 0.001 and -30 dBm gives 1e-06.
      watts += "pmcore_power_watts" + labels + Number(std::pow(10.0, (*values_[k] - 30.0) / 10.0)) + "\n";
    }
    Family(&page, "pmcore_power_dbm", "gauge", "Latest polled power reading in dBm.");
    page += dbm;
    Family(&page, "pmcore_power_watts", "gauge", "Latest polled power reading in watts.");
    page += watts;
    Family(&page, "pmcore_readings_total", "counter", "Readings taken from the unit (polls and SCPI).");
    page += "pmcore_readings_total{" + serial + "} " + std::to_string(readings_) + "\n";
    Family(&page, "pmcore_reading_failures_total", "counter", "Readings that failed, by reason.");
    // std::map iterates in key order, so the reasons come out alphabetically.
    for (const auto& [reason, count] : failures_)
      page += "pmcore_reading_failures_total{" + serial + ",reason=\"" + reason + "\"} " + std::to_string(count) + "\n";
    Family(&page, "pmcore_unit_up", "gauge", "1 when the unit answered the latest call, 0 when it was lost or absent.");
    page += "pmcore_unit_up{" + serial + "} " + std::string(unitUp_ ? "1" : "0") + "\n";
    Family(&page, "pmcore_scpi_clients", "gauge", "SCPI clients connected.");
    page += "pmcore_scpi_clients " + std::to_string(clients_) + "\n";
  }
  // Read after the lock is released, so the file reads of /proc never hold up the writers.
  ProcessMetrics(&page);
  return page;
}

}  // namespace pmctl
