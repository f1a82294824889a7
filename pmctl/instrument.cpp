/*
 * Serves SCPI command lines for client sessions against the unit's library, and polls fixed points
 * for the metrics between them. A Line parses its text once; each Step runs one command, or one
 * port of a channel-list reading, so that sessions take turns on the unit. Run hands a command to
 * the status, setting and measurement handlers in that order; they push answers onto the line and
 * queue errors and event bits in the Session, which also holds the settings and the readings taken
 * under them. The unit's operations go through Call, which counts readings, tracks whether the
 * unit is up and reads its identity again when it comes back.
 */
#include "instrument.h"

#include <cstdio>

#include "envelope.h"
#include "fresh_call.h"
#include "limit_check.h"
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

// The SCPI standard this command set follows (SYST:VERS?).
const char kScpiVersion[] = "1999.0";
// FREQ? answers in Hz: 868 MHz becomes 868000000.
constexpr double kHzPerMHz = 1e6;

// Two decimals for every number answered: -3.5 becomes "-3.50".
std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// An IEEE 488.2 string: in double quotes, each one inside doubled.
std::string Quoted(const std::string& text) {
  // The text a"b becomes "a""b", quotes included.
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

void Reset(Session* session) {
  // The settings a new client starts with; the error queue and the status registers stay, as
  // IEEE 488.2 has it.
  Session fresh;
  // Taken out before the assignment below replaces the whole session.
  fresh.errors = std::move(session->errors);
  fresh.status = session->status;
  *session = std::move(fresh);
}

// Readings taken under settings that have changed.
void ForgetReadings(Session* session) {
  // Both the one-port reading FETCh? answers and the per-port ones used by FETCh? (@list) and the
  // limit test are dropped, so that either reports stale data afterwards.
  session->last.reset();
  session->taken.fill(std::nullopt);
}

std::string Joined(const std::vector<std::string>& fields, const char* separator) {
  std::string joined;
  // The separator goes only between fields; no fields give "".
  for (size_t k = 0; k < fields.size(); ++k) joined += (k > 0 ? separator : "") + fields[k];
  return joined;
}

// A reading that failed or was never taken is answered as SCPI's not-a-number.
std::string Field(const std::optional<double>& dbm) { return dbm ? Decimal(*dbm) : kNotANumber; }

// The entry {1, "x"} becomes 1,"x".
std::string ErrorEntry(const std::pair<int, std::string>& error) {
  return std::to_string(error.first) + "," + Quoted(error.second);
}

// A register a command sets and its query reports.
void SetOrReport(const scpi::Command& command, int* value, std::vector<std::string>* answers) {
  // A query pushes the register's present value; a command stores the mask it carries.
  if (command.query) {
    answers->push_back(std::to_string(*value));
  } else {
    *value = command.mask;
  }
}

// An event register reported, and cleared by being read.
std::string Taken(int* value) {
  // The value is answered and the register zeroed, so a second read gives 0 until events set bits
  // again.
  const int taken = *value;
  *value = 0;
  return std::to_string(taken);
}

// Only MEASure and READ with a channel list and no parse error are spread over several turns.
bool ReadsList(const scpi::Command& command) {
  return command.error == scpi::kNoError && !command.ports.empty() &&
         (command.header == scpi::Header::kMeasure || command.header == scpi::Header::kRead);
}

// "no_unit" can also come from Call itself, when a failure has no text while the unit is down.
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
  // A positive init result counts as a unit present; the identity is read only then, so it stays
  // empty until a call first succeeds.
  unitUp_ = api_.PmApi_GetInitResult() > 0;
  metrics_->SetUnitUp(unitUp_);
  if (unitUp_) RefreshIdentity();
}

// The watcher set by WatchIdentity hears of each refresh, including the one made when a lost unit
// answers again.
void Instrument::RefreshIdentity() {
  // The unit the library opened, which is not the first one listed when --serial chose another.
  serial_ = pmclient::OpenedSerial(api_, chosenSerial_);
  const pmclient::Model model = pmclient::GetModel(api_);
  model_ = model.type;
  ports_ = model.ports;
  metrics_->SetSerial(serial_);
  if (identityWatch_) identityWatch_(CurrentIdentity());
}

// The fourth field, the firmware, is PMCORE_VERSION_STRING.
Identity Instrument::CurrentIdentity() const { return {kManufacturer, model_, serial_, PMCORE_VERSION_STRING}; }

