// Path loss tables for every C++ tool: which table the library has set, setting one, the loss it
// applies, and the calibration that writes a table (one procedure for pmctl calibrate and
// Kestrel's calibration panel: each takes readings its own way and hands them to a
// CalibrationRun, which decides what comes next and what the table says).
#pragma once

#include <string>
#include <vector>

#include "fresh_call.h"
#include "pmapi_loader.h"

namespace pmclient {

// PmApi_GetPathLossFile's answer.
enum class TableState { kNone = 0, kInUse = 1, kRefused = 2 };
struct TableInUse {
  TableState state = TableState::kNone;
  std::string file;  // as it was given to the library; "" with none
};
TableInUse PathLossTable(const pmapi::Api& api);
// Sets the table in `file` (PmApi_SetPathLoss); "" clears. The outcome carries the refusal.
Outcome SetPathLossTable(const pmapi::Api& api, const std::string& file);
// The loss the library adds to a reading of unit 0 on port at freqMHz (PmApi_GetPathLoss).
Outcome PathLossAt(const pmapi::Api& api, int port, int freqMHz, double* lossDb);

// What a calibration asks for and how.
struct CalibrationPlan {
  double sourceLevelDbm = 0.0;  // the known level at the DUT end of each path
  std::vector<int> freqsMHz;
  std::vector<int> ports;
  int count = 10;             // readings per port and frequency
  int settleMs = 0;           // waited after the source is moved and after each change of frequency
  bool allConnected = false;  // a source on every path: nobody is asked to move it
};

// One line of the table: what the readings at one port and frequency gave.
struct CalibrationPoint {
  int port = 0;
  int freqMHz = 0;
  double meanDbm = 0.0;  // mean of the readings taken in mW, in dBm
  double sigmaDb = 0.0;  // standard deviation of the readings in dB
  int count = 0;
  double lossDb = 0.0;  // source level - mean
};

// The calibration's steps, port by port and, for each port, frequency by frequency. The tool
// asks Next() what to do, does it (prompting the operator, waiting, reading uncorrected) and
// reports back; the run keeps the readings and builds the points.
class CalibrationRun {
 public:
  enum class Step {
    kMoveSource,  // ask the operator to connect the source to port() (never with allConnected)
    kSettle,      // wait plan().settleMs before the readings at port() and freqMHz()
    kRead,        // take one reading at port() and freqMHz() and Record() it
    kDone,        // points() is complete
  };
  explicit CalibrationRun(CalibrationPlan plan);

  Step Next() const;
  int port() const;
  int freqMHz() const;
  const CalibrationPlan& plan() const { return plan_; }
  // Steps done and steps in all, for a progress display.
  int done() const;
  int total() const;

  void SourceMoved();       // after kMoveSource
  void Settled();           // after kSettle
  void Record(double dbm);  // after kRead: one reading in dBm
  const std::vector<CalibrationPoint>& points() const { return points_; }

 private:
  CalibrationPlan plan_;
  size_t portIndex_ = 0;
  size_t freqIndex_ = 0;
  bool sourceMoved_ = false;
  bool settled_ = false;
  std::vector<double> readings_;
  std::vector<CalibrationPoint> points_;
};

// A point from readings in dBm: mean in mW, sigma, loss = source - mean.
CalibrationPoint SummarisePoint(int port, int freqMHz, double sourceLevelDbm, const std::vector<double>& dbm);

// The table text the library reads back: the title, "# serial: SERIAL", the date (UTC, ISO 8601)
// and the source level as comments, then "port,freq_mhz,loss_db,sigma_db,count" and a row per
// point, in the C locale.
std::string CalibrationTableText(const std::string& serial, const std::string& dateUtc, double sourceLevelDbm,
                                 const std::vector<CalibrationPoint>& points);
// The date and time now, UTC, ISO 8601 ("2026-12-17T23:50:00Z"), for the table's date line.
std::string DateUtcNow();
// Writes text to file whole (through a temporary beside it, then renamed), false with *error set
// when it cannot.
bool WriteTableFile(const std::string& file, const std::string& text, std::string* error);

}  // namespace pmclient
