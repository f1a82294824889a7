/*
 * Implements the port scan's state machine and a driver for it. ScanSequencer holds the plan,
 * per-port rows and accumulators, the current port index, the phase within that port and the count
 * of readings taken. Next derives the action from these, and Switched, Settled and Read each
 * accept only the result of the action Next currently gives, then move on. ScanRunner performs
 * each action through ScanCalls and turns the settle into a deadline. ParsePorts turns a port-list
 * text into the plan's ports.
 */
#include "scan.h"

#include <cstdlib>
#include <utility>

#include "envelope.h"

namespace measure {

namespace {
constexpr int kPortUnchanged = -812;  // pmapi.h's PORT_UNCHANGED
}  // namespace

ScanSequencer::ScanSequencer(ScanPlan plan) : plan_(std::move(plan)) {
  // rows_ and stats_ run parallel to plan_.ports and are indexed by index_.
  rows_.resize(plan_.ports.size());
  stats_.resize(plan_.ports.size());
  for (size_t i = 0; i < rows_.size(); ++i) rows_[i].port = plan_.ports[i];
  // Without switchFirst, each port starts straight at reading, because every read names its port.
  if (!plan_.switchFirst) phase_ = Phase::kRead;
  // The first port counts as reached as soon as the scan exists; NextPort marks each later one.
  if (!rows_.empty()) rows_[0].reached = true;
}

ScanStep ScanSequencer::Next() const {
  // An empty plan, a stop and a pass beyond the last port all give the default step, kDone.
  if (stopped_ || index_ >= plan_.ports.size()) return {};
  const int port = plan_.ports[index_];
  switch (phase_) {
    case Phase::kSwitch:
      return {ScanAction::kSwitch, port, 0};
    case Phase::kSettle:
      return {ScanAction::kSettle, port, plan_.settleMs};
    case Phase::kRead:
      break;
  }
  // With switchFirst the unit is already on the port, so the read asks for the port left
  // unchanged.
  return {ScanAction::kRead, plan_.switchFirst ? kPortUnchanged : port, 0};
}

void ScanSequencer::Switched(bool ok, const std::string& failure) {
  // A result that does not match the pending action is ignored, for example a switch result after
  // Stop.
  if (Next().action != ScanAction::kSwitch) return;
  if (ok) {
    // A settle time of 0 or less skips the settle phase.
    phase_ = plan_.settleMs > 0 ? Phase::kSettle : Phase::kRead;
    return;
  }
  // A failed switch moves on with no readings, and the row keeps the library's text.
  rows_[index_].switchFailed = true;
  rows_[index_].switchFailure = failure;
  NextPort();
}

void ScanSequencer::Settled() {
  if (Next().action == ScanAction::kSettle) phase_ = Phase::kRead;
}

void ScanSequencer::Read(bool ok, double dbm, const std::string& failure) {
  if (Next().action != ScanAction::kRead) return;
  if (ok) {
    stats_[index_].AddLevel(dbm);
  } else {
    stats_[index_].AddFailure(failure);
  }
  // Failures count toward the plan's count: count 5 with 2 failures gives 3 levels. A count of 0
  // or less still takes one reading per port.
  if (++taken_ >= plan_.count) NextPort();
}

void ScanSequencer::NextPort() {
  ++index_;
  taken_ = 0;
  phase_ = plan_.switchFirst ? Phase::kSwitch : Phase::kRead;
  if (index_ < rows_.size()) rows_[index_].reached = true;
}

std::vector<ScanRow> ScanSequencer::Rows() const {
  // The rows are copied, so statistics and relative values are computed on each call without
  // changing the sequencer.
  std::vector<ScanRow> rows = rows_;
  const ScanRow* reference = nullptr;
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i].stats = stats_[i].Result();
    // If the reference port appears more than once, the last occurrence with a level is used.
    if (rows[i].port == plan_.referencePort && rows[i].stats.HasLevel()) reference = &rows[i];
  }
  if (reference == nullptr) return rows;
  for (ScanRow& row : rows) {
    if (!row.stats.HasLevel()) continue;
    row.hasRelative = true;
    // For example, a mean of -20.5 dBm against a reference of -18.0 gives -2.5 dB; the reference
    // row itself gets 0.
    row.relativeDb = row.stats.meanDbm - reference->stats.meanDbm;
  }
  return rows;
}

ScanRunner::ScanRunner(ScanPlan plan, ScanCalls calls) : sequencer_(std::move(plan)), calls_(std::move(calls)) {}

long long ScanRunner::WaitMs() const {
  // A deadline of -1 means the settle has not started yet; WaitMs then reports 0 so that Step
  // starts it.
  if (sequencer_.Next().action != ScanAction::kSettle || settleUntil_ < 0) return 0;
  const long long left = settleUntil_ - calls_.nowMs();
  return left > 0 ? left : 0;
}

bool ScanRunner::Step() {
  const ScanStep step = sequencer_.Next();
  std::string failure;
  switch (step.action) {
    case ScanAction::kDone:
      return false;
    case ScanAction::kSwitch: {
      const bool ok = calls_.switchPort(step.port, &failure);
      sequencer_.Switched(ok, failure);
      // Every switch clears the deadline, so the next settle counts from its own start.
      settleUntil_ = -1;
      break;
    }
    case ScanAction::kSettle:
      // The deadline is set on the first Step of the settle phase; later Steps return without
      // calling Settled until it passes.
      if (settleUntil_ < 0) settleUntil_ = calls_.nowMs() + step.settleMs;
      if (WaitMs() > 0) break;
      settleUntil_ = -1;
      sequencer_.Settled();
      break;
    case ScanAction::kRead: {
      double dbm = 0;
      const bool ok = calls_.read(step.port, sequencer_.plan().freqMHz, &dbm, &failure);
      sequencer_.Read(ok, dbm, failure);
      break;
    }
  }
  // Also false after Stop, because Next gives kDone once the sequencer is stopped.
  return !sequencer_.done();
}

bool ParsePorts(const std::string& text, std::vector<int>* ports) {
  std::vector<int> parsed;
  const char* at = text.c_str();
  // The lambda moves the shared pointer on only when it succeeds, and rejects numbers outside
  // kFirstPort..kLastPort.
  const auto number = [&](int* value) {
    char* end = nullptr;
    const long n = std::strtol(at, &end, 10);
    if (end == at || n < pmclient::kFirstPort || n > pmclient::kLastPort) return false;
    *value = static_cast<int>(n);
    at = end;
    return true;
  };
  for (;;) {
    int first = 0, last = 0;
    // Leading signs and spaces, which strtol would accept, are refused before each item's first
    // number.
    if (*at == '+' || *at == '-' || *at == ' ' || !number(&first)) return false;
    last = first;
    if (*at == '-') {
      ++at;
      if (!number(&last) || last < first) return false;
    }
    // A range expands in order: "1,3,5-8" gives 1, 3, 5, 6, 7, 8, and duplicates are kept.
    for (int port = first; port <= last; ++port) parsed.push_back(port);
    if (*at == '\0') break;
    // Anything but a comma after an item fails, and an empty text fails at its first number;
    // *ports changes only on success.
    if (*at++ != ',') return false;
  }
  *ports = std::move(parsed);
  return true;
}

}  // namespace measure
