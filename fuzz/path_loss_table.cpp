// A path loss table as users write it. Besides not crashing, an accepted table must hold what the
// reader promises (each port in rising frequency, losses within their bound) and give, anywhere,
// a loss between its port's smallest and largest; a refusal must name the file.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "path_loss_table.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckPort(const pmcore::PathLossTable& table, int port) {
  const auto& points = table.points[port - 1];
  for (size_t i = 0; i < points.size(); ++i) {
    Check(std::abs(points[i].lossDb) <= pmcore::kPathLossLimitDb);
    if (i > 0) Check(points[i - 1].freqMHz < points[i].freqMHz);
  }
  if (points.empty()) return;
  const auto [low, high] = std::minmax_element(points.begin(), points.end(),
                                               [](const auto& a, const auto& b) { return a.lossDb < b.lossDb; });
  for (const double freqMHz : {0.0, 1.0, 433.0, 2402.5, 2441.0, 5800.0, 9999.0, 20000.0}) {
    double loss = 0;
    Check(pmcore::PathLossAt(table, port, freqMHz, &loss));
    Check(loss >= low->lossDb && loss <= high->lossDb);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  pmcore::PathLossTable table;
  std::string refusal;
  if (!pmcore::ReadPathLossTable(text, "f.csv", &table, &refusal)) {
    Check(refusal.rfind("path loss table f.csv", 0) == 0);
    return 0;
  }
  Check(!table.serial.empty());
  for (int port = 1; port <= pmcore::kPathLossPorts; ++port) CheckPort(table, port);
  return 0;
}
