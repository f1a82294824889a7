// The calibration panel without a toolkit: a run of the client layer's calibration (CalibrationRun)
// driven from the bench window. The run says what comes next; this model prompts the operator
// for it (the source moved to a port), or takes it as a job of the bench model (settling,
// readings), so that readings run only at the bench's safe points, beside a capture or in the
// bench's own job loop, and the window stays usable throughout.
//
// The readings are taken uncorrected: the table in use when the run starts is remembered and
// cleared, and set back once the run has ended, whichever way it ended. Nothing is written
// until the operator saves the table.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench_model.h"
#include "path_loss.h"

namespace kestrel {

enum class CalibrationState {
  kIdle,       // no run yet
  kPrompt,     // waiting for the operator to connect the source to port()
  kRunning,    // settling or reading, a job of the bench model
  kDone,       // points() complete: the table may be saved
  kCancelled,  // stopped by the operator; nothing kept
  kFailed,     // a reading failed: failure() is the library's text
};

class CalibrationModel {
 public:
  explicit CalibrationModel(BenchModel& bench) : bench_(bench) {}
  CalibrationModel(const CalibrationModel&) = delete;
  CalibrationModel& operator=(const CalibrationModel&) = delete;

  // A run of plan; false while a run or another of the bench's jobs goes on, or without a
  // library. When the run starts with readings (all connected), the front end then calls the
  // bench's RunJobs from its handler, as for a scan.
  bool Start(pmclient::CalibrationPlan plan);
  // The operator has connected the source: the readings at port() follow (RunJobs as Start).
  void Continue();
  // Ends the run where it is; the table in use before it is set back.
  void Cancel();

  CalibrationState state() const { return state_; }
  bool running() const { return state_ == CalibrationState::kPrompt || state_ == CalibrationState::kRunning; }
  int port() const { return run_ ? run_->port() : 0; }
  int freqMHz() const { return run_ ? run_->freqMHz() : 0; }
  int done() const { return run_ ? run_->done() : 0; }
  int total() const { return run_ ? run_->total() : 0; }
  const std::string& failure() const { return failure_; }
  const std::vector<pmclient::CalibrationPoint>& points() const;

  // The finished run as the table the library reads, for the unit's serial number, dated dateUtc.
  std::string TableText(const std::string& dateUtc) const;
  // Writes the finished run's table to file, false with *error set when it cannot (no finished
  // run, the unit's serial number unknown, the file not written).
  bool Save(const std::string& file, const std::string& dateUtc, std::string* error);
  // Saves, then sets the table in the library in place of the one in use.
  bool Use(const std::string& file, const std::string& dateUtc, std::string* error);

 private:
  bool Step();  // the bench's job step: true while the job goes on
  // After the run moved on: prompt, go on with readings, or finish. True while readings follow.
  bool Advance();
  void Finish(CalibrationState state);

  BenchModel& bench_;
  std::optional<pmclient::CalibrationRun> run_;
  CalibrationState state_ = CalibrationState::kIdle;
  std::string tableBefore_;  // the table in use when the run started, "" for none
  std::string failure_;
  bool settling_ = false;
  std::chrono::steady_clock::time_point settledAt_;
};

}  // namespace kestrel
