#include "bench_model.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "binding.h"
#include "fresh_call.h"

namespace kestrel {

namespace {

constexpr int kDefaultPortCount = 16;
constexpr int kRecordFieldSize = 16;  // PmApi_GetModel's fields
constexpr int kSerialSize = 13;       // PmApi_Get_Device's serial number
constexpr double kOneMinuteS = 60, kTenMinutesS = 600, kOneHourS = 3600;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(measure::Clock::now().time_since_epoch()).count();
}

}  // namespace

std::string OpenedSerial(const std::vector<std::string>& listed, const std::string& chosen) {
  // With a unit chosen, the library opens that one or none.
  if (!chosen.empty()) {
    return std::find(listed.begin(), listed.end(), chosen) != listed.end() ? chosen : std::string();
  }
  return listed.size() == 1 ? listed.front() : std::string();
}

double WindowSeconds(TrendWindow window) {
  switch (window) {
    case TrendWindow::kOneMinute:
      return kOneMinuteS;
    case TrendWindow::kTenMinutes:
      return kTenMinutesS;
    case TrendWindow::kOneHour:
      return kOneHourS;
    case TrendWindow::kAll:
      break;
  }
  return 0;
}

BenchModel::BenchModel(measure::Series::Config seriesConfig) : series_(seriesConfig) {}

void BenchModel::Attach() {
  BindBenchExports();
  unitUnread_ = true;
  // Opened from a handler inside a reading (Ctrl+B during a capture): the unit is asked at the
  // next safe point instead.
  if (!InLibraryCall()) ReadUnit();
}

void BenchModel::ReadUnit() {
  if (!unitUnread_) return;
  unitUnread_ = false;
  if (g_benchApi.PmApi_GetModel != nullptr) {
    const LibraryCall call;
    int ports = 0;
    char type[kRecordFieldSize] = {};
    char* typeBuffer = type;
    g_benchApi.PmApi_GetModel(&ports, &typeBuffer, nullptr, nullptr, nullptr, nullptr, nullptr);
    type[kRecordFieldSize - 1] = '\0';
    portCount_ = ports > 0 ? ports : kDefaultPortCount;
    modelText_ = measure::ModelText(type, ports);
  }
  RefreshUnitCount();
  ApplyPathLoss();
  ++revision_;
}

bool BenchModel::bound() const { return g_benchApi.PmApi_GetPower != nullptr && g_benchApi.MySleep != nullptr; }

bool BenchModel::canScanBySwitch() const { return g_benchApi.PmApi_SetPort != nullptr; }

bool BenchModel::canTrace() const { return bound() && g_benchApi.PmApi_GetPower3 != nullptr; }

