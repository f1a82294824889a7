// The parts of pmctl serve that need neither the loaded library nor sockets: the SCPI parser, the
// owner's fair turns, the --poll points, the metrics page, and the instrument over a table of
// fake exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "allow_list.h"
#include "announce.h"
#include "envelope.h"
#include "instrument.h"
#include "metrics.h"
#include "scpi.h"
#include "scpi_status.h"
#include "unit_owner.h"

namespace {

using pmctl::scpi::Command;
using pmctl::scpi::Header;
namespace scpi = pmctl::scpi;

// ---- SCPI parser ----------------------------------------------------------------------------

struct LineCase {
  const char* name;
  const char* line;
  // Each command as "HEADER?" / "HEADER=value" / "!code", HEADER the enum's name without k.
  std::vector<std::string> expected;
};

std::string HeaderName(Header header) {
  static const std::map<Header, std::string> names = {{Header::kIdentify, "Identify"},
                                                      {Header::kReset, "Reset"},
                                                      {Header::kClearStatus, "ClearStatus"},
                                                      {Header::kOperationDone, "OperationDone"},
                                                      {Header::kWait, "Wait"},
                                                      {Header::kSelfTest, "SelfTest"},
                                                      {Header::kEventStatusEnable, "EventStatusEnable"},
                                                      {Header::kEventStatusRegister, "EventStatusRegister"},
                                                      {Header::kServiceRequestEnable, "ServiceRequestEnable"},
                                                      {Header::kStatusByte, "StatusByte"},
                                                      {Header::kSystemError, "SystemError"},
                                                      {Header::kSystemErrorAll, "SystemErrorAll"},
                                                      {Header::kSystemErrorCount, "SystemErrorCount"},
                                                      {Header::kSystemVersion, "SystemVersion"},
                                                      {Header::kOperationEvent, "OperationEvent"},
                                                      {Header::kOperationCondition, "OperationCondition"},
                                                      {Header::kOperationEnable, "OperationEnable"},
                                                      {Header::kQuestionableEvent, "QuestionableEvent"},
                                                      {Header::kQuestionableCondition, "QuestionableCondition"},
                                                      {Header::kQuestionableEnable, "QuestionableEnable"},
                                                      {Header::kStatusPreset, "StatusPreset"},
                                                      {Header::kLimitUpper, "LimitUpper"},
                                                      {Header::kLimitLower, "LimitLower"},
                                                      {Header::kLimitState, "LimitState"},
                                                      {Header::kLimitFail, "LimitFail"},
                                                      {Header::kFrequency, "Frequency"},
                                                      {Header::kRouteClose, "RouteClose"},
                                                      {Header::kOffset, "Offset"},
                                                      {Header::kPathLoss, "PathLoss"},
                                                      {Header::kPathLossState, "PathLossState"},
                                                      {Header::kMeasure, "Measure"},
                                                      {Header::kRead, "Read"},
                                                      {Header::kFetch, "Fetch"},
                                                      {Header::kTraceData, "TraceData"},
                                                      {Header::kStatistic, "Statistic"}};
  return names.at(header);
}

// The value a setting carries (or a query of MIN, MAX or DEF asks for), as text.
std::string Value(const Command& command) {
  switch (command.header) {
    case Header::kFrequency:
      return std::to_string(command.frequencyMHz);
    case Header::kRouteClose:
      return std::to_string(command.port);
    case Header::kOffset:
      return std::to_string(command.offsetDb);
    case Header::kLimitUpper:
    case Header::kLimitLower:
      return std::to_string(command.limitDbm);
    case Header::kLimitState:
      return command.on ? "ON" : "OFF";
    default:
      return std::to_string(command.mask);
  }
}

// "Measure?(1,3,5)" for a channel list, "Frequency?=9999" for a query of MAX.
std::string Describe(const Command& command) {
  if (command.error != scpi::kNoError) return "!" + std::to_string(command.error);
  std::string text = HeaderName(command.header);
  if (!command.query)
    return text + (command.header == Header::kReset || command.header == Header::kClearStatus ||
                           command.header == Header::kOperationDone || command.header == Header::kWait ||
                           command.header == Header::kStatusPreset
                       ? ""
                       : "=" + Value(command));
  text += "?";
  for (size_t k = 0; k < command.ports.size(); ++k) text += (k == 0 ? "(" : ",") + std::to_string(command.ports[k]);
  if (!command.ports.empty()) text += ")";
  if (command.askedBound) text += "=" + Value(command);
  return text;
}

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.line; }

class ScpiLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ScpiLine, GivesItsCommands) {
  std::vector<std::string> got;
  for (const Command& command : scpi::ParseLine(GetParam().line)) {
    got.push_back(Describe(command));
    if (command.error != scpi::kNoError) {
      EXPECT_FALSE(command.detail.empty()) << GetParam().line;
    }
  }
  EXPECT_EQ(got, GetParam().expected) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ScpiLine,
    ::testing::Values(
        LineCase{"common",
                 "*IDN?;*RST;*CLS;*OPC?;*OPC",
                 {"Identify?", "Reset", "ClearStatus", "OperationDone?", "OperationDone"}},
        LineCase{"short_long_and_case",
                 "SENS:FREQ?;sense:frequency?;Freq:Cw?;:SYST:ERR?;system:error:next?",
                 {"Frequency?", "Frequency?", "Frequency?", "SystemError?", "SystemError?"}},
        LineCase{"frequency_units",
                 "FREQ 2442 MHZ;FREQ 2.442GHZ;FREQ 2442000 khz;FREQ 2.4425e9;FREQ +300000000HZ",
                 {"Frequency=2442", "Frequency=2442", "Frequency=2442", "Frequency=2443", "Frequency=300"}},
        LineCase{"frequency_refused",
                 "FREQ 0.4 MHZ;FREQ 10 GHZ;FREQ 2442 DB;FREQ two;FREQ nan;FREQ inf;FREQ",
                 {"!-222", "!-222", "!-100", "!-100", "!-100", "!-100", "!-109"}},
        LineCase{"route", "ROUT:CLOS (@5);route:close ( @ 16 );ROUT:CLOS?", {"RouteClose=5", "!-100", "RouteClose?"}},
        LineCase{"route_refused",
                 "ROUT:CLOS (@0);ROUT:CLOS (@17);ROUT:CLOS (@1,2);ROUT:CLOS 5;ROUT:CLOS (@99999999999)",
                 {"!-222", "!-222", "!-100", "!-100", "!-222"}},
        LineCase{"offset",
                 "SENS:CORR:OFFS -1.5;CORR:OFFS 3 DB;CORR:OFFS?;CORR:OFFS 101;CORR:OFFS 1 DBM",
                 {"Offset=-1.500000", "Offset=3.000000", "Offset?", "!-222", "!-100"}},
        // The table is chosen where the service starts: over the network it is only asked about.
        LineCase{"path_loss",
                 "SENS:CORR:LOSS?;CORR:LOSS:STAT?;sense:correction:loss:state?;CORR:OFFS 1;LOSS?;SENS:CORR:LOSS 3;"
                 "SENS:CORR:LOSS:STAT ON;SENS:CORR:LOSS? 2",
                 {"PathLoss?", "PathLossState?", "PathLossState?", "Offset=1.000000", "PathLoss?", "!-113", "!-113",
                  "!-108"}},
        LineCase{"readings",
                 "MEAS:POW?;MEAS?;MEASure:SCALar:POWer:AC?;READ?;FETC?;TRAC:DATA?;CALC:STAT?",
                 {"Measure?", "Measure?", "Measure?", "Read?", "Fetch?", "TraceData?", "Statistic?"}},
        // After ';' a header continues from the previous one's node, else from the root.
        LineCase{"compound",
                 "SENS:FREQ 1 GHZ;CORR:OFFS 2;ROUT:CLOS (@2);CLOS?;*IDN?;CLOS?",
                 {"Frequency=1000", "Offset=2.000000", "RouteClose=2", "RouteClose?", "Identify?", "RouteClose?"}},
        LineCase{"undefined",
                 "FOO?;MEAS:VOLT?;*RST?;*IDN;MEAS:POW 5;SENS1:FREQ?",
                 {"!-113", "!-113", "!-113", "!-113", "!-113", "!-113"}},
        LineCase{"malformed",
                 "SENS::FREQ?;FR\xff"
                 "EQ?;*RST 1;SYST:ERR",
                 {"!-100", "!-100", "!-108", "!-113"}},
        // A parameter a query does not take is refused, never ignored: a channel list above all,
        // which would otherwise read another port than the one asked for.
        LineCase{"queries_take_no_parameter",
                 "*IDN? extra;SYST:ERR? 1;MEAS:POW? junk;TRAC:DATA? (@2);ROUT:CLOS? (@2);FREQ? 5;*OPC? 1;*ESR? MAX",
                 {"!-108", "!-108", "!-108", "!-108", "!-108", "!-108", "!-108", "!-108"}},
        LineCase{"status_common",
                 "*ESE 36;*ESE?;*ESR?;*SRE 16.4;*SRE?;*STB?;*TST?;*WAI;*ese max",
                 {"EventStatusEnable=36", "EventStatusEnable?", "EventStatusRegister?", "ServiceRequestEnable=16",
                  "ServiceRequestEnable?", "StatusByte?", "SelfTest?", "Wait", "EventStatusEnable=255"}},
        LineCase{"status_scpi",
                 "STAT:OPER?;STAT:OPER:EVEN?;COND?;ENAB 512;ENAB?;:STAT:QUES:ENAB 32767;EVEN?;COND?;"
                 "STAT:PRES;SYST:VERS?;SYST:ERR:ALL?;COUN?;SYST:ERR:NEXT?",
                 {"OperationEvent?", "OperationEvent?", "OperationCondition?", "OperationEnable=512",
                  "OperationEnable?", "QuestionableEnable=32767", "QuestionableEvent?", "QuestionableCondition?",
                  "StatusPreset", "SystemVersion?", "SystemErrorAll?", "SystemErrorCount?", "SystemError?"}},
        LineCase{"masks_refused",
                 "*ESE 256;*ESE -1;*SRE;STAT:QUES:ENAB 32768;*ESE x;*ESE 4 DB;STAT:PRES 1;*STB 4",
                 {"!-222", "!-222", "!-109", "!-222", "!-100", "!-100", "!-108", "!-113"}},
        // MIN, MAX and DEF wherever a number is taken, and as the queries of the numbers.
        LineCase{"numeric_keywords",
                 "FREQ MIN;FREQ maximum;FREQ DEF;FREQ? MAX;CORR:OFFS MIN;CORR:OFFS? def;ROUT:CLOS MAX;"
                 "ROUT:CLOS DEF;CALC:LIM:UPP DEF;CALC:LIM:LOW? MIN;STAT:QUES:ENAB MAX;FREQ MAXI",
                 {"Frequency=101", "Frequency=9999", "Frequency=2442", "Frequency?=9999", "Offset=-100.000000",
                  "Offset?=0.000000", "RouteClose=16", "RouteClose=1", "LimitUpper=50.000000",
                  "LimitLower?=-150.000000", "QuestionableEnable=32767", "!-100"}},
        LineCase{"channel_lists",
                 "MEAS:POW? (@1:16);MEAS? (@1,3,5:8);READ? ( @ 2 );READ? (@8:6, 2);FETC? (@2);CALC:LIM:FAIL? "
                 "(@1:2,4);CALC:LIM:FAIL?",
                 {"Measure?(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)", "Measure?(1,3,5,6,7,8)", "!-108",
                  "Read?(8,7,6,2)", "Fetch?(2)", "LimitFail?(1,2,4)", "LimitFail?"}},
        LineCase{"channel_lists_refused",
                 "MEAS? (@0:3);MEAS? (@1:17);MEAS? (@1:2:3);MEAS? (@);MEAS? (@1,,2);MEAS? (1,2);MEAS? (@1;"
                 "CALC:STAT? (@1);ROUT:CLOS (@1:2)",
                 {"!-222", "!-222", "!-100", "!-100", "!-100", "!-108", "!-100", "!-108", "!-100"}},
        LineCase{"limits",
                 "CALC:LIM:UPP -10;CALC:LIM:LOW -30 DBM;CALC:LIM:STAT ON;STAT off;STAT 1;CALC:LIM:STAT 2;"
                 "CALC:LIM:UPP 151;CALC:LIM:UPP:DATA?;CALC:LIM:STAT?;CALC:LIM:LOW 1 DB",
                 {"LimitUpper=-10.000000", "LimitLower=-30.000000", "LimitState=ON", "LimitState=OFF", "LimitState=ON",
                  "!-100", "!-222", "LimitUpper?", "LimitState?", "!-100"}},
        LineCase{"empty_parts_and_line_end", " ;;*RST ; \r", {"Reset"}}, LineCase{"nothing", "", {}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// A line asks at most so many readings of the unit (a statistic counts its traces); past that it
// is refused whole, so nothing of it runs.
TEST(ScpiLine, RefusesWholeALineThatAsksTooManyReadings) {
  const auto repeated = [](const std::string& command, int times) {
    std::string line = command;
    for (int k = 1; k < times; ++k) line += ";" + command;
    return line;
  };
  const int most = scpi::kMaxReadingsPerLine;
  const int statistics = most / scpi::kStatisticTraces;
  struct Case {
    std::string line;
    size_t commands;  // 0: refused whole
  } cases[] = {
      {repeated("MEAS?", most), static_cast<size_t>(most)},
      {repeated("READ?", most + 1), 0},
      {repeated("CALC:STAT?", statistics), static_cast<size_t>(statistics)},
      {repeated("CALC:STAT?", statistics) + ";TRAC:DATA?", 0},
      {repeated("*IDN?", 680), 680},                              // asks nothing of the unit
      {repeated("FETC?;ROUT:CLOS?", most), 2u * most},            // nor do these
      {repeated("MEAS? junk", most + 1), size_t(most + 1)},       // refused commands read nothing
      {repeated("MEAS? (@1:16)", most / 16), size_t(most / 16)},  // a channel list counts its ports
      {repeated("MEAS? (@1:16)", most / 16 + 1), 0},
  };
  for (const Case& c : cases) {
    const std::vector<Command> commands = scpi::ParseLine(c.line);
    if (c.commands == 0) {
      ASSERT_EQ(commands.size(), 1u) << c.line.substr(0, 40);
      EXPECT_EQ(commands[0].error, scpi::kTooMuchData);
      EXPECT_NE(commands[0].detail.find("at most " + std::to_string(most)), std::string::npos) << commands[0].detail;
    } else {
      EXPECT_EQ(commands.size(), c.commands) << c.line.substr(0, 40);
      for (const Command& command : commands) EXPECT_NE(command.error, scpi::kTooMuchData);
    }
  }
}

// ---- The owner's turns ------------------------------------------------------------------------

// Records which client each step came from, in the order the owner ran them, and the order in
// which requests were done.
struct Recorder {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> order;
  std::vector<int> done;
  size_t answered = 0;

  pmctl::UnitOwner::Step Work(int client, int steps = 1) {
    auto left = std::make_shared<int>(steps);
    return [this, client, left] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(client);
      return --*left > 0;
    };
  }
  pmctl::UnitOwner::Done Done(int client = 0) {
    return [this, client] {
      std::lock_guard<std::mutex> lock(mutex);
      ++answered;
      done.push_back(client);
      changed.notify_all();
    };
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return answered >= count; });
  }
};

