#include "instrument.h"

#include <cstdio>

#include "envelope.h"
#include "fresh_call.h"
#include "path_loss.h"
#include "scpi.h"
#include "unit_info.h"

namespace pmctl {

namespace {

// The maker, as *IDN? and the records announced on the network name it.
const char kManufacturer[] = "KVT";
// SCPI's "not a number": the answer to a reading that failed.
const char kNotANumber[] = "9.91E37";
// IEEE 488.2 leaves the depth to the device; past it the newest entry becomes -350.
constexpr size_t kErrorQueueDepth = 16;

// The positive codes of device failures (the text is the library's).
constexpr int kReadingFailed = 1;
constexpr int kPortNotSwitched = 2;
constexpr int kTraceFailed = 3;
constexpr int kStatisticFailed = 4;
constexpr int kPathLossFailed = 5;

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// An IEEE 488.2 string: in double quotes, each one inside doubled.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void Reset(Session* session) {
  Session fresh;
  fresh.errors = std::move(session->errors);
  *session = std::move(fresh);
}

bool UnitGone(const std::string& reason) { return reason == "unit_lost" || reason == "no_unit"; }

}  // namespace

Instrument::Instrument(const pmapi::Api& api, std::string chosenSerial, Metrics* metrics, std::vector<PollPoint> points,
                       std::chrono::milliseconds pollInterval)
    : api_(api),
      chosenSerial_(std::move(chosenSerial)),
      metrics_(metrics),
      points_(std::move(points)),
      pollInterval_(pollInterval),
      nextSweep_(Clock::now()) {
  unitUp_ = api_.PmApi_GetInitResult() > 0;
  metrics_->SetUnitUp(unitUp_);
  if (unitUp_) RefreshIdentity();
}

void Instrument::RefreshIdentity() {
  // The unit the library opened, which is not the first one listed when --serial chose another.
  serial_ = pmclient::OpenedSerial(api_, chosenSerial_);
  model_ = pmclient::GetModel(api_).type;
  metrics_->SetSerial(serial_);
  if (identityWatch_) identityWatch_(CurrentIdentity());
}

Identity Instrument::CurrentIdentity() const { return {kManufacturer, model_, serial_, PMCORE_VERSION_STRING}; }

void Instrument::WatchIdentity(std::function<void(const Identity&)> watch) {
  identityWatch_ = std::move(watch);
  identityWatch_(CurrentIdentity());
}

Instrument::Outcome Instrument::Call(const std::function<bool()>& call, const std::string& what, bool reading) {
  // The text emptied first, so that a failure's text is its own, even a second identical one.
  const pmclient::Outcome result = pmclient::FreshCall(api_, call);
  Outcome outcome;
  outcome.ok = result.ok;
  std::string reason;
  if (!outcome.ok) {
    outcome.why = result.text.empty() ? what + " failed (the library gave no reason)"
                                      : what + " failed: " + pmclient::Explained(result.text);
    // A failure without a text while the unit is away is the unit's absence all the same.
    reason = result.condition == pmclient::Condition::kNoText && !unitUp_ ? "no_unit" : FailureReason(result.condition);
  }
  if (reading) metrics_->CountReading(outcome.ok, reason);
  if (outcome.ok && !unitUp_) {
    unitUp_ = true;
    RefreshIdentity();  // the unit found again may be another one
  } else if (!outcome.ok && UnitGone(reason)) {
    unitUp_ = false;
  }
  metrics_->SetUnitUp(unitUp_);
  return outcome;
}

void Instrument::Queue(Session* session, int code, const std::string& text) {
  if (session->errors.size() >= kErrorQueueDepth) {
    session->errors.back() = {scpi::kQueueOverflow, scpi::ErrorText(scpi::kQueueOverflow)};
    return;
  }
  session->errors.emplace_back(code, text);
}

bool Instrument::FrequencyTaken(bool textReading, Session* session) {
  const int mhz = session->freqMHz;
  if (textReading ? pmclient::InPowerWindow(mhz) : pmclient::InTraceWindow(mhz)) return true;
  Queue(session, scpi::kSettingsConflict,
        std::string(scpi::ErrorText(scpi::kSettingsConflict)) + "; " + (textReading ? "a reading" : "a trace") +
            " takes " + (textReading ? pmclient::PowerWindowsText() : pmclient::TraceWindowText()) + ", not " +
            std::to_string(mhz) + " MHz");
  return false;
}

std::string Instrument::Reading(Session* session) {
  if (!FrequencyTaken(true, session)) {
    session->last.reset();
    return kNotANumber;
  }
  double dbm = 0;
  const Outcome outcome =
      Call([&] { return api_.PmApi_GetPower(0, session->port, session->freqMHz, &dbm); }, "reading", true);
  if (!outcome.ok) {
    Queue(session, kReadingFailed, outcome.why);
    session->last.reset();
    return kNotANumber;
  }
  session->last = dbm + session->offsetDb;
  return Decimal(*session->last);
}

std::string Instrument::Trace(Session* session) {
  if (!FrequencyTaken(false, session)) return kNotANumber;
  double samples[pmclient::kTraceSamples] = {};
  const Outcome outcome =
      Call([&] { return api_.PmApi_GetPower3(0, session->port, session->freqMHz, samples); }, "trace", true);
  if (!outcome.ok) {
    Queue(session, kTraceFailed, outcome.why);
    return kNotANumber;
  }
  std::string answer;
  for (int k = 0; k < pmclient::kTraceSamples; ++k)
    answer += (k > 0 ? "," : "") + Decimal(samples[k] + session->offsetDb);
  return answer;
}