// The watcher is called at once with the present identity, so it must be set to something
// callable.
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
  // Example: a failed reading with the library's text "Over range" gives why "reading failed: "
  // followed by that text as Explained renders it.
  if (!outcome.ok) {
    outcome.why = result.text.empty() ? what + " failed (the library gave no reason)"
                                      : what + " failed: " + pmclient::Explained(result.text);
    // A failure without a text while the unit is away is the unit's absence all the same.
    reason = result.condition == pmclient::Condition::kNoText && !unitUp_ ? "no_unit" : FailureReason(result.condition);
    outcome.reason = reason;
  }
  // Only readings are counted, so a failed port switch or path loss query leaves the reading
  // metrics as they were.
  if (reading) metrics_->CountReading(outcome.ok, reason);
  // Any call that succeeds while the unit was down brings it back up, and the identity is read
  // again at that moment.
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
  // At 16 entries the newest entry is overwritten with the overflow error, so the queue stays at
  // 16, keeps its oldest entries and loses the error just raised.
  if (session->errors.size() >= kErrorQueueDepth) {
    session->errors.back() = {scpi::kQueueOverflow, scpi::ErrorText(scpi::kQueueOverflow)};
    session->status.eventStatus |= scpi::EventBitOf(scpi::kQueueOverflow);
    return;
  }
  session->errors.emplace_back(code, text);
  // Each code sets its own bit in the event status register, as EventBitOf maps it.
  session->status.eventStatus |= scpi::EventBitOf(code);
}

bool Instrument::FrequencyTaken(bool textReading, Session* session) {
  const int mhz = session->freqMHz;
  // Example: 1000 MHz is refused for a reading, which takes only the four windows, but accepted
  // for a trace, which takes 101 to 9999 MHz.
  if (textReading ? pmclient::InPowerWindow(mhz) : pmclient::InTraceWindow(mhz)) return true;
  Queue(session, scpi::kSettingsConflict,
        std::string(scpi::ErrorText(scpi::kSettingsConflict)) + "; " + (textReading ? "a reading" : "a trace") +
            " takes " + (textReading ? pmclient::PowerWindowsText() : pmclient::TraceWindowText()) + ", not " +
            std::to_string(mhz) + " MHz");
  return false;
}

std::optional<double> Instrument::ReadPort(int port, Session* session, const std::string& prefix) {
  double dbm = 0;
  const Outcome outcome = Call([&] { return api_.PmApi_GetPower(0, port, session->freqMHz, &dbm); }, "reading", true);
  // Set from each reading's own outcome, so the next reading clears it; Observe turns it into the
  // questionable over-range bit.
  session->overRange = outcome.reason == FailureReason(pmclient::Condition::kOverRange);
  // Cleared before the result is known, so a failed reading leaves no older value for FETCh? or
  // the limit test to use.
  session->taken[static_cast<size_t>(port)].reset();
  if (!outcome.ok) {
    Queue(session, kReadingFailed, prefix + outcome.why);
    return std::nullopt;
  }
  // The session's offset is added: -20.00 dBm read with offset 1.5 is kept as -18.5.
  session->taken[static_cast<size_t>(port)] = dbm + session->offsetDb;
  return dbm + session->offsetDb;
}

std::string Instrument::Reading(Session* session) {
  session->last.reset();
  // last was cleared first, so a refused frequency also leaves FETCh? with stale data.
  if (!FrequencyTaken(true, session)) return kNotANumber;
  session->last = ReadPort(session->port, session, "");
  return Field(session->last);
}

bool Instrument::PortsTaken(const std::vector<int>& ports, Session* session) const {
  for (int port : ports) {
    // A port count of 0 accepts any port; otherwise the first port beyond the count is queued as
    // out of range and the whole list refused.
    if (ports_ == 0 || port <= ports_) continue;
    Queue(session, scpi::kDataOutOfRange,
          std::string(scpi::ErrorText(scpi::kDataOutOfRange)) + "; port " + std::to_string(port) +
              " beyond the unit's " + std::to_string(ports_) + " ports");
    return false;
  }
  return true;
}

