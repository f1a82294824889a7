/*
 * Drives a path-loss calibration through the bench model's calibration job. Start sets the table
 * in use aside and begins. Advance turns the run's next step into a state, and Step, called again
 * and again by the job, either waits out a settling time or takes one reading. At a kPrompt the
 * run waits for Continue to report the source moved. Every end goes through Finish, which puts the
 * earlier table back; after a finished run, Save writes the points as a table file and Use also
 * puts it in use.
 */
#include "calibration_model.h"

#include <utility>

namespace kestrel {

namespace {
const std::vector<pmclient::CalibrationPoint> kNoPoints;
}  // namespace

bool CalibrationModel::Start(pmclient::CalibrationPlan plan) {
  // Refuses, changing nothing, while a run or any other bench job is active or the library is not
  // bound.
  if (running() || bench_.job() != Job::kNone || !bench_.bound()) return false;
  const pmclient::TableInUse& table = bench_.pathLossTable();
  // Empty when no table is in use; Finish hands this back to SetPathLossTable, where an empty name
  // means no table.
  tableBefore_ = table.state == pmclient::TableState::kNone ? std::string() : table.file;
  failure_.clear();
  settling_ = false;
  run_.emplace(std::move(plan));
  // The readings are the paths' own losses: no table may correct them.
  bench_.SetPathLossTable("");
  state_ = CalibrationState::kRunning;
  // Advance may stop at a prompt at once or start the job.
  Advance();
  return true;
}

void CalibrationModel::Continue() {
  // Ignored unless the run is waiting for the source to be moved.
  if (state_ != CalibrationState::kPrompt) return;
  run_->SourceMoved();
  Advance();
}

void CalibrationModel::Cancel() {
  if (!running()) return;
  // Only the calibration's own job is stopped; any other job is left alone.
  if (bench_.job() == Job::kCalibration) bench_.StopJob();
  Finish(CalibrationState::kCancelled);
}

const std::vector<pmclient::CalibrationPoint>& CalibrationModel::points() const {
  // Points are given only after a finished run; a cancelled or failed one gives an empty list.
  return state_ == CalibrationState::kDone ? run_->points() : kNoPoints;
}

bool CalibrationModel::Advance() {
  // The result tells the job whether to call Step again: true for a settle or a read, false once
  // the run waits at a prompt or has ended.
  switch (run_->Next()) {
    case pmclient::CalibrationRun::Step::kMoveSource:
      state_ = CalibrationState::kPrompt;
      return false;
    case pmclient::CalibrationRun::Step::kDone:
      Finish(CalibrationState::kDone);
      return false;
    case pmclient::CalibrationRun::Step::kSettle:
    case pmclient::CalibrationRun::Step::kRead:
      break;
  }
  state_ = CalibrationState::kRunning;
  // Started from a step, the job is running already and goes on.
  if (bench_.job() != Job::kCalibration) bench_.StartCalibrationJob([this] { return Step(); });
  return true;
}

bool CalibrationModel::Step() {
  if (state_ != CalibrationState::kRunning) return false;
  // Settling keeps a deadline instead of blocking: with a settleMs of 100, the first call sets
  // settledAt_ 100 ms ahead and later calls return true until it passes.
  if (run_->Next() == pmclient::CalibrationRun::Step::kSettle) {
    const auto now = std::chrono::steady_clock::now();
    if (!settling_) {
      settling_ = true;
      settledAt_ = now + std::chrono::milliseconds(run_->plan().settleMs);
    }
    if (now < settledAt_) return true;
    settling_ = false;
    run_->Settled();
    return Advance();
  }
  double dbm = 0;
  std::string failure;
  const bool read = bench_.JobReading(run_->port(), run_->freqMHz(), &dbm, &failure);
  // Cancelled inside the reading's waits: the run is over already.
  if (state_ != CalibrationState::kRunning) return false;
  if (!read) {
    // The library's text is kept for the view to show.
    failure_ = failure;
    Finish(CalibrationState::kFailed);
    return false;
  }
  run_->Record(dbm);
  return Advance();
}

void CalibrationModel::Finish(CalibrationState state) {
  state_ = state;
  settling_ = false;
  // Runs on every end (done, failed or cancelled), so the earlier table is always in use again.
  bench_.SetPathLossTable(tableBefore_);
}

std::string CalibrationModel::TableText(const std::string& dateUtc) const {
  return pmclient::CalibrationTableText(bench_.serial(), dateUtc, run_->plan().sourceLevelDbm, run_->points());
}

bool CalibrationModel::Save(const std::string& file, const std::string& dateUtc, std::string* error) {
  // error must not be null: it is written without a check.
  if (state_ != CalibrationState::kDone) {
    *error = "no calibration finished";
    return false;
  }
  // The table binds itself to the unit by its serial number: without it, the library would refuse it.
  if (bench_.serial().empty()) {
    *error = "the unit's serial number is not known";
    return false;
  }
  return pmclient::WriteTableFile(file, TableText(dateUtc), error);
}

bool CalibrationModel::Use(const std::string& file, const std::string& dateUtc, std::string* error) {
  if (!Save(file, dateUtc, error)) return false;
  // The remembered table is set to the new file as well, so it matches the table now in use.
  tableBefore_ = file;
  bench_.SetPathLossTable(file);
  return true;
}

}  // namespace kestrel