std::string Instrument::Statistic(Session* session) {
  // The statistic reads 20 traces on the port the unit is on, so the session's port comes first.
  if (!FrequencyTaken(false, session)) return kNotANumber;
  double dbm = 0;
  Outcome outcome = Call([&] { return api_.PmApi_SetPort(0, session->port, 0); }, "port switch", false);
  if (outcome.ok) {
    outcome = Call([&] { return api_.PmApi_GetPower3(0, pmclient::kStatisticPort, session->freqMHz, &dbm); },
                   "trace statistic", true);
  }
  if (!outcome.ok) {
    Queue(session, kStatisticFailed, outcome.why);
    return kNotANumber;
  }
  return Decimal(dbm + session->offsetDb);
}

std::string Instrument::PathLoss(Session* session) {
  double lossDb = 0;
  const Outcome outcome =
      Call([&] { return api_.PmApi_GetPathLoss(0, session->port, session->freqMHz, &lossDb); }, "path loss", false);
  if (!outcome.ok) {
    Queue(session, kPathLossFailed, outcome.why);
    return kNotANumber;
  }
  return Decimal(lossDb);
}

void Instrument::ClosePort(int port, Session* session) {
  const Outcome outcome = Call([&] { return api_.PmApi_SetPort(0, port, 0); }, "port switch", false);
  if (outcome.ok) {
    session->port = port;
    session->last.reset();  // taken on the former port
  } else {
    Queue(session, kPortNotSwitched, outcome.why);
  }
}

Instrument::Line::Line(std::string_view text) : commands_(scpi::ParseLine(text)) {}

std::string Instrument::Line::Answer() const {
  std::string answer;
  for (size_t k = 0; k < answers_.size(); ++k) answer += (k > 0 ? ";" : "") + answers_[k];
  return answer;
}

bool Instrument::Step(Line* line, Session* session) {
  if (!line->Done()) Run(line->commands_[line->next_++], session, &line->answers_);
  return !line->Done();
}

void Instrument::Run(const scpi::Command& command, Session* session, std::vector<std::string>* answers) {
  using scpi::Header;
  if (command.error != scpi::kNoError) {
    Queue(session, command.error, std::string(scpi::ErrorText(command.error)) + "; " + command.detail);
    return;
  }
  switch (command.header) {
    case Header::kIdentify: {
      const Identity identity = CurrentIdentity();
      answers->push_back(identity.manufacturer + "," + identity.model + "," + identity.serial + "," +
                         identity.firmware);
      break;
    }
    case Header::kReset:
      // The settings a new client starts with; the error queue stays, as IEEE 488.2 has it.
      Reset(session);
      break;
    case Header::kClearStatus:
      session->errors.clear();
      break;
    case Header::kOperationDone:
      // Every command has ended by the time the next one is read.
      if (command.query) answers->push_back("1");
      break;
    case Header::kSystemError:
      if (session->errors.empty()) {
        answers->push_back("0,\"No error\"");
      } else {
        const auto& [code, text] = session->errors.front();
        answers->push_back(std::to_string(code) + "," + Quoted(text));
        session->errors.pop_front();
      }
      break;
    case Header::kFrequency:
      if (command.query) {
        answers->push_back(std::to_string(session->freqMHz) + "000000");
      } else {
        session->freqMHz = command.frequencyMHz;
        session->last.reset();  // taken at the former frequency
      }
      break;
    case Header::kRouteClose:
      if (command.query) {
        answers->push_back("(@" + std::to_string(session->port) + ")");
      } else {
        ClosePort(command.port, session);
      }
      break;
    case Header::kOffset:
      if (command.query) {
        answers->push_back(Decimal(session->offsetDb));
      } else {
        session->offsetDb = command.offsetDb;
        session->last.reset();  // holds the former offset
      }
      break;
    case Header::kPathLoss:
      answers->push_back(PathLoss(session));
      break;
    case Header::kPathLossState:
      answers->push_back(pmclient::PathLossTable(api_).state == pmclient::TableState::kInUse ? "1" : "0");
      break;
    case Header::kMeasure:
    case Header::kRead:
      answers->push_back(Reading(session));
      break;
    case Header::kFetch:
      if (!session->last) Queue(session, scpi::kDataStale, "Data stale; no reading under the present settings");
      answers->push_back(session->last ? Decimal(*session->last) : kNotANumber);
      break;
    case Header::kTraceData:
      answers->push_back(Trace(session));
      break;
    case Header::kStatistic:
      answers->push_back(Statistic(session));
      break;
  }
}

Instrument::Clock::time_point Instrument::PollDue() const {
  if (points_.empty()) return Clock::time_point::max();
  // Within a sweep the next point is due at once (in its turn); a new sweep waits for the interval.
  return nextPoint_ == 0 ? nextSweep_ : Clock::time_point::min();
}

void Instrument::Poll() {
  if (points_.empty()) return;
  if (nextPoint_ == 0) nextSweep_ = Clock::now() + pollInterval_;
  const PollPoint& point = points_[nextPoint_];
  double dbm = 0;
  const Outcome outcome =
      Call([&] { return api_.PmApi_GetPower(0, point.port, point.freqMHz, &dbm); }, "reading", true);
  metrics_->SetPoint(nextPoint_, outcome.ok ? std::optional<double>(dbm) : std::nullopt);
  nextPoint_ = (nextPoint_ + 1) % points_.size();
}

}  // namespace pmctl