// Clients that always have a request waiting get one turn each per round, in a fixed order,
// and the poller, when due, gets its turn between rounds.
TEST(UnitOwner, ServesWaitingClientsAndThePollerInTurns) {
  Recorder recorder;
  std::atomic<bool> pollDue{false};
  std::vector<int> polls;  // the position in `order` at which each poll came
  pmctl::UnitOwner::Poller poller{
      [&] { return pollDue ? pmctl::UnitOwner::Clock::time_point::min() : pmctl::UnitOwner::Clock::time_point::max(); },
      [&] {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        polls.push_back(static_cast<int>(recorder.order.size()));
        pollDue = false;
      }};
  pmctl::UnitOwner owner(poller);
  const int a = owner.AddClient(), b = owner.AddClient(), c = owner.AddClient();
  // Queued before the thread starts, so all three wait at once.
  for (int id : {c, a, b}) ASSERT_TRUE(owner.Submit(id, recorder.Work(id), recorder.Done()));
  EXPECT_FALSE(owner.Submit(a, recorder.Work(a), recorder.Done())) << "a second request while one waits";
  owner.Start();
  ASSERT_TRUE(recorder.WaitFor(3));
  EXPECT_EQ(recorder.order, (std::vector<int>{a, b, c}));

  pollDue = true;
  for (int id : {b, c}) ASSERT_TRUE(owner.Submit(id, recorder.Work(id), recorder.Done()));
  ASSERT_TRUE(recorder.WaitFor(5));
  owner.Stop();
  EXPECT_EQ(recorder.order, (std::vector<int>{a, b, c, b, c}));
  EXPECT_EQ(polls, (std::vector<int>{3})) << "the poller's turn opens the round after c";
}

// A request of many steps (a line of many commands) takes one step a turn, so a client with a
// short request is served after one step of the long one, not after all of it.
TEST(UnitOwner, TakesTurnsPerStepNotPerRequest) {
  Recorder recorder;
  pmctl::UnitOwner owner;
  const int a = owner.AddClient(), b = owner.AddClient();
  ASSERT_TRUE(owner.Submit(a, recorder.Work(a, 3), recorder.Done(a)));
  ASSERT_TRUE(owner.Submit(b, recorder.Work(b), recorder.Done(b)));
  EXPECT_FALSE(owner.Submit(a, recorder.Work(a), recorder.Done(a))) << "a second request while one is under way";
  owner.Start();
  ASSERT_TRUE(recorder.WaitFor(2));
  owner.Stop();
  EXPECT_EQ(recorder.order, (std::vector<int>{a, b, a, a}));
  EXPECT_EQ(recorder.done, (std::vector<int>{b, a}));
}

TEST(UnitOwner, DropsTheRequestOfAClientThatLeft) {
  Recorder recorder;
  pmctl::UnitOwner owner;
  const int a = owner.AddClient(), b = owner.AddClient();
  ASSERT_TRUE(owner.Submit(a, recorder.Work(a), recorder.Done()));
  ASSERT_TRUE(owner.Submit(b, recorder.Work(b), recorder.Done()));
  owner.RemoveClient(a);
  EXPECT_FALSE(owner.Submit(a, recorder.Work(a), recorder.Done()));
  owner.Start();
  ASSERT_TRUE(recorder.WaitFor(1));
  owner.Stop();
  EXPECT_EQ(recorder.order, (std::vector<int>{b}));
}

// ---- --poll and the metrics page ---------------------------------------------------------------

TEST(PollPoints, TakesPortAtMegahertzAndRefusesTheRest) {
  std::vector<pmctl::PollPoint> points;
  std::string error;
  ASSERT_TRUE(pmctl::ParsePollPoints("1@2442,16@5800", &points, &error)) << error;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].port, 16);
  EXPECT_EQ(points[1].freqMHz, 5800);
  for (const char* bad : {"", "1", "1@", "17@2442", "1@0", "1@2442x", "1@2442,,2@2442", "a@b", "1@1000", "1@9999"}) {
    points.clear();
    EXPECT_FALSE(pmctl::ParsePollPoints(bad, &points, &error)) << bad;
    EXPECT_NE(error.find("--poll"), std::string::npos) << bad;
  }
}

