// The unit as pmctl serve's SCPI clients and metrics poller see it: runs the commands of a line
// (scpi.h) for one client, and the polls, through the library. Used on the owner thread only
// (unit_owner.h), the one thread that calls the library. It reaches the library through the
// client layer alone (the bound exports, a fresh call each), so its tests give it a table of fakes.
//
// Each client has a session of its own: its port, frequency, offset and limits, its last
// readings, its error queue and its status registers. A reading names the session's port and frequency to the library,
// which switches the unit as needed, so clients with different settings never see each other's.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "envelope.h"
#include "metrics.h"
#include "pmapi_loader.h"
#include "scpi.h"
#include "scpi_status.h"

namespace pmctl {

// The unit as *IDN? names it: manufacturer, model (the record's type), serial number, and the
// library's version as the firmware's. Model and serial are empty while no unit has answered.
struct Identity {
  std::string manufacturer, model, serial, firmware;
  bool operator==(const Identity& other) const {
    return manufacturer == other.manufacturer && model == other.model && serial == other.serial &&
           firmware == other.firmware;
  }
};

struct Session {
  int port = scpi::kDefaultPort;
  int freqMHz = scpi::kDefaultFrequencyMHz;
  double offsetDb = scpi::kDefaultOffsetDb;
  double upperLimitDbm = scpi::kDefaultUpperLimitDbm;
  double lowerLimitDbm = scpi::kDefaultLowerLimitDbm;
  bool limitsOn = false;
  std::optional<double> last;  // FETCh?: the latest reading of the port closed, offset included
  // The latest reading of each port under the present frequency and offset (FETC? (@list),
  // CALC:LIM:FAIL?); none where it failed.
  std::array<std::optional<double>, pmclient::kLastPort + 1> taken;
  bool overRange = false;                          // the latest reading failed over range
  std::deque<std::pair<int, std::string>> errors;  // SYSTem:ERRor?: code and text, oldest first
  scpi::StatusRegisters status;
};

class Instrument {
 public:
  using Clock = std::chrono::steady_clock;

  // `api`: the library's exports, bound (PmApi_GetInitResult, Get_List, Get_Device, GetModel,
  // ClearLastError, GetLastError, SetPort, GetPower, GetPower3, GetPathLoss, GetPathLossFile);
  // `chosenSerial`: the unit chosen for the library to open, "" for none.
  Instrument(const pmapi::Api& api, std::string chosenSerial, Metrics* metrics, std::vector<PollPoint> points,
             std::chrono::milliseconds pollInterval);

  // A line under way: its commands, run one a step (a turn of the owner thread each), and the
  // answers of those run.
  class Line {
   public:
    // Parses the line; touches no session, so any thread may.
    explicit Line(std::string_view text);
    bool Done() const { return next_ == commands_.size(); }
    // The answers of its queries so far, joined by ';' ("" when none).
    std::string Answer() const;

   private:
    friend class Instrument;
    std::vector<scpi::Command> commands_;
    size_t next_ = 0;
    std::vector<std::string> answers_;
    std::vector<std::string> fields_;  // a channel list's readings so far
  };

  // The identity *IDN? gives now. `watch` is told it at once and again whenever a unit is found
  // (on the owner thread then); set it before the owner thread starts.
  Identity CurrentIdentity() const;
  void WatchIdentity(std::function<void(const Identity&)> watch);

  // Runs the line's next command for the session; true while commands are left.
  bool Step(Line* line, Session* session);

  // The poller's turns: when the next is due, and one reading of the next point.
  Clock::time_point PollDue() const;
  void Poll();

 private:
  struct Outcome {
    bool ok = false;
    std::string why;     // when not ok: what failed and why, the library's text in brackets
    std::string reason;  // when not ok: the failure's metrics reason (unit_lost, over_range, ...)
  };

  // Runs one call into the library and keeps what it says about the unit's state.
  Outcome Call(const std::function<bool()>& call, const std::string& what, bool reading);
  void RefreshIdentity();
  std::string Reading(Session* session);
  // One port's reading, offset included, kept as the port's latest; none (its reason queued,
  // after `prefix`) when it fails.
  std::optional<double> ReadPort(int port, Session* session, const std::string& prefix);
  // The next port of a channel-list reading; true once the list is read and answered.
  bool ReadListPort(const scpi::Command& command, Line* line, Session* session);
  // Whether the unit has every port of the list; queues the client's mistake when not.
  bool PortsTaken(const std::vector<int>& ports, Session* session) const;
  std::string FetchList(const std::vector<int>& ports, Session* session);
  std::string LimitFailures(const scpi::Command& command, Session* session);
  std::string SelfTest(Session* session);
  // The session's questionable conditions brought up to date (the unit gone, over range).
  void Observe(Session* session) const;
  // The status and error commands; false for a command that is none of them.
  bool RunStatus(const scpi::Command& command, Session* session, std::vector<std::string>* answers);
  // The settings' commands and their queries; false for a command that is none of them.
  bool RunSetting(const scpi::Command& command, Session* session, std::vector<std::string>* answers);
  std::string Trace(Session* session);
  std::string Statistic(Session* session);
  std::string PathLoss(Session* session);
  void ClosePort(int port, Session* session);
  // Runs one command; its answer, when it has one, goes to *answers.
  void Run(const scpi::Command& command, Session* session, std::vector<std::string>* answers);
  // Whether the unit takes the session's frequency for a reading of this kind; queues the
  // client's mistake when not, before the library is asked.
  static bool FrequencyTaken(bool textReading, Session* session);
  static void Queue(Session* session, int code, const std::string& text);

  const pmapi::Api& api_;
  std::string chosenSerial_;
  Metrics* metrics_;
  std::vector<PollPoint> points_;
  std::chrono::milliseconds pollInterval_;
  size_t nextPoint_ = 0;
  Clock::time_point nextSweep_;
  bool unitUp_ = false;
  std::string model_, serial_;
  int ports_ = 0;  // the unit's port count, 0 while unknown
  std::function<void(const Identity&)> identityWatch_;
};

}  // namespace pmctl
