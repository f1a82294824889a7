#include "path_loss.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <sstream>
#include <system_error>
#include <utility>

namespace pmclient {

namespace {

// Room for the file name PmApi_GetPathLossFile copies: longer names come back cut, which only a
// display of the name can meet.
constexpr int kFileNameRoom = 4096;
// Digits after the point in the table: the unit reads to a hundredth of a dB.
constexpr int kLossDecimals = 2;
constexpr int kSigmaDecimals = 3;
constexpr int kLevelDecimals = 2;
constexpr double kDbPerDecade = 10.0;
// Beside the table while it is written, so that a reader never meets half a table.
const char kTemporarySuffix[] = ".tmp";

double MilliwattsOf(double dbm) { return std::pow(10.0, dbm / kDbPerDecade); }
double DbmOf(double milliwatts) { return kDbPerDecade * std::log10(milliwatts); }

// A number in the C locale with a fixed number of decimals, whatever the process's locale.
std::string Fixed(double value, int decimals) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << std::fixed << std::setprecision(decimals) << value;
  return text.str();
}

}  // namespace

TableInUse PathLossTable(const pmapi::Api& api) {
  TableInUse table;
  if (api.PmApi_GetPathLossFile == nullptr) return table;
  char file[kFileNameRoom] = "";
  const int state = api.PmApi_GetPathLossFile(file, kFileNameRoom);
  if (state == static_cast<int>(TableState::kInUse) || state == static_cast<int>(TableState::kRefused)) {
    table.state = static_cast<TableState>(state);
    table.file = file;
  }
  return table;
}

Outcome SetPathLossTable(const pmapi::Api& api, const std::string& file) {
  if (file.empty()) {
    if (api.PmApi_ClearPathLoss != nullptr) api.PmApi_ClearPathLoss();
    return Outcome{true, "", Condition::kNoText};
  }
  return FreshCall(api, [&] { return api.PmApi_SetPathLoss != nullptr && api.PmApi_SetPathLoss(file.c_str()); });
}

Outcome PathLossAt(const pmapi::Api& api, int port, int freqMHz, double* lossDb) {
  return FreshCall(api,
                   [&] { return api.PmApi_GetPathLoss != nullptr && api.PmApi_GetPathLoss(0, port, freqMHz, lossDb); });
}

// A plan asks for one reading per point at least, and never waits a negative time.
CalibrationRun::CalibrationRun(CalibrationPlan plan) : plan_(std::move(plan)) {
  plan_.count = std::max(plan_.count, 1);
  plan_.settleMs = std::max(plan_.settleMs, 0);
}

CalibrationRun::Step CalibrationRun::Next() const {
  if (portIndex_ >= plan_.ports.size() || plan_.freqsMHz.empty()) return Step::kDone;
  if (!plan_.allConnected && !sourceMoved_) return Step::kMoveSource;
  if (plan_.settleMs > 0 && !settled_) return Step::kSettle;
  return Step::kRead;
}

int CalibrationRun::port() const { return Next() == Step::kDone ? 0 : plan_.ports[portIndex_]; }

int CalibrationRun::freqMHz() const { return Next() == Step::kDone ? 0 : plan_.freqsMHz[freqIndex_]; }

namespace {

// The steps of one point (a port at a frequency): its wait, if any, and its readings.
int StepsPerPoint(const CalibrationPlan& plan) { return plan.count + (plan.settleMs > 0 ? 1 : 0); }

// The steps of one port: the source moved to it, unless it is on every path already, and its points.
int StepsPerPort(const CalibrationPlan& plan) {
  return (plan.allConnected ? 0 : 1) + static_cast<int>(plan.freqsMHz.size()) * StepsPerPoint(plan);
}

}  // namespace

int CalibrationRun::total() const {
  return plan_.freqsMHz.empty() ? 0 : static_cast<int>(plan_.ports.size()) * StepsPerPort(plan_);
}

