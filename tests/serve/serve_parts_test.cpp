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

#include "announce.h"
#include "envelope.h"
#include "instrument.h"
#include "metrics.h"
#include "scpi.h"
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
                                                      {Header::kSystemError, "SystemError"},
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

std::string Describe(const Command& command) {
  if (command.error != scpi::kNoError) return "!" + std::to_string(command.error);
  std::string text = HeaderName(command.header);
  if (command.query) return text + "?";
  if (command.header == Header::kFrequency) return text + "=" + std::to_string(command.frequencyMHz);
  if (command.header == Header::kRouteClose) return text + "=" + std::to_string(command.port);
  if (command.header == Header::kOffset) return text + "=" + std::to_string(command.offsetDb);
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
                 "*IDN? extra;SYST:ERR? 1;MEAS:POW? junk;MEAS:POW? (@2);ROUT:CLOS? (@2);FREQ? MAX;*OPC? 1",
                 {"!-108", "!-108", "!-108", "!-108", "!-108", "!-108", "!-108"}},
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
      {repeated("*IDN?", 680), 680},                         // asks nothing of the unit
      {repeated("FETC?;ROUT:CLOS?", most), 2u * most},       // nor do these
      {repeated("MEAS? junk", most + 1), size_t(most + 1)},  // refused commands read nothing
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
    *ports = 16;
    if (*type != nullptr) std::snprintf(*type, 16, "T0");
  }
  static void PMAPI_CALL Clear() { lastError.clear(); }
  static const char* PMAPI_CALL LastError() { return lastError.c_str(); }
  static PmBool PMAPI_CALL SetPort(int, int, int) { return attached ? true : Failed(kDiscoveryFailed); }
  static PmBool PMAPI_CALL GetPower(int, int, int, double* dbm) {
    ++readings;
    if (!attached) return Failed(kDiscoveryFailed);
    if (failure != nullptr) return Failed(failure);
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
