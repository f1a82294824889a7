// The bench window without a toolkit: it observes the readings of the main dialog's capture
// (series, statistics, peak, relative reading, limits, the capture's CSV) and runs what the
// window starts itself (a port scan, a run of traces), each as a job stepped at safe points.
//
// Everything runs on the user-interface thread, and the library's MySleep handles the window's
// events inside library calls. So a handler may run while a reading is in progress, and must
// not call the library then: the library's exchange with the unit is not re-entrant. The model
// therefore calls the library only at safe points, outside any library call:
//   - after each pass of the capture (OnCaptureReading), while a capture runs;
//   - in its own loop (RunJobs), modelled on the capture loop (MySleep(1), one step), while a
//     job runs and no capture does.
// A library call is any of Kestrel's calls but MySleep, the dialog's readings included (LibraryCall,
// binding.h). A capture started inside one is deferred until the call has ended: to the job
// loop's next safe point, or to the return of the capture loop it was clicked in (StartCapture);
// a job started during a capture only sets its plan. The unit's model and count are read only at
// a safe point too.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "csv.h"
#include "limit_check.h"
#include "main_dialog.h"
#include "path_loss.h"
#include "scan.h"
#include "series.h"
#include "stats.h"
#include "status.h"
#include "trace.h"

namespace kestrel {

enum class TrendWindow { kOneMinute, kTenMinutes, kOneHour, kAll };
// 60, 600, 3600, 0 (all).
double WindowSeconds(TrendWindow window);

// kCalibration: a job of the calibration panel's (calibration_model.h), stepped like the others.
enum class Job { kNone, kScan, kTrace, kCalibration };

// What the window shows of the capture, taken from the model at one moment. Each reading is
// judged once, against the limits in force when it came, and both lights and the count of
// readings past a limit read those same verdicts: the latest reading's light can never say
// "above" while the window's says "pass". Without limits in force both lights are off.
struct BenchView {
  bool hasReading = false;    // a pass came since the capture began or was cleared
  bool lastMeasured = false;  // the latest pass gave a level
  double lastDbm = 0;         // its level in dBm (the power box's value)
  std::string lastFailure;    // the library's text of a failed latest pass
  measure::Reference reference;
  measure::Limits limits;  // in dBm, whether a reference is set or not
  measure::Stats window;   // the time window's statistics, levels in dBm
  bool hasPeak = false;
  double peakDbm = 0;
  measure::Verdict lastVerdict = measure::Verdict::kNone;
  measure::Verdict windowVerdict = measure::Verdict::kNone;  // kAbove/kBelow when any reading was outside
  // The path loss table the library has set, and why it was refused when it was.
  pmclient::TableInUse table;
  std::string tableRefusal;
  bool hasLoss = false;  // the latest reading was taken with a table in use: its loss is known
  double lossDb = 0;     // the loss the library added to it

  bool relative() const { return reference.set; }
  // A level as shown: dBm, or dB relative to the reference while one is set.
  double Shown(double dbm) const { return reference.Apply(dbm); }
  size_t outside() const { return window.above + window.below; }
};

// Traces that fail this many times in a row stop: each failed one holds the unit (and a capture
// beside it) for the library's whole wait, seconds long.
constexpr int kTraceFailuresToStop = 3;

// The serial number of the unit the library opened, among those listed: the one chosen (when
// given: if listed), else the only one listed; empty when that does not tell.
std::string OpenedSerial(const std::vector<std::string>& listed, const std::string& chosen);

// While readings fail for want of a unit, the units are counted at most this often: each count
// enumerates the bus and writes the library's log.
constexpr int kUnitCountIntervalMs = 1000;

class BenchModel : public CaptureObserver {
 public:
  explicit BenchModel(measure::Series::Config seriesConfig = {});

  // The unit chosen on the command line (the library's setting names it too); "" for none.
  void ChooseSerial(std::string serial) { chosenSerial_ = std::move(serial); }

  // Binds the bench's exports (BindBenchExports) and reads the unit's serial number, model and
  // port count, at once or, inside a library call, at the next safe point. Call once the dialog
  // has bound the library.
  void Attach();
  bool bound() const;                                    // PmApi_GetPower and MySleep are there
  const std::string& serial() const { return serial_; }  // empty until known
  // What the window shows of the unit and the library: "SIM000000001, T0, 16 ports; Pmcore
  // 6.2.0.1" (the version of the interface Kestrel was built with; the library has no export
  // for its own).
  std::string IdentityText() const;
  const std::string& modelText() const { return modelText_; }  // "T0, 16 ports"
  int portCount() const { return portCount_; }                 // 16 when the record does not say
  bool canScanBySwitch() const;                                // PmApi_SetPort is there
  bool canTrace() const;                                       // PmApi_GetPower3 is there