TEST(Metrics, ShowsEachPolledPointUntilItFails) {
  pmctl::Metrics metrics({{1, 2442}, {2, 433}});
  metrics.SetSerial("SIM\"1\\");
  metrics.SetUnitUp(true);
  metrics.SetPoint(0, -20.0);
  metrics.SetPoint(1, -30.0);
  metrics.CountReading(true, "");
  metrics.CountReading(false, pmctl::FailureReason(pmclient::Condition::kUnitLost));
  metrics.SetPoint(1, std::nullopt);
  const std::string page = metrics.Render();
  const std::string labels = "{serial=\"SIM\\\"1\\\\\",port=\"1\",frequency_hz=\"2442000000\"}";
  EXPECT_NE(page.find("pmcore_power_dbm" + labels + " -20\n"), std::string::npos) << page;
  EXPECT_NE(page.find("pmcore_power_watts" + labels + " 1e-05\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("port=\"2\""), std::string::npos) << "a failed point is left out, so its series goes stale";
  EXPECT_NE(page.find("pmcore_readings_total{serial=\"SIM\\\"1\\\\\"} 2\n"), std::string::npos) << page;
  EXPECT_NE(page.find("reason=\"unit_lost\"} 1\n"), std::string::npos) << page;
  EXPECT_NE(page.find("reason=\"over_range\"} 0\n"), std::string::npos) << page;
  EXPECT_NE(page.find("pmcore_unit_up{serial=\"SIM\\\"1\\\\\"} 1\n"), std::string::npos) << page;
  EXPECT_NE(page.find("\nprocess_resident_memory_bytes "), std::string::npos) << page;
  EXPECT_NE(page.find("\nprocess_cpu_seconds_total "), std::string::npos) << page;
}

// ---- Records announced on the network ---------------------------------------------------------

struct AnnouncementCase {
  const char* name;
  const char* scpi;
  const char* http;  // nullptr: no HTTP served
  // Each record as "TYPE ADDRESS PORT", in the order published.
  std::vector<std::string> expected;
};

class Announced : public ::testing::TestWithParam<AnnouncementCase> {};

// "ADDRESS:PORT", an IPv6 address in brackets.
pmctl::Endpoint At(const std::string& text) {
  const size_t colon = text.rfind(':');
  std::string address = text.substr(0, colon);
  if (address.front() == '[') address = address.substr(1, address.size() - 2);
  return {address, static_cast<unsigned short>(std::stoi(text.substr(colon + 1)))};
}

// A socket on loopback is reachable from this host alone, so only the others are announced;
// the HTTP socket carries both the LXI and the web record.
TEST_P(Announced, OnlyTheSocketsBeyondLoopback) {
  const AnnouncementCase& c = GetParam();
  const pmctl::Identity identity{"KVT", "T0", "SIM1", "6.2"};
  const pmctl::Announcement announcement =
      pmctl::MakeAnnouncement(identity, At(c.scpi), c.http ? std::optional<pmctl::Endpoint>(At(c.http)) : std::nullopt);
  std::vector<std::string> records;
  for (const pmctl::ServiceRecord& record : announcement.services)
    records.push_back(record.type + " " + record.endpoint.address + " " + std::to_string(record.endpoint.port));
  EXPECT_EQ(records, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bindings, Announced,
    ::testing::Values(
        AnnouncementCase{"loopback_only", "127.0.0.1:5025", "127.0.0.1:8080", {}},
        AnnouncementCase{"loopback_network_and_v6", "127.1.2.3:5025", "[::1]:8080", {}},
        AnnouncementCase{"loopback_as_mapped_v6", "::ffff:127.0.0.1:5025", "localhost:8080", {}},
        AnnouncementCase{"scpi_without_http", "0.0.0.0:5025", nullptr, {"_scpi-raw._tcp 0.0.0.0 5025"}},
        AnnouncementCase{
            "scpi_beyond_http_on_loopback", "0.0.0.0:5025", "127.0.0.1:8080", {"_scpi-raw._tcp 0.0.0.0 5025"}},
        AnnouncementCase{"http_beyond_scpi_on_loopback",
                         "127.0.0.1:5025",
                         "0.0.0.0:8080",
                         {"_lxi._tcp 0.0.0.0 8080", "_http._tcp 0.0.0.0 8080"}},
        AnnouncementCase{"both_on_addresses_of_their_own",
                         "198.51.100.1:5025",
                         "[::]:8080",
                         {"_scpi-raw._tcp 198.51.100.1 5025", "_lxi._tcp :: 8080", "_http._tcp :: 8080"}}),
    [](const ::testing::TestParamInfo<AnnouncementCase>& info) { return std::string(info.param.name); });

// The records carry the identity *IDN? gives, under one instance name; a unit not yet found
// leaves its fields out rather than announcing empty ones.
TEST(Announcement, NamesTheUnitAndCarriesItsIdentity) {
  const pmctl::Endpoint any{"0.0.0.0", 5025}, web{"0.0.0.0", 80};
  const pmctl::Announcement found = pmctl::MakeAnnouncement({"KVT", "T0", "SIM000000001", "6.2.0.1"}, any, web);
  EXPECT_EQ(found.name, "KVT T0 SIM000000001");
  ASSERT_EQ(found.services.size(), 3u);
  const std::vector<std::string> identity = {"txtvers=1", "Manufacturer=KVT", "Model=T0", "SerialNumber=SIM000000001",
                                             "FirmwareVersion=6.2.0.1"};
  EXPECT_EQ(found.services[0].txt, identity);
  std::vector<std::string> web_txt = identity;
  web_txt.push_back("path=/");
  EXPECT_EQ(found.services[1].txt, web_txt);
  EXPECT_EQ(found.services[2].txt, web_txt);
  EXPECT_EQ(pmctl::Describe(found), "\"KVT T0 SIM000000001\" (_scpi-raw._tcp 5025, _lxi._tcp 80, _http._tcp 80)");

  const pmctl::Announcement none = pmctl::MakeAnnouncement({"KVT", "", "", "6.2.0.1"}, any, std::nullopt);
  EXPECT_EQ(none.name, "KVT power meter");
  EXPECT_EQ(none.services.at(0).txt,
            (std::vector<std::string>{"txtvers=1", "Manufacturer=KVT", "FirmwareVersion=6.2.0.1"}));
}

}  // namespace

// ---- The instrument over a fake library --------------------------------------------------------

// The library as the instrument reaches it: a table of exports, here fakes over one unit that
// reads its level, fails a reading with a text while `failure` is set (nullptr: it reads), and
// may go away (discovery then fails, as the library's does) and come back as another unit.
struct FakeLibrary {
  static inline bool attached = true;
  static inline std::string serial = "SIM42";
  static inline const char* failure = nullptr;
  static inline std::string lastError;
  static inline int readings = 0;                   // readings and traces asked of the library
  static inline int tableState = 0;                 // PmApi_GetPathLossFile's answer
  static inline const char* lossFailure = nullptr;  // the text PmApi_GetPathLoss fails with
  static inline int listed = 0;
  static inline int ports = 16;
  static inline int overRangePort = 0;  // a port whose readings fail over range; 0: none

  static constexpr double kLevelDbm = -23.45;
  static constexpr char kDiscoveryFailed[] = "ExecInit_VQ712 fail";