double BenchModel::Now() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string BenchModel::LastErrorText() const {
  if (g_benchApi.PmApi_GetLastError == nullptr) return "";
  const char* text = g_benchApi.PmApi_GetLastError();
  std::string result = text != nullptr ? text : "";
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

// ---- The capture ----------------------------------------------------------------------------

void BenchModel::OnCaptureReading(const CaptureReading& reading) {
  AddReading(Now(), reading, reading.measured ? std::string() : LastErrorText());
  // A reading that works means the unit is open: which one it is, the list tells now.
  if (reading.measured && identifyWanted_ && !InLibraryCall() && g_benchApi.PmApi_Get_List != nullptr) {
    const LibraryCall marked;
    int count = 0;
    g_benchApi.PmApi_Get_List(&count);
    IdentifyUnit(count);
  }
  // The dialog's readings do not empty the text first: emptied here, between two of them, the
  // next failure's text is its own.
  if (g_benchApi.PmApi_ClearLastError != nullptr) g_benchApi.PmApi_ClearLastError();
  // After the pass's value is shown, outside any library call: the job's step may run here.
  ReadUnit();
  Pump();
}

void BenchModel::AddReading(double t, const CaptureReading& reading, const std::string& failure) {
  last_ = reading;
  NoteResult(reading.measured, failure);
  measure::CaptureRecord record;
  record.timeMs = NowMs();
  record.port = static_cast<int16_t>(reading.port);
  record.freqMHz = static_cast<int16_t>(reading.freqMHz);
  record.ok = reading.measured;
  if (reading.measured) {
    const double shown = Shown(reading.shown);
    const measure::Verdict verdict = limits_.Judge(reading.shown);
    series_.AddLevel(t, reading.shown, verdict);
    record.dbm = static_cast<float>(reading.shown);
    record.relative = reference_.set;
    record.relativeDb = static_cast<float>(shown);
    record.verdict = verdict;
  } else {
    series_.AddFailure(t, failure);
    // Another unit may be found after this one went away; until one is open, no serial holds.
    const measure::Status status = measure::DescribeStatus({true, true, failure, -1});
    if (status.condition == measure::Condition::kUnitLost) serial_.clear();
    if (serial_.empty()) identifyWanted_ = true;
  }
  log_.Append(record, reading.captureStartMs);
  ++revision_;
}

void BenchModel::ClearCapture() {
  series_.Clear();
  log_.Clear();
  ++revision_;
}

bool BenchModel::SetReference() {
  const measure::Stats stats = WindowStats();
  if (!stats.HasLevel()) return false;
  reference_.set = true;
  reference_.dbm = stats.meanDbm;
  ++revision_;
  return true;
}

void BenchModel::SetLimits(const measure::Limits& limits) {
  limits_ = limits;
  ++revision_;
}

namespace {

// The window's light from the verdicts its readings got when they came.
measure::Verdict WindowVerdictOf(const measure::Stats& stats) {
  if (stats.above > 0) return measure::Verdict::kAbove;
  if (stats.below > 0) return measure::Verdict::kBelow;
  return stats.passed > 0 ? measure::Verdict::kPass : measure::Verdict::kNone;
}

}  // namespace

BenchView BenchModel::View() const {
  BenchView view;
  view.hasReading = !series_.empty();
  view.reference = reference_;
  view.limits = limits_;
  view.window = WindowStats();
  view.hasPeak = series_.hasPeak();
  view.peakDbm = series_.peak();
  view.table = table_;
  view.tableRefusal = tableRefusal_;
  if (!view.hasReading) return view;
  const measure::Sample& latest = series_.latest();
  view.lastMeasured = latest.ok();
  view.lastDbm = last_.shown;
  view.lastFailure = series_.FailureText(latest);
  view.hasLoss = hasLoss_ && latest.ok();
  view.lossDb = lossDb_;
  if (!limits_.Any()) return view;
  view.lastVerdict = latest.verdict;
  view.windowVerdict = WindowVerdictOf(view.window);
  return view;
}

bool BenchModel::SaveCaptureCsv(const std::string& path, std::string* error) {
  return log_.Save(path, serial_, modelText_, error);
}

// ---- Path loss ------------------------------------------------------------------------------

void BenchModel::SetPathLossTable(const std::string& file) {
  tableWanted_ = file;
  // A handler that runs inside a capture's or a job's waits (a job's step included: a cancel
  // clicked inside its reading) leaves it to their next safe point, or to their end.
  const bool safe = !InLibraryCall() && (pumping_ || (captureLoops_ == 0 && !jobLoopRunning_));
  if (safe) ApplyPathLoss();
}

bool BenchModel::ScanLoss(int port, double* lossDb) const {
  const auto loss = scanLosses_.find(port);
  if (loss == scanLosses_.end()) return false;
  *lossDb = loss->second;
  return true;
}

void BenchModel::ApplyPathLoss() {
  // A library without path loss: every reading is as it came, and the window says no table.
  if (g_benchApi.PmApi_GetPathLossFile == nullptr || g_benchApi.PmApi_SetPathLoss == nullptr) return;
  if (tableWanted_) {
    const std::string file = std::move(*tableWanted_);
    tableWanted_.reset();
    const LibraryCall call;
    const pmclient::Outcome outcome = pmclient::SetPathLossTable(g_benchApi, file);
    tableRefusal_ = outcome.ok ? std::string() : outcome.text;
    lossesUnread_ = true;
  }
  ReadLosses();
}

bool BenchModel::CallPathLossAt(int port, int freqMHz, double* lossDb) {
  const LibraryCall call;
  return pmclient::PathLossAt(g_benchApi, port, freqMHz, lossDb).ok;
}

void BenchModel::ReadLosses() {
  const bool moved = last_.port != lossPort_ || last_.freqMHz != lossFreqMHz_;
  if (!lossesUnread_ && !(last_.measured && moved)) return;
  if (lossesUnread_) {
    {
      const LibraryCall call;
      table_ = pmclient::PathLossTable(g_benchApi);
    }
    if (table_.state != pmclient::TableState::kRefused) tableRefusal_.clear();
    // A table refused before the window knew (set when the library loaded): any loss asked for
    // fails with the refusal.
    if (table_.state == pmclient::TableState::kRefused && tableRefusal_.empty()) {
      const LibraryCall call;
      double unused = 0;
      tableRefusal_ = pmclient::PathLossAt(g_benchApi, last_.port, last_.freqMHz, &unused).text;
    }
    ReadScanLosses();
    lossesUnread_ = false;
  }
  lossPort_ = last_.port;
  lossFreqMHz_ = last_.freqMHz;
  hasLoss_ = table_.state == pmclient::TableState::kInUse && CallPathLossAt(lossPort_, lossFreqMHz_, &lossDb_);
  ++revision_;
}

void BenchModel::ReadScanLosses() {
  scanLosses_.clear();
  if (!scan_ || table_.state != pmclient::TableState::kInUse) return;
  const measure::ScanPlan& plan = scanPlan();
  for (int port : plan.ports) {
    double loss = 0;
    if (CallPathLossAt(port, plan.freqMHz, &loss)) scanLosses_[port] = loss;
  }
}

// ---- Status ---------------------------------------------------------------------------------

measure::Status BenchModel::CurrentStatus() const {
  measure::StatusInput input;
  input.libraryBound = g_getPower != nullptr && g_mySleep != nullptr;
  input.readingFailed = lastFailed_;
  input.lastError = lastFailure_;
  input.unitCount = unitCount_;
  const measure::Status status = measure::DescribeStatus(input);
  // The capture's state comes first; while it is fine, failing traces say why they fail.
  if (status.condition == measure::Condition::kOk && traceFailures_ > 0) return TraceStatus();
  return status;
}

bool BenchModel::UnitCountWanted() const {
  // The library ends a failed discovery with one text whatever the cause; only the count tells
  // no unit from more than one. Listing the units is not done otherwise: each list enumerates the
  // bus and writes the library's log.
  if (!lastFailed_) return false;
  switch (pmclient::Classify(lastFailure_)) {
    case pmclient::Condition::kNoUnit:
    case pmclient::Condition::kSeveralUnits:
    case pmclient::Condition::kNotOpened:
    case pmclient::Condition::kNotInitialised:
      return true;
    default:
      return false;
  }
}

void BenchModel::CountUnitsWhenDue() {
  if (!UnitCountWanted()) return;
  const int64_t now = NowMs();
  if (now - lastUnitCountMs_ < kUnitCountIntervalMs) return;
  lastUnitCountMs_ = now;
  RefreshUnitCount();
}

void BenchModel::RefreshUnitCount() {
  // Listing the units is no exchange with the open unit, but it is the library's work all the
  // same: never from inside a reading.
  if (captureLoops_ > 0 || job_ != Job::kNone || InLibraryCall() || g_benchApi.PmApi_Get_List == nullptr) return;
  const LibraryCall call;
  int count = 0;
  g_benchApi.PmApi_Get_List(&count);
  if (count != unitCount_) ++revision_;
  unitCount_ = count;
  if (identifyWanted_ && count > 0) IdentifyUnit(count);
}

void BenchModel::IdentifyUnit(int count) {
  identifyWanted_ = false;
  if (g_benchApi.PmApi_Get_Device == nullptr) return;
  std::vector<std::string> listed;
  for (int k = 0; k < count; ++k) {
    char serial[kSerialSize + 1] = {};
    char* serialBuffer = serial;
    if (!g_benchApi.PmApi_Get_Device(&serialBuffer)) break;
    listed.emplace_back(serial, ::strnlen(serial, kSerialSize));
  }
  serial_ = OpenedSerial(listed, chosenSerial_);
  ++revision_;
}

std::string BenchModel::IdentityText() const {
  return (serial_.empty() ? std::string("?") : serial_) + ", " + modelText_ + "; Pmcore " PMCORE_VERSION_STRING;
}

void BenchModel::NoteResult(bool ok, const std::string& failure) {
  lastFailed_ = !ok;
  lastFailure_ = ok ? std::string() : failure;
  // A reading that works means one unit, open: a count taken while none was attached is over.
  if (ok) unitCount_ = 1;
}

// ---- Jobs -----------------------------------------------------------------------------------

void BenchModel::NoteTraceResult(bool ok, const std::string& failure) {
  traceFailures_ = ok ? 0 : traceFailures_ + 1;
  traceFailure_ = ok ? std::string() : failure;
  if (traceFailures_ >= kTraceFailuresToStop) job_ = Job::kNone;
}

measure::Status BenchModel::TraceStatus() const {
  measure::StatusInput input;
  input.readingFailed = true;
  input.lastError = traceFailure_;
  input.unitCount = unitCount_;
  measure::Status status = measure::DescribeStatus(input);
  status.chinese = "迹线失败: " + status.chinese;
  status.english = "traces: " + status.english;
  return status;
}

std::string BenchModel::TraceFailureText() const {
  if (traceFailures_ == 0) return "";
  const measure::Status status = TraceStatus();
  std::string text = status.chinese + " (" + status.english + "), " + std::to_string(traceFailures_) + " 次";
  if (job_ != Job::kTrace) text += ", 已停止 (stopped)";
  return text;
}

bool BenchModel::CallLibrary(const std::function<bool()>& call, std::string* failure, bool noteFailure) {
  const LibraryCall marked;
  const pmclient::Outcome outcome = pmclient::FreshCall(g_benchApi, call);
  *failure = outcome.text;
  if (outcome.ok || noteFailure) NoteResult(outcome.ok, outcome.text);
  return outcome.ok;
}

bool BenchModel::CallSetPort(int port, std::string* failure) {
  return CallLibrary([&] { return g_benchApi.PmApi_SetPort(0, port, 0); }, failure);
}

bool BenchModel::CallGetPower(int port, int freqMHz, double* dbm, std::string* failure) {
  return CallLibrary([&] { return g_benchApi.PmApi_GetPower(0, port, freqMHz, dbm); }, failure);
}

bool BenchModel::CallGetPower3(int port, int freqMHz, double* samples, std::string* failure) {
  // A failed trace has a status of its own (TraceStatus); the readings' stays as they left it.
  return CallLibrary([&] { return g_benchApi.PmApi_GetPower3(0, port, freqMHz, samples); }, failure, false);
}

measure::ScanPlan BenchModel::DefaultScanPlan(int freqMHz, int settleMs, int count, int referencePort) const {
  measure::ScanPlan plan;
  for (int port = 1; port <= portCount_; ++port) plan.ports.push_back(port);
  plan.freqMHz = freqMHz;
  plan.settleMs = settleMs;
  plan.count = count;
  plan.referencePort = referencePort;
  return plan;
}

bool BenchModel::StartScan(measure::ScanPlan plan) {
  if (job_ != Job::kNone || !bound() || plan.ports.empty() || plan.count < 1) return false;
  plan.switchFirst = canScanBySwitch();
  measure::ScanCalls calls;
  calls.switchPort = [this](int port, std::string* failure) { return CallSetPort(port, failure); };
  calls.read = [this](int port, int freqMHz, double* dbm, std::string* failure) {
    // A capture's passes switch the unit back to the dialog's port between the scan's steps:
    // while one runs, each scan reading names the scan's port.
    if (captureLoops_ > 0 && port == PORT_UNCHANGED) port = scan_->sequencer().plan().ports[scanPortIndex()];
    return CallGetPower(port, freqMHz, dbm, failure);
  };
  calls.nowMs = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  scan_ = std::make_unique<measure::ScanRunner>(std::move(plan), std::move(calls));
  scanStartMs_ = NowMs();
  lossesUnread_ = true;  // the new scan's ports at its frequency, read at its first step
  job_ = Job::kScan;
  ++revision_;
  return true;
}

bool BenchModel::StartCalibrationJob(std::function<bool()> step) {
  if (job_ != Job::kNone || !bound()) return false;
  calibrationStep_ = std::move(step);
  job_ = Job::kCalibration;
  ++revision_;
  return true;
}

bool BenchModel::JobReading(int port, int freqMHz, double* dbm, std::string* failure) {
  return CallGetPower(port, freqMHz, dbm, failure);
}

bool BenchModel::StartTrace(int port, int freqMHz) {
  if (job_ != Job::kNone || !canTrace()) return false;
  if (port != tracePort_ || freqMHz != traceFreqMHz_) traces_.Reset();
  tracePort_ = port;
  traceFreqMHz_ = freqMHz;
  traceFailures_ = 0;
  traceFailure_.clear();
  job_ = Job::kTrace;
  ++revision_;
  return true;
}

void BenchModel::StopJob() {
  if (job_ == Job::kScan) scan_->Stop();
  job_ = Job::kNone;
  ++revision_;
}

std::vector<measure::ScanRow> BenchModel::ScanRows() const {
  return scan_ ? scan_->sequencer().Rows() : std::vector<measure::ScanRow>{};
}

bool BenchModel::SaveScanCsv(const std::string& path, std::string* error) const {
  if (!scan_) {
    *error = "no scan taken";
    return false;
  }
  const measure::ScanPlan& plan = scanPlan();
  std::string text = measure::CsvHeader(serial_, modelText_, measure::TimeStampMs(scanStartMs_), measure::kScanColumns);
  for (const measure::ScanRow& row : ScanRows()) text += measure::ScanCsvRow(row, plan.freqMHz) + "\n";
  return measure::WriteTextFile(path, text, error);
}

// ---- Driving --------------------------------------------------------------------------------

void BenchModel::Pump() {
  if (pumping_ || InLibraryCall()) return;
  pumping_ = true;
  ApplyPathLoss();
  if (job_ == Job::kScan) {
    if (scan_->WaitMs() == 0 && !scan_->Step()) job_ = Job::kNone;
    ++revision_;
  } else if (job_ == Job::kTrace) {
    measure::TraceSamples samples;
    samples.fill(-100.0);
    std::string failure;
    const bool ok = CallGetPower3(tracePort_, traceFreqMHz_, samples.data(), &failure);
    if (ok) traces_.Add(samples);
    NoteTraceResult(ok, failure);
    ++revision_;
  } else if (job_ == Job::kCalibration) {
    if (!calibrationStep_()) job_ = Job::kNone;
    ++revision_;
  }
  pumping_ = false;
}

void BenchModel::RunJobs() {
  if (captureLoops_ > 0 || jobLoopRunning_) return;
  jobLoopRunning_ = true;
  while (job_ != Job::kNone && !exiting_) {
    g_benchApi.MySleep(1);
    ReadUnit();
    Pump();
    // A start clicked inside the step's call runs as soon as the call has ended, even when the
    // step ended the job.
    if (deferredStart_ && !exiting_) RunCapture(TakeDeferredStart());
  }
  jobLoopRunning_ = false;
  // A table asked for inside the job's last step: the loop has ended, this is the safe point.
  if (!InLibraryCall() && captureLoops_ == 0) ApplyPathLoss();
}

void BenchModel::StartCapture(std::function<void()> startCapture) {
  if (InLibraryCall()) {
    DeferCaptureStart(std::move(startCapture));
  } else {
    RunCapture(startCapture);
  }
}

std::function<void()> BenchModel::TakeDeferredStart() {
  std::function<void()> start = std::move(deferredStart_);
  deferredStart_ = nullptr;
  return start;
}

void BenchModel::RunCapture(std::function<void()> startCapture) {
  while (startCapture) {
    ++captureLoops_;
    startCapture();
    --captureLoops_;
    // A start clicked inside one of the loop's calls, after its stop: its loop runs now that
    // this one has returned, never later.
    startCapture = exiting_ ? nullptr : TakeDeferredStart();
  }
  // A table asked for inside the capture's last reading.
  if (!InLibraryCall()) ApplyPathLoss();
  if (job_ != Job::kNone && !exiting_) RunJobs();
}

void BenchModel::StopAll() {
  exiting_ = true;
  deferredStart_ = nullptr;
  if (job_ != Job::kNone) StopJob();
}

}  // namespace kestrel
