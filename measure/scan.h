// A port scan as a state machine that its driver steps: switch to a port, let it settle, take N
// readings, on to the next port, until the last port or a stop. The sequencer only says what
// comes next and takes the results; the driver does the calls and the waiting, so the same scan
// runs in pmctl (blocking) and in Kestrel (one step per pass of its event-driven loop).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "stats.h"

namespace measure {

struct ScanPlan {
  std::vector<int> ports;  // in scan order
  int freqMHz = 2442;
  int settleMs = 100;     // after each switch, before the port's first reading
  int count = 5;          // readings per port
  int referencePort = 0;  // the rows' relative values are against this port's mean; 0: none
  // True: switch once per port (PmApi_SetPort), settle, then read with the port left as it is.
  // False (no PmApi_SetPort bound): every reading names its port and switches by itself.
  bool switchFirst = true;
};

enum class ScanAction { kSwitch, kSettle, kRead, kDone };

struct ScanStep {
  ScanAction action = ScanAction::kDone;
  int port = 0;
  int settleMs = 0;  // kSettle: how long
};

struct ScanRow {
  int port = 0;
  bool reached = false;       // the scan came to this port
  bool switchFailed = false;  // the switch to it failed: no readings taken
  std::string switchFailure;  // the library's text then
  Stats stats;
  bool hasRelative = false;  // this port and the reference port both have a mean
  double relativeDb = 0;     // mean - reference port's mean
};

class ScanSequencer {
 public:
  explicit ScanSequencer(ScanPlan plan);

  const ScanPlan& plan() const { return plan_; }
  ScanStep Next() const;
  // The result of the step Next() gave. Each moves the scan on.
  void Switched(bool ok, const std::string& failure = "");
  void Settled();
  void Read(bool ok, double dbm, const std::string& failure = "");
  // Ends the scan where it is: the ports reached keep their readings.
  void Stop() { stopped_ = true; }

  bool done() const { return Next().action == ScanAction::kDone; }
  bool stopped() const { return stopped_; }
  size_t portIndex() const { return index_; }  // of the port in progress; ports().size() when done
  // Every port of the plan, in plan order, with the relative values filled in.
  std::vector<ScanRow> Rows() const;

 private:
  enum class Phase { kSwitch, kSettle, kRead };
  void NextPort();

  ScanPlan plan_;
  std::vector<ScanRow> rows_;
  std::vector<Accumulator> stats_;
  size_t index_ = 0;
  Phase phase_ = Phase::kSwitch;
  int taken_ = 0;
  bool stopped_ = false;
};

// The library's side of a scan for ScanRunner: each call gives the last-error text of a failure.
struct ScanCalls {
  std::function<bool(int port, std::string* failure)> switchPort;
  // port is PORT_UNCHANGED (-812) for a reading on the port the unit is on.
  std::function<bool(int port, int freqMHz, double* dbm, std::string* failure)> read;
  std::function<long long()> nowMs;  // a steady clock
};

// Drives a sequencer through calls: one action per Step(), the settling wait kept as a time,
// so that a driver that must stay responsive never blocks in it.
class ScanRunner {
 public:
  ScanRunner(ScanPlan plan, ScanCalls calls);

  // Does the next action if it is due (a switch, a reading, or the settle wait's end). False once
  // the scan is over (done or stopped).
  bool Step();
  // Milliseconds until an action is due; 0 when one is due now.
  long long WaitMs() const;
  void Stop() { sequencer_.Stop(); }
  const ScanSequencer& sequencer() const { return sequencer_; }

 private:
  ScanSequencer sequencer_;
  ScanCalls calls_;
  long long settleUntil_ = -1;
};

// "1-16", "1,3,5-8": the ports in that order; false for anything else or a port outside 1..16.
bool ParsePorts(const std::string& text, std::vector<int>* ports);

}  // namespace measure