  static PmBool Failed(const char* text) {
    lastError = text;
    return false;
  }
  static int PMAPI_CALL InitResult() { return attached ? 1 : PMAPI_INIT_DISCOVERY_FAILED; }
  static void PMAPI_CALL List(int* count) {
    *count = attached ? 1 : 0;
    listed = 0;
  }
  static PmBool PMAPI_CALL Device(char** out) {
    if (!attached || listed++ > 0) return false;
    std::snprintf(*out, 14, "%s", serial.c_str());
    return true;
  }
  static void PMAPI_CALL Model(int* ports, char** type, char**, char**, char**, char**, char**) {
    *ports = FakeLibrary::ports;
    if (*type != nullptr) std::snprintf(*type, 16, "T0");
  }
  static void PMAPI_CALL Clear() { lastError.clear(); }
  static const char* PMAPI_CALL LastError() { return lastError.c_str(); }
  static PmBool PMAPI_CALL SetPort(int, int, int) { return attached ? true : Failed(kDiscoveryFailed); }
  static PmBool PMAPI_CALL GetPower(int, int port, int, double* dbm) {
    ++readings;
    if (!attached) return Failed(kDiscoveryFailed);
    if (failure != nullptr) return Failed(failure);
    if (port == overRangePort) return Failed("Over range");
    *dbm = kLevelDbm;
    return true;
  }
  static PmBool PMAPI_CALL GetPower3(int cuSeq, int port, int freqMHz, double* dbm) {
    if (!GetPower(cuSeq, port, freqMHz, dbm)) return false;
    const int values = port == pmclient::kStatisticPort ? 1 : pmclient::kTraceSamples;
    std::fill(dbm, dbm + values, kLevelDbm);
    return true;
  }

  // A loss that shows the port and frequency asked for: port + MHz / 10000.
  static PmBool PMAPI_CALL PathLoss(int, int port, int freqMHz, double* lossDb) {
    if (lossFailure != nullptr) return Failed(lossFailure);
    *lossDb = tableState == 0 ? 0.0 : port + freqMHz / 10000.0;
    return true;
  }
  static int PMAPI_CALL PathLossFile(char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "%s", tableState == 0 ? "" : "t.csv");
    return tableState;
  }

  static pmapi::Api Api() {
    pmapi::Api api;
    api.PmApi_GetPathLoss = &PathLoss;
    api.PmApi_GetPathLossFile = &PathLossFile;
    api.PmApi_GetInitResult = &InitResult;
    api.PmApi_Get_List = &List;
    api.PmApi_Get_Device = &Device;
    api.PmApi_GetModel = &Model;
    api.PmApi_ClearLastError = &Clear;
    api.PmApi_GetLastError = &LastError;
    api.PmApi_SetPort = &SetPort;
    api.PmApi_GetPower = &GetPower;
    api.PmApi_GetPower3 = &GetPower3;
    return api;
  }
};

class InstrumentTest : public ::testing::Test {
 protected:
  InstrumentTest() {
    FakeLibrary::attached = true;
    FakeLibrary::serial = "SIM42";
    FakeLibrary::failure = nullptr;
    FakeLibrary::readings = 0;
    FakeLibrary::ports = 16;
    FakeLibrary::overRangePort = 0;
    FakeLibrary::tableState = 0;
    FakeLibrary::lossFailure = nullptr;
    // An older failure's text, which no answer may repeat.
    FakeLibrary::lastError = "No Power.";
  }

  // The answer to one line, run step by step as the owner thread runs it.
  std::string Send(pmctl::Instrument& instrument, const std::string& line) {
    pmctl::Instrument::Line pending(line);
    while (instrument.Step(&pending, &session_)) {
    }
    return pending.Answer();
  }
  // pmcore_unit_up's value on the metrics page.
  bool UnitUp() const {
    const std::string page = metrics_.Render();
    const size_t line = page.find("\npmcore_unit_up{");
    return line != std::string::npos && page.substr(page.find('}', line), 4) == "} 1\n";
  }

  pmapi::Api api_ = FakeLibrary::Api();
  pmctl::Metrics metrics_{{}};
  pmctl::Session session_;
};

struct InstrumentCase {
  const char* name;
  bool attached;
  const char* failure;  // the text a reading fails with; nullptr: readings work
  const char* line;
  const char* answer;
  const char* error;  // the first SYST:ERR? answer, or its start
  bool unitUp;
  int readings;  // readings asked of the library
};

void PrintTo(const InstrumentCase& c, std::ostream* os) { *os << c.line; }

class InstrumentLine : public InstrumentTest, public ::testing::WithParamInterface<InstrumentCase> {};

TEST_P(InstrumentLine, AnswersAndQueuesTheUsersWords) {
  const InstrumentCase& c = GetParam();
  FakeLibrary::attached = c.attached;
  FakeLibrary::failure = c.failure;
  pmctl::Instrument instrument(api_, "", &metrics_, {}, std::chrono::milliseconds(1000));
  EXPECT_EQ(Send(instrument, c.line), c.answer);
  const std::string error = Send(instrument, "SYST:ERR?");
  EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << error;
  EXPECT_EQ(Send(instrument, "SYST:ERR?"), "0,\"No error\"");
  EXPECT_EQ(UnitUp(), c.unitUp) << metrics_.Render();
  EXPECT_EQ(FakeLibrary::readings, c.readings);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstrumentLine,
    ::testing::Values(
        InstrumentCase{"reading", true, nullptr, "MEAS:POW?", "-23.45", "0,\"No error\"", true, 1},
        InstrumentCase{"identity", true, nullptr, "*IDN?", "KVT,T0,SIM42," PMCORE_VERSION_STRING, "0,\"No error\"",
                       true, 0},
        InstrumentCase{"over_range", true, "Over range", "MEAS:POW?", "9.91E37",
                       "1,\"reading failed: over range (Over range)\"", true, 1},
        InstrumentCase{"no_text", true, "", "READ?", "9.91E37", "1,\"reading failed (the library gave no reason)\"",
                       true, 1},
        InstrumentCase{"unknown_text", true, "something new", "MEAS:POW?", "9.91E37",
                       "1,\"reading failed: something new\"", true, 1},
        InstrumentCase{"lost", true, "Unit lost", "TRAC:DATA?", "9.91E37", "3,\"trace failed: unit lost (Unit lost)\"",
                       false, 1},
        InstrumentCase{"absent", false, nullptr, "MEAS:POW?", "9.91E37",
                       "1,\"reading failed: no unit attached (ExecInit_VQ712 fail)\"", false, 1},
        InstrumentCase{"absent_switch", false, nullptr, "ROUT:CLOS (@3);ROUT:CLOS?", "(@1)",
                       "2,\"port switch failed: no unit attached (ExecInit_VQ712 fail)\"", false, 0},
        InstrumentCase{"statistic_absent", false, nullptr, "CALC:STAT?", "9.91E37",
                       "4,\"port switch failed: no unit attached (ExecInit_VQ712 fail)\"", false, 0},
        // The client's own mistakes never reach the library.
        InstrumentCase{"frequency_outside_the_envelope", true, nullptr, "FREQ 50 MHZ;FREQ?;MEAS:POW?",
                       "2442000000;-23.45",
                       "-222,\"Data out of range; frequency outside the unit's windows: a reading takes 301-499, "
                       "801-899, 2001-2999 or 5001-5999 MHz, a trace 101-9999 MHz\"",
                       true, 1},
        InstrumentCase{"frequency_of_a_trace_only", true, nullptr, "FREQ 1000 MHZ;MEAS:POW?", "9.91E37",
                       "-221,\"Settings conflict; a reading takes 301-499, 801-899, 2001-2999 or 5001-5999 MHz, not "
                       "1000 MHz\"",
                       true, 0}),
    [](const ::testing::TestParamInfo<InstrumentCase>& info) { return std::string(info.param.name); });