  // ---- The capture ----
  void OnCaptureReading(const CaptureReading& reading) override;
  // A reading as the capture takes it (for tests and benchmarks without a dialog): t in seconds.
  void AddReading(double t, const CaptureReading& reading, const std::string& failure);

  const measure::Series& series() const { return series_; }
  bool hasReading() const { return !series_.empty(); }
  const CaptureReading& lastReading() const { return last_; }
  void ClearCapture();

  void SetWindow(TrendWindow window) { window_ = window; }
  TrendWindow window() const { return window_; }
  measure::Stats WindowStats() const { return series_.Window(WindowSeconds(window_)); }
  void ResetPeak() { series_.ResetPeak(); }

  // The reference becomes the window's mean; false (nothing changes) when it has no level.
  bool SetReference();
  void ClearReference() { reference_ = {}; }
  const measure::Reference& reference() const { return reference_; }
  // A level as shown: dBm, or dB relative to the reference while one is set.
  double Shown(double dbm) const { return reference_.Apply(dbm); }

  // Limits in dBm, kept when a reference is set: a limit is what the level must stay within,
  // the reference only how it is shown. Readings are judged when they come.
  void SetLimits(const measure::Limits& limits);
  const measure::Limits& limits() const { return limits_; }
  // The capture as the window shows it: one snapshot for one refresh (see BenchView).
  BenchView View() const;
  measure::Verdict LastVerdict() const { return View().lastVerdict; }
  measure::Verdict WindowVerdict() const { return View().windowVerdict; }

  // Every reading since the capture began (or was cleared), in pmctl's CSV format.
  bool SaveCaptureCsv(const std::string& path, std::string* error);

  // ---- Path loss ----
  // Sets the table in file in the library ("" clears), at once or, inside a library call, at the
  // next safe point; what the library made of it shows in the view.
  void SetPathLossTable(const std::string& file);
  const pmclient::TableInUse& pathLossTable() const { return table_; }
  // The reason the table in use was refused ("" while it was not).
  const std::string& tableRefusal() const { return tableRefusal_; }
  // The loss at a port of the scan, at the scan's frequency: false while none is known (no table
  // in use, no scan, or the port has no loss in the table).
  bool ScanLoss(int port, double* lossDb) const;

  // ---- Status ----
  measure::Status CurrentStatus() const;
  // Counts the units again (PmApi_Get_List), learning the opened unit's serial number while it is
  // not known; only when no capture or job runs.
  void RefreshUnitCount();
  // Whether the latest failure is one that only the unit count explains (a failed discovery).
  bool UnitCountWanted() const;
  // Counts the units again when that is wanted and the last count is kUnitCountIntervalMs old;
  // the window's timer calls it.
  void CountUnitsWhenDue();

  // ---- Jobs: scan and traces ----
  // A scan of plan's ports; false when a job runs or the library is not bound. The front end
  // then calls RunJobs from its handler.
  bool StartScan(measure::ScanPlan plan);
  // A scan of ports 1 to the unit's port count.
  measure::ScanPlan DefaultScanPlan(int freqMHz, int settleMs, int count, int referencePort) const;
  // Traces on port at freqMHz, one after another until stopped; false as StartScan, or without
  // PmApi_GetPower3.
  bool StartTrace(int port, int freqMHz);
  void StopJob();
  Job job() const { return job_; }
  // A job of the calibration: step runs at each safe point and says whether the job goes on.
  // False as StartScan.
  bool StartCalibrationJob(std::function<bool()> step);
  // One reading of unit 0 for a job's step (only from inside one: at a safe point).
  bool JobReading(int port, int freqMHz, double* dbm, std::string* failure);

  bool hasScan() const { return scan_ != nullptr; }
  const measure::ScanPlan& scanPlan() const { return scan_->sequencer().plan(); }
  std::vector<measure::ScanRow> ScanRows() const;
  size_t scanPortIndex() const { return scan_ ? scan_->sequencer().portIndex() : 0; }
  bool SaveScanCsv(const std::string& path, std::string* error) const;

  const measure::TraceAccumulator& traces() const { return traces_; }
  void ResetTraces() { traces_.Reset(); }
  // The latest trace's failure, in words for the trace panel ("" once a trace works again):
  // the library's state, how many failed in a row, and whether the traces stopped for it.
  std::string TraceFailureText() const;
  int traceFailures() const { return traceFailures_; }
  int tracePort() const { return tracePort_; }
  int traceFreqMHz() const { return traceFreqMHz_; }

