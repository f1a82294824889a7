// What pmctl serve shows at /metrics, in Prometheus' text format: the polled readings, counts of
// readings and failures, whether the unit answers, and the process's basics.
//
// The owner thread writes (it alone calls the library); the HTTP server's threads only render
// a copy. The points to poll come from --poll ("1@2442,2@2442": port@MHz).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "library_texts.h"

namespace pmctl {

struct PollPoint {
  int port = 0;
  int freqMHz = 0;
};

// "1@2442,2@2442" into points; false with *error saying which item is wrong.
bool ParsePollPoints(const std::string& text, std::vector<PollPoint>* points, std::string* error);

// Why a reading failed, as the label reason of pmcore_reading_failures_total: a small fixed set,
// from the condition of the reading's own last-error text, so that no text of the unit can make
// new series.
std::string FailureReason(pmclient::Condition condition);

class Metrics {
 public:
  explicit Metrics(std::vector<PollPoint> points);

  void SetSerial(const std::string& serial);
  void SetUnitUp(bool up);
  void SetClients(int clients);
  // Counts a reading of any kind (SCPI or poll); reason is FailureReason's when it failed.
  void CountReading(bool ok, const std::string& reason);
  // The latest reading of polled point `index` in dBm; none after a failure, so the series goes stale.
  void SetPoint(size_t index, std::optional<double> dbm);

  // The page, with the process's own process_* metrics read now.
  std::string Render() const;

 private:
  mutable std::mutex mutex_;
  std::vector<PollPoint> points_;
  std::vector<std::optional<double>> values_;
  std::string serial_;
  bool unitUp_ = false;
  int clients_ = 0;
  std::uint64_t readings_ = 0;
  std::map<std::string, std::uint64_t> failures_;
};

}  // namespace pmctl