// The loss the library adds at the client's own port and frequency, whether a table is in use,
// and a table's failure queued in the users' words, as a reading's is.
TEST_F(InstrumentTest, AnswersThePathLossAtTheClientsPortAndFrequency) {
  const struct {
    const char* name;
    int tableState;
    const char* lossFailure;
    const char* answer;
    const char* error;
  } cases[] = {
      {"none", 0, nullptr, "0.00;0", "0,\"No error\""},
      {"in_use", 1, nullptr, "3.24;1", "0,\"No error\""},
      {"another_units", 1, "path loss table t.csv is for unit SIM2, not SIM42", "9.91E37;1",
       "5,\"path loss failed: path loss table not usable (path loss table t.csv is for unit SIM2, not SIM42)\""},
      {"refused", 2, "path loss table t.csv, line 3: port 17 is not 1 to 16", "9.91E37;0",
       "5,\"path loss failed: path loss table not usable (path loss table t.csv, line 3: port 17 is not 1 to 16)\""},
  };
  for (const auto& c : cases) {
    FakeLibrary::tableState = c.tableState;
    FakeLibrary::lossFailure = c.lossFailure;
    pmctl::Instrument instrument(api_, "", &metrics_, {}, std::chrono::milliseconds(1000));
    session_ = {};
    EXPECT_EQ(Send(instrument, "ROUT:CLOS (@3);SENS:CORR:LOSS?;LOSS:STAT?"), c.answer) << c.name;
    EXPECT_EQ(Send(instrument, "SYST:ERR?"), c.error) << c.name;
    EXPECT_EQ(FakeLibrary::readings, 0) << c.name;  // nothing read from the unit
  }
  // A reading the table fails queues its text as any failed reading does.
  FakeLibrary::failure = "no path loss for port 1 in t.csv";
  pmctl::Instrument instrument(api_, "", &metrics_, {}, std::chrono::milliseconds(1000));
  EXPECT_EQ(Send(instrument, "MEAS:POW?;SYST:ERR?"),
            "9.91E37;1,\"reading failed: path loss table not usable (no path loss for port 1 in t.csv)\"");
}

// Unplugged, the unit is down and each reading says so; plugged in again (another unit here), the
// first reading that works brings it up, and the instrument names the new unit.
TEST_F(InstrumentTest, FollowsTheUnitAwayAndBack) {
  pmctl::Instrument instrument(api_, "", &metrics_, {}, std::chrono::milliseconds(1000));
  EXPECT_EQ(Send(instrument, "MEAS:POW?"), "-23.45");
  EXPECT_TRUE(UnitUp());
  FakeLibrary::attached = false;
  EXPECT_EQ(Send(instrument, "MEAS:POW?;MEAS:POW?"), "9.91E37;9.91E37");
  EXPECT_FALSE(UnitUp());
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(Send(instrument, "SYST:ERR?"), "1,\"reading failed: no unit attached (ExecInit_VQ712 fail)\"");
  }
  FakeLibrary::attached = true;
  FakeLibrary::serial = "SIM43";
  EXPECT_EQ(Send(instrument, "MEAS:POW?;*IDN?"), "-23.45;KVT,T0,SIM43," PMCORE_VERSION_STRING);
  EXPECT_TRUE(UnitUp());
  EXPECT_NE(metrics_.Render().find("serial=\"SIM43\""), std::string::npos);
}

// What is announced on the network follows the unit: told at once (no unit yet here), and again
// when a unit is found, with the identity *IDN? then gives.
TEST_F(InstrumentTest, TellsTheIdentityOfEachUnitFound) {
  FakeLibrary::attached = false;
  pmctl::Instrument instrument(api_, "", &metrics_, {}, std::chrono::milliseconds(1000));
  std::vector<std::string> told;
  instrument.WatchIdentity([&](const pmctl::Identity& identity) {
    told.push_back(identity.manufacturer + "," + identity.model + "," + identity.serial + "," + identity.firmware);
  });
  FakeLibrary::attached = true;
  FakeLibrary::serial = "SIM43";
  const std::string idn = Send(instrument, "MEAS:POW?;*IDN?").substr(std::string("-23.45;").size());
  EXPECT_EQ(told, (std::vector<std::string>{"KVT,,," PMCORE_VERSION_STRING, idn}));
}

// A unit chosen by its serial number is named by it, however many the library lists.
TEST_F(InstrumentTest, NamesTheChosenUnit) {
  pmctl::Instrument instrument(api_, "BENCH2", &metrics_, {}, std::chrono::milliseconds(1000));
  EXPECT_EQ(Send(instrument, "*IDN?"), "KVT,T0,BENCH2," PMCORE_VERSION_STRING);
}

// Absent from the start, the unit is down until a reading works.
TEST_F(InstrumentTest, StartsDownWithoutAUnit) {
  FakeLibrary::attached = false;
  pmctl::Instrument instrument(api_, "", &metrics_, {}, std::chrono::milliseconds(1000));
  EXPECT_FALSE(UnitUp());
  FakeLibrary::attached = true;
  EXPECT_EQ(Send(instrument, "MEAS:POW?"), "-23.45");
  EXPECT_TRUE(UnitUp());
}

// ---- Status registers -------------------------------------------------------------------------

TEST(StatusRegisters, ErrorsSetTheEventBitOfTheirClass) {
  const std::pair<int, int> cases[] = {
      {-100, scpi::kCommandErrorBit},   {-113, scpi::kCommandErrorBit},
      {-222, scpi::kExecutionErrorBit}, {-230, scpi::kExecutionErrorBit},
      {-330, scpi::kDeviceErrorBit},    {-350, scpi::kDeviceErrorBit},
      {-410, scpi::kQueryErrorBit},     {1, scpi::kDeviceErrorBit},
      {4, scpi::kDeviceErrorBit},       {0, 0},
  };
  for (const auto& [code, bit] : cases) EXPECT_EQ(scpi::EventBitOf(code), bit) << code;
}