int CalibrationRun::done() const {
  if (Next() == Step::kDone) return total();
  const bool moved = !plan_.allConnected && sourceMoved_;
  return static_cast<int>(portIndex_) * StepsPerPort(plan_) + (moved ? 1 : 0) +
         static_cast<int>(freqIndex_) * StepsPerPoint(plan_) + (settled_ ? 1 : 0) + static_cast<int>(readings_.size());
}

// Each report counts only as the answer to the step asked for: a report out of turn changes nothing.
void CalibrationRun::SourceMoved() {
  if (Next() == Step::kMoveSource) sourceMoved_ = true;
}

void CalibrationRun::Settled() {
  if (Next() == Step::kSettle) settled_ = true;
}

void CalibrationRun::Record(double dbm) {
  if (Next() != Step::kRead) return;
  readings_.push_back(dbm);
  if (static_cast<int>(readings_.size()) < plan_.count) return;
  points_.push_back(SummarisePoint(port(), freqMHz(), plan_.sourceLevelDbm, readings_));
  readings_.clear();
  settled_ = false;
  if (++freqIndex_ < plan_.freqsMHz.size()) return;
  freqIndex_ = 0;
  sourceMoved_ = false;
  ++portIndex_;
}

// The mean is taken in mW, as the power arriving is what the path loses; the spread is told in dB,
// as the readings come.
CalibrationPoint SummarisePoint(int port, int freqMHz, double sourceLevelDbm, const std::vector<double>& dbm) {
  CalibrationPoint point;
  point.port = port;
  point.freqMHz = freqMHz;
  point.count = static_cast<int>(dbm.size());
  if (dbm.empty()) return point;
  const double n = static_cast<double>(dbm.size());
  double milliwatts = 0.0;
  double sumDbm = 0.0;
  for (double reading : dbm) {
    milliwatts += MilliwattsOf(reading);
    sumDbm += reading;
  }
  point.meanDbm = DbmOf(milliwatts / n);
  // The sample deviation: the readings are a sample of what the path does.
  if (dbm.size() > 1) {
    const double meanOfDbm = sumDbm / n;
    double squares = 0.0;
    for (double reading : dbm) squares += (reading - meanOfDbm) * (reading - meanOfDbm);
    point.sigmaDb = std::sqrt(squares / (n - 1.0));
  }
  point.lossDb = sourceLevelDbm - point.meanDbm;
  return point;
}

std::string CalibrationTableText(const std::string& serial, const std::string& dateUtc, double sourceLevelDbm,
                                 const std::vector<CalibrationPoint>& points) {
  std::string text = "# Pmcore path loss\n";
  text += "# serial: " + serial + "\n";
  text += "# date: " + dateUtc + "\n";
  text += "# source level: " + Fixed(sourceLevelDbm, kLevelDecimals) + " dBm\n";
  text += "port,freq_mhz,loss_db,sigma_db,count\n";
  for (const CalibrationPoint& point : points) {
    text += std::to_string(point.port) + "," + std::to_string(point.freqMHz) + "," +
            Fixed(point.lossDb, kLossDecimals) + "," + Fixed(point.sigmaDb, kSigmaDecimals) + "," +
            std::to_string(point.count) + "\n";
  }
  return text;
}

std::string DateUtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char text[sizeof "2000-01-01T00:00:00Z"] = "";
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

bool WriteTableFile(const std::string& file, const std::string& text, std::string* error) {
  namespace fs = std::filesystem;
  const fs::path target = fs::u8path(file);
  fs::path temporary = target;
  temporary += kTemporarySuffix;
  errno = 0;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out) out.close();
    if (!out) {
      const int reason = errno;
      std::error_code ignored;
      fs::remove(temporary, ignored);
      *error = "cannot write " + file + (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string());
      return false;
    }
  }
  std::error_code failed;
  fs::rename(temporary, target, failed);
  if (!failed) return true;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  *error = "cannot write " + file + ": " + failed.message();
  return false;
}

}  // namespace pmclient