// Returns true when the command is finished (answered or refused) and false while ports remain;
// the checks run only on the first turn, when no field has been read yet.
bool Instrument::ReadListPort(const scpi::Command& command, Line* line, Session* session) {
  if (line->fields_.empty()) {
    if (!PortsTaken(command.ports, session)) return true;  // refused whole, as a command in error
    if (!FrequencyTaken(true, session)) {
      // A refused frequency answers one not-a-number per port: three ports give
      // "9.91E37,9.91E37,9.91E37".
      line->answers_.push_back(Joined(std::vector<std::string>(command.ports.size(), kNotANumber), ","));
      return true;
    }
  }
  // The fields read so far give the index of the next port: after two of (@1,2,3), port 3 is read.
  const int port = command.ports[line->fields_.size()];
  line->fields_.push_back(Field(ReadPort(port, session, "port " + std::to_string(port) + ": ")));
  if (line->fields_.size() < command.ports.size()) return false;
  // The last port completes the answer, and the fields are cleared for the next list command on
  // the line.
  line->answers_.push_back(Joined(line->fields_, ","));
  line->fields_.clear();
  return true;
}

std::string Instrument::FetchList(const std::vector<int>& ports, Session* session) {
  std::vector<std::string> fields;
  for (int port : ports) {
    const std::optional<double>& dbm = session->taken[static_cast<size_t>(port)];
    // Each port without a reading queues its own stale-data error and answers not-a-number, while
    // the ports that have one answer it.
    if (!dbm)
      Queue(session, scpi::kDataStale,
            "Data stale; no reading of port " + std::to_string(port) + " under the present settings");
    fields.push_back(Field(dbm));
  }
  return Joined(fields, ",");
}

std::string Instrument::LimitFailures(const scpi::Command& command, Session* session) {
  // Without a channel list the session's present port is judged.
  const std::vector<int> ports = command.ports.empty() ? std::vector<int>{session->port} : command.ports;
  measure::Limits limits;
  // LIMit:STATe switches both bounds at once.
  limits.hasUpper = limits.hasLower = session->limitsOn;
  limits.upper = session->upperLimitDbm;
  limits.lower = session->lowerLimitDbm;
  std::vector<std::string> fields;
  for (int port : ports) {
    const std::optional<double>& dbm = session->taken[static_cast<size_t>(port)];
    // A port without a reading has not passed: it fails while limits are on.
    const bool failed = limits.Any() && (!dbm || limits.Judge(*dbm) != measure::Verdict::kPass);
    // One flag per port, in list order: "1" failed, "0" passed.
    fields.push_back(failed ? "1" : "0");
  }
  return Joined(fields, ",");
}

std::string Instrument::SelfTest(Session* session) {
  // The unit answers when it takes a switch to the client's port.
  const Outcome outcome = Call([&] { return api_.PmApi_SetPort(0, session->port, 0); }, "port switch", false);
  if (outcome.ok) return "0";
  Queue(session, scpi::kSelfTestFailed, std::string(scpi::ErrorText(scpi::kSelfTestFailed)) + "; " + outcome.why);
  return "1";
}

void Instrument::Observe(Session* session) const {
  // The questionable condition is recomputed from whether the unit is up and whether this
  // session's last reading was over range.
  session->status.SetQuestionable((unitUp_ ? 0 : scpi::kUnitLostBit) | (session->overRange ? scpi::kOverRangeBit : 0));
}

std::string Instrument::Trace(Session* session) {
  // Traces are checked against the trace window, not the reading windows.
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
  // A failed switch skips the statistic, and either failure queues the same statistic error.
  Outcome outcome = Call([&] { return api_.PmApi_SetPort(0, session->port, 0); }, "port switch", false);
  if (outcome.ok) {
    // The statistic comes back as one value in dbm, read on the special statistic port rather than
    // the session's port.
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
  // The loss is answered as the library gives it: the session's offset is not added and the
  // frequency is not checked against any window.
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
    // The session's port changes only when the switch succeeds; readings kept per port stay, being
    // tied to their port.
    session->port = port;
    session->last.reset();  // taken on the former port
  } else {
    Queue(session, kPortNotSwitched, outcome.why);
  }
}

// The whole line is parsed at once; the commands run later, one a Step.
Instrument::Line::Line(std::string_view text) : commands_(scpi::ParseLine(text)) {}

// Answers to several queries on one line are joined with ";".
std::string Instrument::Line::Answer() const { return Joined(answers_, ";"); }

