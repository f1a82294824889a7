#include "bench_window.h"

#include <cmath>
#include <map>
#include <string>

#include "bench_model.h"
#include "binding.h"
#include "library_texts.h"
#include "main_dialog.h"
#include "resident_memory.h"
#include "series.h"

namespace bench {

namespace {

constexpr int kSecondsPerHour = 3600;

// The main dialog without a toolkit: its boxes are strings, its boxes and buttons do nothing.
// The capture loop, its data exchange and number formatting run as in Kestrel.
class HeadlessDialog : public kestrel::MainDialog {
 public:
  std::string ControlText(int id) const override {
    const auto found = texts_.find(id);
    return found != texts_.end() ? found->second : std::string();
  }
  void SetControlText(int id, const std::string& text) override { texts_[id] = text; }
  void RejectEntry(int, const std::string&) override {}
  void DebugOutput(const std::string&) override {}
  void EnableControl(int, bool) override {}
  void ShowMessage(const std::string&, const std::string&) override {}
  void EndModalRun(int) override {}

 private:
  std::map<int, std::string> texts_;
};

// MySleep as the loop calls it, ending the capture after a number of passes: the loop tests the
// stop flag at the top of the next pass, as after a click on stop handled in this wait.
kestrel::MySleepFunction g_librarySleep = nullptr;
int g_passesLeft = 0;

void PMAPI_CALL CountingSleep(unsigned ms) {
  g_librarySleep(ms);
  if (--g_passesLeft <= 0) g_stopCapture = true;
}

}  // namespace

void CaptureLoop(benchmark::State& state, const std::string& libraryFile, int passes, bool observed) {
  std::string reason;
  if (kestrel::BindLibrary(libraryFile.c_str(), &reason) != kestrel::Binding::kBound) {
    state.SkipWithError(("Kestrel's binding failed: " + reason).c_str());
    return;
  }
  g_librarySleep = g_mySleep;
  g_mySleep = &CountingSleep;
  HeadlessDialog dialog;
  dialog.UpdateData(false);
  kestrel::BenchModel model;
  if (observed) {
    model.Attach();
    dialog.SetCaptureObserver(&model);
  }
  for (auto _ : state) {
    g_passesLeft = passes;
    dialog.OnStartCapture();
  }
  state.counters["passes"] = static_cast<double>(passes);
  g_getPower = nullptr;
  g_mySleep = nullptr;
}

void SeriesDay(benchmark::State& state, double hours, int perSecond) {
  const long before = ResidentKb();
  const auto readings = static_cast<long long>(hours * kSecondsPerHour * perSecond);
  measure::Series series;
  for (auto _ : state) {
    for (long long i = 0; i < readings; ++i) {
      // A level that moves a little, and a failure now and then, as a real capture has.
      const double t = static_cast<double>(i) / perSecond;
      if (i % 100000 == 99999) {
        series.AddFailure(t, pmclient::TextOf(pmclient::Condition::kNoReading));
      } else {
        series.AddLevel(t, -20.0 + 0.3 * std::sin(static_cast<double>(i) * 1e-3));
      }
    }
    benchmark::DoNotOptimize(series.Window(0).meanDbm);
  }
  state.counters["readings"] = static_cast<double>(readings);
  state.counters["resident_before_kb"] = static_cast<double>(before);
  state.counters["resident_after_kb"] = static_cast<double>(ResidentKb());
  state.counters["raw_readings"] = static_cast<double>(series.rawCount());
  state.counters["buckets"] = static_cast<double>(series.bucketCount());
}

}  // namespace bench