TEST(StatusRegisters, SumUpIntoTheStatusByte) {
  struct Case {
    const char* name;
    scpi::StatusRegisters registers;
    bool messageAvailable, errorQueued;
    int expected;
  };
  scpi::StatusRegisters opcEnabled;
  opcEnabled.eventStatus = scpi::kOperationCompleteBit;
  opcEnabled.eventEnable = scpi::kOperationCompleteBit;
  scpi::StatusRegisters opcNotEnabled = opcEnabled;
  opcNotEnabled.eventEnable = scpi::kCommandErrorBit;
  scpi::StatusRegisters requested = opcEnabled;
  requested.serviceEnable = scpi::kEventSummaryBit;
  scpi::StatusRegisters questionable;
  questionable.SetQuestionable(scpi::kUnitLostBit);
  questionable.SetQuestionable(0);  // the event stays after the condition has gone
  questionable.questionableEnable = scpi::kUnitLostBit;
  questionable.serviceEnable = scpi::kQuestionableSummaryBit;
  scpi::StatusRegisters operation;
  operation.operationEvent = operation.operationEnable = 1;
  const Case cases[] = {
      {"nothing", {}, false, false, 0},
      {"message", {}, true, false, scpi::kMessageAvailableBit},
      {"error_queued", {}, false, true, scpi::kErrorQueueBit},
      {"event_enabled", opcEnabled, false, false, scpi::kEventSummaryBit},
      {"event_not_enabled", opcNotEnabled, false, false, 0},
      {"service_requested", requested, false, false, scpi::kEventSummaryBit | scpi::kRequestServiceBit},
      {"questionable", questionable, false, false, scpi::kQuestionableSummaryBit | scpi::kRequestServiceBit},
      {"operation", operation, false, false, scpi::kOperationSummaryBit},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.registers.StatusByte(c.messageAvailable, c.errorQueued), c.expected) << c.name;
}

TEST(StatusRegisters, LatchRisingConditionsUntilReadOrCleared) {
  scpi::StatusRegisters registers;
  registers.SetQuestionable(scpi::kOverRangeBit);
  registers.SetQuestionable(scpi::kOverRangeBit | scpi::kUnitLostBit);
  EXPECT_EQ(registers.questionableEvent, scpi::kOverRangeBit | scpi::kUnitLostBit);
  registers.ClearEvents();
  registers.SetQuestionable(scpi::kOverRangeBit | scpi::kUnitLostBit);
  EXPECT_EQ(registers.questionableEvent, 0) << "no new rise";
  registers.questionableEnable = registers.operationEnable = registers.eventEnable = 1;
  registers.Preset();
  EXPECT_EQ(registers.questionableEnable + registers.operationEnable, 0);
  EXPECT_EQ(registers.eventEnable, 1) << "IEEE 488.2's enable is no SCPI register";
}

// ---- The instrument's status model, channel lists and limits, as a client's dialogue --------------

struct Exchange {
  const char* line;
  const char* answer;
};

struct DialogueCase {
  const char* name;
  bool attached;
  int ports;          // the unit's port count
  int overRangePort;  // a port whose readings fail over range; 0: none
  std::vector<Exchange> exchanges;
  int readings;  // readings asked of the library in all
};

void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class InstrumentDialogue : public InstrumentTest, public ::testing::WithParamInterface<DialogueCase> {};

TEST_P(InstrumentDialogue, AnswersEachLineInTurn) {
  const DialogueCase& c = GetParam();
  FakeLibrary::attached = c.attached;
  FakeLibrary::ports = c.ports;
  FakeLibrary::overRangePort = c.overRangePort;
  pmctl::Instrument instrument(api_, "", &metrics_, {}, std::chrono::milliseconds(1000));
  for (const Exchange& exchange : c.exchanges)
    EXPECT_EQ(Send(instrument, exchange.line), exchange.answer) << exchange.line;
  EXPECT_EQ(FakeLibrary::readings, c.readings);
}