// Returns whether more of the line remains, so that the caller can give other sessions a turn
// before the next Step.
bool Instrument::Step(Line* line, Session* session) {
  if (line->Done()) return false;
  // Observed before and after each step, so a change of unit state caused by another session's
  // call shows in this session's registers.
  Observe(session);
  const scpi::Command& command = line->commands_[line->next_];
  // A channel list is read a port a turn, so that it holds up the other clients no longer than
  // a one-port reading does.
  if (!ReadsList(command) || ReadListPort(command, line, session)) {
    if (!ReadsList(command)) Run(command, session, &line->answers_);
    ++line->next_;
  }
  Observe(session);
  return !line->Done();
}

void Instrument::Run(const scpi::Command& command, Session* session, std::vector<std::string>* answers) {
  using scpi::Header;
  // A command that failed to parse queues its error with the parser's detail and runs nothing.
  if (command.error != scpi::kNoError) {
    Queue(session, command.error, std::string(scpi::ErrorText(command.error)) + "; " + command.detail);
    return;
  }
  // Each handler returns false for headers it does not handle, so the next group is tried.
  if (RunStatus(command, session, answers) || RunSetting(command, session, answers)) return;
  switch (command.header) {
    case Header::kIdentify: {
      const Identity identity = CurrentIdentity();
      answers->push_back(identity.manufacturer + "," + identity.model + "," + identity.serial + "," +
                         identity.firmware);
      break;
    }
    case Header::kReset:
      Reset(session);
      break;
    case Header::kSelfTest:
      answers->push_back(SelfTest(session));
      break;
    case Header::kSystemVersion:
      answers->push_back(kScpiVersion);
      break;
    case Header::kPathLoss:
      answers->push_back(PathLoss(session));
      break;
    case Header::kPathLossState:
      // Answers 1 only while a table is in use; no table or a refused one answer 0.
      answers->push_back(pmclient::PathLossTable(api_).state == pmclient::TableState::kInUse ? "1" : "0");
      break;
    case Header::kMeasure:
    case Header::kRead:
      answers->push_back(Reading(session));
      break;
    case Header::kFetch:
      // With a channel list FETCh? answers the per-port readings; without one it answers the last
      // one-port reading.
      if (!command.ports.empty()) {
        if (PortsTaken(command.ports, session)) answers->push_back(FetchList(command.ports, session));
        break;
      }
      // A stale reading is still answered, as not-a-number, after its error is queued.
      if (!session->last) Queue(session, scpi::kDataStale, "Data stale; no reading under the present settings");
      answers->push_back(Field(session->last));
      break;
    case Header::kLimitFail:
      // An empty list passes the port check; LimitFailures then judges the session's port.
      if (PortsTaken(command.ports, session)) answers->push_back(LimitFailures(command, session));
      break;
    case Header::kTraceData:
      answers->push_back(Trace(session));
      break;
    case Header::kStatistic:
      answers->push_back(Statistic(session));
      break;
    default:
      break;
  }
}

bool Instrument::RunStatus(const scpi::Command& command, Session* session, std::vector<std::string>* answers) {
  using scpi::Header;
  scpi::StatusRegisters& status = session->status;
  switch (command.header) {
    case Header::kClearStatus:
      session->errors.clear();
      status.ClearEvents();
      break;
    case Header::kOperationDone:
      // Every command has ended by the time the next one is read.
      if (command.query) {
        answers->push_back("1");
      } else {
        // *OPC sets its event bit at once, as nothing is ever pending.
        status.eventStatus |= scpi::kOperationCompleteBit;
      }
      break;
    case Header::kWait:
      break;  // likewise: nothing is pending to wait for
    case Header::kEventStatusEnable:
      SetOrReport(command, &status.eventEnable, answers);
      break;
    case Header::kEventStatusRegister:
      answers->push_back(Taken(&status.eventStatus));
      break;
    case Header::kServiceRequestEnable:
      SetOrReport(command, &status.serviceEnable, answers);
      status.serviceEnable &= ~scpi::kRequestServiceBit;  // the request is no condition to enable
      break;
    case Header::kStatusByte:
      // StatusByte is told whether earlier answers on this line are waiting and whether errors are
      // queued.
      answers->push_back(std::to_string(status.StatusByte(!answers->empty(), !session->errors.empty())));
      break;
    case Header::kOperationEvent:
      answers->push_back(Taken(&status.operationEvent));
      break;
    case Header::kOperationCondition:
      answers->push_back("0");  // every command has ended before the next is read
      break;
    case Header::kOperationEnable:
      SetOrReport(command, &status.operationEnable, answers);
      break;
    case Header::kQuestionableEvent:
      answers->push_back(Taken(&status.questionableEvent));
      break;
    case Header::kQuestionableCondition:
      answers->push_back(std::to_string(status.questionableCondition));
      break;
    case Header::kQuestionableEnable:
      SetOrReport(command, &status.questionableEnable, answers);
      break;
    case Header::kStatusPreset:
      status.Preset();
      break;
    case Header::kSystemError:
      // The oldest error is answered and removed; an empty queue answers 0,"No error".
      answers->push_back(session->errors.empty() ? "0,\"No error\"" : ErrorEntry(session->errors.front()));
      if (!session->errors.empty()) session->errors.pop_front();
      break;
    case Header::kSystemErrorAll: {
      std::vector<std::string> entries;
      for (const auto& error : session->errors) entries.push_back(ErrorEntry(error));
      // All entries go in one answer, and the queue is emptied.
      answers->push_back(entries.empty() ? "0,\"No error\"" : Joined(entries, ","));
      session->errors.clear();
      break;
    }
    case Header::kSystemErrorCount:
      answers->push_back(std::to_string(session->errors.size()));
      break;
    default:
      return false;
  }
  return true;
}