  // ---- Driving, at safe points ----
  // One step of the job when one is due. Only at a safe point (see the top of this file).
  void Pump();
  // Runs the job loop until the job ends, unless a capture or the loop already runs (they
  // step the job then). Call from the handler that started the job.
  void RunJobs();
  // The dialog's start: runs its handler (the capture loop) through RunCapture, or, clicked
  // inside a library call, defers it (DeferCaptureStart). Both front ends route start here.
  void StartCapture(std::function<void()> startCapture);
  // Runs the dialog's start handler (the capture loop) marked as running; then a start deferred
  // during it, at once; once they return, a job still running is taken over by the job loop.
  void RunCapture(std::function<void()> startCapture);
  bool captureRunning() const { return captureLoops_ > 0; }
  // True while one of Kestrel's library calls is in progress (the dialog's or the model's).
  bool inLibraryCall() const { return InLibraryCall(); }
  // A capture's start that came during a library call: run as soon as that call has ended (the
  // job loop's next safe point, or the end of the capture loop it came in).
  void DeferCaptureStart(std::function<void()> startCapture) { deferredStart_ = std::move(startCapture); }
  // The program ends: jobs stop, the job loop returns at its next test.
  void StopAll();

  // Changes with every reading, step or setting: the view repaints when it differs.
  unsigned revision() const { return revision_; }

 private:
  // One library call with the text emptied first: *failure is its own text ("" for none).
  // noteFailure false: a failure leaves the readings' status as it was (a trace's has its own).
  bool CallLibrary(const std::function<bool()>& call, std::string* failure, bool noteFailure = true);
  bool CallSetPort(int port, std::string* failure);
  bool CallGetPower(int port, int freqMHz, double* dbm, std::string* failure);
  bool CallGetPower3(int port, int freqMHz, double* samples, std::string* failure);
  std::string LastErrorText() const;
  void NoteResult(bool ok, const std::string& failure);
  // At a safe point: the table asked for set, then what the library says of the table and of
  // the losses the window shows.
  void ApplyPathLoss();
  void ReadLosses();
  void ReadScanLosses();
  bool CallPathLossAt(int port, int freqMHz, double* lossDb);
  void ReadUnit();  // the model, port count and unit count Attach asks for, when still unread
  std::function<void()> TakeDeferredStart();
  void NoteTraceResult(bool ok, const std::string& failure);
  measure::Status TraceStatus() const;
  // Lists the units (count of them, just counted) and takes the opened one's serial number; at a
  // safe point only.
  void IdentifyUnit(int count);
  double Now() const;

  measure::Series series_;
  CaptureReading last_;
  bool lastFailed_ = false;
  std::string lastFailure_;  // the latest failure's own text, for the status
  TrendWindow window_ = TrendWindow::kOneMinute;
  measure::Reference reference_;
  measure::Limits limits_;
  measure::CaptureLog log_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();

  std::string serial_;
  std::string chosenSerial_;
  int64_t lastUnitCountMs_ = 0;
  std::string modelText_ = "?, 16 ports";
  int portCount_ = 16;
  int unitCount_ = -1;

  Job job_ = Job::kNone;
  std::unique_ptr<measure::ScanRunner> scan_;
  measure::TraceAccumulator traces_;
  int tracePort_ = 1;
  int traceFailures_ = 0;     // in a row
  std::string traceFailure_;  // the library's text of the latest
  int64_t scanStartMs_ = 0;
  bool identifyWanted_ = true;  // the opened unit's serial number is to be learnt
  int traceFreqMHz_ = 2442;

  int captureLoops_ = 0;
  bool jobLoopRunning_ = false;
  bool pumping_ = false;
  bool unitUnread_ = false;
  bool exiting_ = false;
  std::function<void()> deferredStart_;
  std::function<bool()> calibrationStep_;
  unsigned revision_ = 0;

  std::optional<std::string> tableWanted_;  // a table asked for inside a library call
  bool lossesUnread_ = true;                // the table or the scan changed since they were read
  pmclient::TableInUse table_;
  std::string tableRefusal_;
  bool hasLoss_ = false;
  double lossDb_ = 0;
  int lossPort_ = 0, lossFreqMHz_ = 0;  // where lossDb_ was read
  std::map<int, double> scanLosses_;    // by port, at the scan's frequency
};

}  // namespace kestrel