INSTANTIATE_TEST_SUITE_P(
    Dialogues, InstrumentDialogue,
    ::testing::Values(
        // As VISA frameworks drive it: *OPC sets the operation-complete bit, *ESR? reads and clears.
        DialogueCase{"operation_complete",
                     true,
                     16,
                     0,
                     {{"*CLS;*ESE 1;*OPC;*ESR?", "1"}, {"*ESR?", "0"}, {"*ESE?;*OPC?", "1;1"}},
                     0},
        // An error sets its class's event bit and the queue's bit; enabled, the summary and the
        // service request; a message waiting in the same line sets MAV.
        DialogueCase{"error_in_the_status_byte",
                     true,
                     16,
                     0,
                     {{"*CLS;*ESE 32;*SRE 32;FOO", ""},
                      {"*STB?", "100"},
                      {"*SRE?;*STB?", "32;116"},
                      {"*ESR?;*STB?", "32;20"},
                      {"SYST:ERR:COUN?;SYST:ERR?;*STB?", "1;-113,\"Undefined header; FOO\";16"},
                      {"FREQ 1 HZ;MEAS:POW? junk;*RST;*ESR?", "48"},
                      {"*ESE?;SYST:ERR:ALL?;SYST:ERR:ALL?",
                       "32;-222,\"Data out of range; frequency outside the unit's windows: a reading takes 301-499, "
                       "801-899, 2001-2999 or 5001-5999 MHz, a trace 101-9999 MHz\",-108,\"Parameter not allowed; "
                       "MEAS:POW? takes no parameter\";0,\"No error\""},
                      {"FOO;*CLS;*STB?;*ESR?;SYST:ERR:COUN?", "0;0;0"}},
                     0},
        // A reading over range and a unit gone are questionable, summed up when enabled.
        DialogueCase{"questionable",
                     true,
                     16,
                     1,
                     {{"STAT:QUES:ENAB 8;*SRE 8;MEAS?;STAT:QUES:COND?;*STB?", "9.91E37;8;92"},
                      {"STAT:QUES?;STAT:QUES?;ROUT:CLOS (@2);MEAS?;STAT:QUES:COND?", "8;0;-23.45;0"},
                      {"STAT:PRES;STAT:QUES:ENAB?;STAT:OPER:ENAB?;*SRE?;STAT:OPER?;STAT:OPER:COND?", "0;0;8;0;0"}},
                     2},
        DialogueCase{
            "unit_lost",
            false,
            16,
            0,
            {{"STAT:QUES:COND?;STAT:QUES:EVEN?;*TST?", "512;512;1"},
             {"SYST:ERR?", "-330,\"Self-test failed; port switch failed: no unit attached (ExecInit_VQ712 fail)\""}},
            0},
        DialogueCase{"self_test_and_version", true, 16, 0, {{"*TST?;SYST:VERS?;*WAI", "0;1999.0"}}, 0},
        // Every setting has its query; MIN, MAX and DEF where a number is taken; *RST keeps the
        // status registers but not the settings.
        DialogueCase{"settings_and_their_queries",
                     true,
                     16,
                     0,
                     {{"FREQ MAX;FREQ?;FREQ? MIN;FREQ? DEF", "9999000000;101000000;2442000000"},
                      {"ROUT:CLOS MAX;ROUT:CLOS?;CORR:OFFS MIN;CORR:OFFS?", "(@16);-100.00"},
                      {"CALC:LIM:UPP -20;LOW DEF;STAT ON;CALC:LIM:UPP?;LOW?;STAT?;UPP? MAX", "-20.00;-50.00;1;150.00"},
                      {"*ESE 4;*SRE 4;STAT:QUES:ENAB 512;*RST", ""},
                      {"FREQ?;ROUT:CLOS?;CORR:OFFS?;CALC:LIM:STAT?;*ESE?;*SRE?;STAT:QUES:ENAB?",
                       "2442000000;(@1);0.00;0;4;4;512"}},
                     0},
        // A channel list answers its readings in its order; a failed port's field is SCPI's NaN
        // with its reason queued; the offset applies to each.
        DialogueCase{"channel_list",
                     true,
                     16,
                     2,
                     {{"CORR:OFFS 1;MEAS:POW? (@3,1:2);SYST:ERR:ALL?",
                       "-22.45,-22.45,9.91E37;1,\"port 2: reading failed: over range (Over range)\""},
                      {"FETC? (@1:3);FETC? (@4);SYST:ERR?",
                       "-22.45,9.91E37,-22.45;9.91E37;-230,\"Data stale; no reading of port 2 under the present "
                       "settings\""},
                      {"READ? (@16);FETC?;ROUT:CLOS?", "-22.45;9.91E37;(@1)"}},
                     4},
        // Ports the unit does not have are refused whole, before anything is read.
        DialogueCase{"ports_beyond_the_unit",
                     true,
                     8,
                     0,
                     {{"MEAS? (@7:9);SYST:ERR?", "-222,\"Data out of range; port 9 beyond the unit's 8 ports\""},
                      {"ROUT:CLOS (@9);ROUT:CLOS?;FETC? (@9);CALC:LIM:FAIL? (@9);SYST:ERR:COUN?", "(@1);3"},
                      {"ROUT:CLOS MAX;SYST:ERR:COUN?", "4"}},
                     0},
        DialogueCase{"frequency_conflict_in_a_list",
                     true,
                     16,
                     0,
                     {{"FREQ 1000 MHZ;MEAS? (@1:2);SYST:ERR:COUN?", "9.91E37,9.91E37;1"}},
                     0},
        // The limits judge the readings just taken: 1 above or below, or where none was taken.
        DialogueCase{"limits",
                     true,
                     16,
                     2,
                     {{"CALC:LIM:FAIL? (@1:3)", "0,0,0"},
                      {"CALC:LIM:UPP -20;LOW -30;STAT ON;MEAS? (@1,2);CALC:LIM:FAIL? (@1:3);CALC:LIM:FAIL?",
                       "-23.45,9.91E37;0,1,1;0"},
                      {"CALC:LIM:UPP -25;CALC:LIM:FAIL? (@1)", "1"},
                      {"CALC:LIM:UPP -20;CALC:LIM:LOW -23.45;CALC:LIM:FAIL? (@1)", "0"},
                      {"CALC:LIM:STAT OFF;CALC:LIM:FAIL? (@1:3)", "0,0,0"}},
                     2}),
    [](const ::testing::TestParamInfo<DialogueCase>& info) { return std::string(info.param.name); });

// A channel list is read a port a turn, so other clients wait no longer than a reading.
TEST_F(InstrumentTest, ReadsAChannelListAPortATurn) {
  pmctl::Instrument instrument(api_, "", &metrics_, {}, std::chrono::milliseconds(1000));
  pmctl::Instrument::Line line("MEAS? (@1:3);*IDN?");
  int turns = 1;
  while (instrument.Step(&line, &session_)) {
    ++turns;
    EXPECT_LE(FakeLibrary::readings, turns);
  }
  EXPECT_EQ(turns, 4);
  EXPECT_EQ(line.Answer(), "-23.45,-23.45,-23.45;KVT,T0,SIM42," PMCORE_VERSION_STRING);
}

// ---- --allow ------------------------------------------------------------------------------------

TEST(AllowList, TakesClientsOfItsNetworksOnly) {
  pmctl::AllowList list;
  std::string error;
  EXPECT_TRUE(list.Allows("203.0.113.9")) << "an empty list takes everyone";
  for (const char* network : {"192.168.10.0/24", "10.1.2.3", "fd00::/8", "2001:db8::1/128", "172.16.0.0/12"})
    ASSERT_TRUE(list.Add(network, &error)) << network << ": " << error;
  const std::pair<const char*, bool> clients[] = {
      {"192.168.10.77", true},
      {"192.168.11.1", false},
      {"10.1.2.3", true},
      {"10.1.2.4", false},
      {"fd12:3456::1", true},
      {"fe80::1", false},
      {"2001:db8::1", true},
      {"2001:db8::2", false},
      {"172.31.255.255", true},
      {"172.32.0.0", false},
      {"::ffff:192.168.10.5", true},  // IPv4 on a dual stack
      {"::ffff:192.168.9.5", false},
      {"::1", false},
      {"", false},
      {"not an address", false},
  };
  for (const auto& [client, allowed] : clients) EXPECT_EQ(list.Allows(client), allowed) << client;
}

TEST(AllowList, RefusesWhatIsNotAddressAndBits) {
  for (const char* bad : {"", "/8", "10.0.0.0/", "10.0.0.0/33", "10.0.0.0/-1", "::/129", "10.0.0.0/8x", "host/8",
                          "10.0.0.256/8", "10.0.0.0/8/8"}) {
    pmctl::AllowList list;
    std::string error;
    EXPECT_FALSE(list.Add(bad, &error)) << bad;
    EXPECT_NE(error.find("--allow"), std::string::npos) << bad;
    EXPECT_TRUE(list.Empty()) << bad;
  }
  pmctl::AllowList anyone;
  std::string error;
  ASSERT_TRUE(anyone.Add("0.0.0.0/0", &error));
  EXPECT_TRUE(anyone.Allows("198.51.100.1"));
  EXPECT_FALSE(anyone.Allows("2001:db8::1")) << "an IPv4 network takes no IPv6 client";
}