bool Instrument::RunSetting(const scpi::Command& command, Session* session, std::vector<std::string>* answers) {
  using scpi::Header;
  // A query of MIN, MAX or DEF answers the value the command carries, not the setting.
  const bool bound = command.askedBound;
  switch (command.header) {
    case Header::kFrequency:
      if (command.query) {
        // Example: FREQ? MAX answers the bound the parser put in frequencyMHz and leaves the
        // session's frequency as it was.
        const int mhz = bound ? command.frequencyMHz : session->freqMHz;
        answers->push_back(std::to_string(static_cast<long long>(mhz * kHzPerMHz)));
      } else {
        session->freqMHz = command.frequencyMHz;
        // A new frequency or offset makes earlier readings stale, as they were taken under other
        // settings.
        ForgetReadings(session);
      }
      break;
    case Header::kRouteClose:
      if (command.query) {
        answers->push_back("(@" + std::to_string(session->port) + ")");
      } else if (PortsTaken({command.port}, session)) {
        ClosePort(command.port, session);
      }
      break;
    case Header::kOffset:
      if (command.query) {
        answers->push_back(Decimal(bound ? command.offsetDb : session->offsetDb));
      } else {
        session->offsetDb = command.offsetDb;
        ForgetReadings(session);
      }
      break;
    case Header::kLimitUpper:
    case Header::kLimitLower: {
      // The reference picks which limit the query reads or the command sets; changing limits
      // forgets no readings, since LimitFailures judges stored readings against the present
      // limits.
      double& limit = command.header == Header::kLimitUpper ? session->upperLimitDbm : session->lowerLimitDbm;
      if (command.query) answers->push_back(Decimal(bound ? command.limitDbm : limit));
      if (!command.query) limit = command.limitDbm;
      break;
    }
    case Header::kLimitState:
      if (command.query) answers->push_back(session->limitsOn ? "1" : "0");
      if (!command.query) session->limitsOn = command.on;
      break;
    default:
      return false;
  }
  return true;
}

Instrument::Clock::time_point Instrument::PollDue() const {
  // With no points the poll is never due.
  if (points_.empty()) return Clock::time_point::max();
  // Within a sweep the next point is due at once (in its turn); a new sweep waits for the interval.
  return nextPoint_ == 0 ? nextSweep_ : Clock::time_point::min();
}

void Instrument::Poll() {
  if (points_.empty()) return;
  // Each sweep starts an interval from its first point: with a 10 s interval and 3 points, a sweep
  // begun at t reads its three points back to back, and the next is due at t+10 s.
  if (nextPoint_ == 0) nextSweep_ = Clock::now() + pollInterval_;
  const PollPoint& point = points_[nextPoint_];
  double dbm = 0;
  const Outcome outcome =
      Call([&] { return api_.PmApi_GetPower(0, point.port, point.freqMHz, &dbm); }, "reading", true);
  // A failed point is recorded as no value; the session offset plays no part here.
  metrics_->SetPoint(nextPoint_, outcome.ok ? std::optional<double>(dbm) : std::nullopt);
  // Wraps to 0 after the last point, which makes PollDue wait for the next sweep.
  nextPoint_ = (nextPoint_ + 1) % points_.size();
}

}  // namespace pmctl
