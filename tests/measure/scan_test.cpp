// The port scan's sequence: which calls in which order (switch, settle, readings per port),
// stops, failed switches, the relative values against a reference port, and the port lists.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scan.h"

namespace {

using measure::ScanPlan;
using measure::ScanRow;
using measure::ScanRunner;

// The fake's read takes this port value to mean "stay on the current port". The expected sequences
// show the runner passing it to each reading after it has switched with switchPort.
constexpr int kPortUnchanged = -812;

// The library's side of a scan, scripted: a level per port, switches that fail on some ports,
// and a clock that moves only when the driver waits. Every call is written down.
struct FakeUnit {
  // Level returned per port. A port missing from the map reads as 0 dBm, because operator[]
  // inserts a zero.
  std::map<int, double> levels;
  // Ports whose switch fails with "set port fail". The unit then stays on the port it was on.
  std::vector<int> refusedPorts;
  int port = 0;  // the port the unit is on
  // Fake clock in milliseconds. It moves only by Run's waits or by a test adding to it, so settle
  // times are checked without sleeping.
  long long nowMs = 1000;
  // Every call in order, compared whole against each case's expected list.
  std::vector<std::string> calls;

  // The lambdas capture this, so the FakeUnit must outlive any runner holding them. Inside them
  // this->calls names the member, since the local of the same name is not captured.
  measure::ScanCalls Calls() {
    measure::ScanCalls calls;
    calls.switchPort = [this](int to, std::string* failure) {
      this->calls.push_back("switch " + std::to_string(to));
      for (int refused : refusedPorts) {
        if (refused == to) {
          *failure = "set port fail";
          return false;
        }
      }
      port = to;
      return true;
    };
    // A real port moves the unit there before the level is taken. This is how readings switch by
    // themselves when switchFirst is false.
    calls.read = [this](int on, int freqMHz, double* dbm, std::string*) {
      this->calls.push_back("read " + std::to_string(on) + " " + std::to_string(freqMHz));
      if (on != kPortUnchanged) port = on;
      *dbm = levels[port];
      return true;
    };
    calls.nowMs = [this] { return nowMs; };
    return calls;
  }

  // Steps the runner to its end as a driver does: waiting when it says so. At most `steps`.
  void Run(ScanRunner& runner, int steps = 1000) {
    // A positive wait is logged and the clock jumps by it, so the following Step finds the settle
    // time over. Step returning false ends the run, and steps caps a runner that never ends.
    for (int i = 0; i < steps; ++i) {
      if (const long long wait = runner.WaitMs(); wait > 0) {
        calls.push_back("wait " + std::to_string(wait));
        nowMs += wait;
      }
      if (!runner.Step()) return;
    }
  }
};

// Every plan reads at 2442 MHz, the frequency each expected "read" entry names.
ScanPlan Plan(std::vector<int> ports, int settleMs, int count, bool switchFirst = true) {
  ScanPlan plan;
  plan.ports = std::move(ports);
  plan.freqMHz = 2442;
  plan.settleMs = settleMs;
  plan.count = count;
  plan.switchFirst = switchFirst;
  return plan;
}

struct SequenceCase {
  const char* name;
  ScanPlan plan;
  std::vector<int> refusedPorts;
  std::vector<std::string> calls;
};

std::ostream& operator<<(std::ostream& out, const SequenceCase& c) { return out << c.name; }

class ScanSequence : public ::testing::TestWithParam<SequenceCase> {};

// The call log must match the expected list exactly, and the sequencer must report done after the
// run.
TEST_P(ScanSequence, CallsTheUnitInOrder) {
  FakeUnit unit;
  unit.refusedPorts = GetParam().refusedPorts;
  ScanRunner runner(GetParam().plan, unit.Calls());
  unit.Run(runner);
  EXPECT_EQ(unit.calls, GetParam().calls);
  EXPECT_TRUE(runner.sequencer().done());
}

// With a failed switch, port 2's switch is logged but no wait and no reading follow, and the scan
// goes on to port 3. With no settle time, no wait is logged because WaitMs stays 0. With no ports,
// nothing is called.
INSTANTIATE_TEST_SUITE_P(Plans, ScanSequence,
                         ::testing::Values(SequenceCase{"SwitchSettleThenReadingsOnThePortAsItIs",
                                                        Plan({1, 2}, 150, 2),
                                                        {},
                                                        {"switch 1", "wait 150", "read -812 2442", "read -812 2442",
                                                         "switch 2", "wait 150", "read -812 2442", "read -812 2442"}},
                                           SequenceCase{"NoSettleTime",
                                                        Plan({3, 5}, 0, 1),
                                                        {},
                                                        {"switch 3", "read -812 2442", "switch 5", "read -812 2442"}},
                                           // Without PmApi_SetPort each reading names its port and switches by itself.
                                           SequenceCase{"ReadingsThatSwitch",
                                                        Plan({1, 2}, 100, 2, false),
                                                        {},
                                                        {"read 1 2442", "read 1 2442", "read 2 2442", "read 2 2442"}},
                                           SequenceCase{"AFailedSwitchSkipsThePortsReadings",
                                                        Plan({1, 2, 3}, 10, 1),
                                                        {2},
                                                        {"switch 1", "wait 10", "read -812 2442", "switch 2",
                                                         "switch 3", "wait 10", "read -812 2442"}},
                                           SequenceCase{"NoPorts", Plan({}, 10, 3), {}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Port 2 at -25 dBm is the reference. Port 1 at -20 is then +5 dB, port 3 at -31.5 is -6.5 dB, and
// the reference itself is 0. Three equal readings per port make the power mean equal the level.
TEST(ScanRows, HoldEachPortsLevelsAndTheirValueRelativeToTheReferencePort) {
  FakeUnit unit;
  unit.levels = {{1, -20}, {2, -25}, {3, -31.5}};
  ScanPlan plan = Plan({1, 2, 3}, 5, 3);
  plan.referencePort = 2;
  ScanRunner runner(plan, unit.Calls());
  unit.Run(runner);
  const std::vector<ScanRow> rows = runner.sequencer().Rows();
  ASSERT_EQ(rows.size(), 3u);
  const double relative[] = {5, 0, -6.5};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].port, plan.ports[i]);
    EXPECT_TRUE(rows[i].reached);
    EXPECT_EQ(rows[i].stats.count, 3u);
    EXPECT_DOUBLE_EQ(rows[i].stats.meanDbm, unit.levels[plan.ports[i]]);
    ASSERT_TRUE(rows[i].hasRelative);
    EXPECT_NEAR(rows[i].relativeDb, relative[i], 1e-9);
  }
}

// A plan with referencePort left at its default gives rows without a relative value.
TEST(ScanRows, WithoutAReferencePortHaveNoRelativeValue) {
  FakeUnit unit;
  ScanRunner runner(Plan({1, 2}, 0, 1), unit.Calls());
  unit.Run(runner);
  for (const ScanRow& row : runner.sequencer().Rows()) EXPECT_FALSE(row.hasRelative);
}

// After Stop, Step returns false and calls nothing more. Rows still list all four ports. Port 2
// counts as reached, since its switch happened, but holds no readings. Ports 3 and 4 are not
// reached.
TEST(ScanStop, InTheMiddleKeepsWhatWasTakenAndCallsNothingMore) {
  FakeUnit unit;
  unit.levels = {{1, -20}, {2, -22}};
  ScanRunner runner(Plan({1, 2, 3, 4}, 0, 2), unit.Calls());
  unit.Run(runner, 4);  // port 1's switch and two readings, port 2's switch
  runner.Stop();
  const size_t callsAtStop = unit.calls.size();
  EXPECT_FALSE(runner.Step());
  EXPECT_EQ(unit.calls.size(), callsAtStop);
  const std::vector<ScanRow> rows = runner.sequencer().Rows();
  EXPECT_EQ(rows[0].stats.count, 2u);
  EXPECT_TRUE(rows[1].reached);
  EXPECT_EQ(rows[1].stats.count, 0u);
  EXPECT_FALSE(rows[2].reached);
  EXPECT_FALSE(rows[3].reached);
  EXPECT_TRUE(runner.sequencer().stopped());
}

// With a 200 ms settle, WaitMs gives 200 once the wait begins, and 50 after 150 ms pass. A Step
// before the time is due returns true but calls nothing. Once WaitMs is 0, the remaining steps
// take the single reading and then report the end.
TEST(ScanSettle, IsATimeTheDriverWaitsNotABlockingCall) {
  FakeUnit unit;
  ScanRunner runner(Plan({1}, 200, 1), unit.Calls());
  EXPECT_TRUE(runner.Step());  // the switch
  EXPECT_TRUE(runner.Step());  // the wait begins
  EXPECT_EQ(runner.WaitMs(), 200);
  unit.nowMs += 150;
  EXPECT_EQ(runner.WaitMs(), 50);
  EXPECT_TRUE(runner.Step());  // not due: nothing called
  EXPECT_EQ(unit.calls, std::vector<std::string>{"switch 1"});
  unit.nowMs += 50;
  EXPECT_EQ(runner.WaitMs(), 0);
  runner.Step();  // settled
  EXPECT_FALSE(runner.Step());
  EXPECT_EQ(unit.calls.back(), "read -812 2442");
}

// Port text, whether it should be accepted, and the ports it should give.
struct PortsCase {
  const char* text;
  bool valid;
  std::vector<int> ports;
};

class PortList : public ::testing::TestWithParam<PortsCase> {};

// The list starts as {99}, so a refused text can be seen to leave it untouched.
TEST_P(PortList, ParsesRangesAndLists) {
  std::vector<int> ports = {99};
  EXPECT_EQ(measure::ParsePorts(GetParam().text, &ports), GetParam().valid) << GetParam().text;
  // A refused text leaves the list as it was.
  EXPECT_EQ(ports, GetParam().valid ? GetParam().ports : std::vector<int>{99});
}

// Ports run from 1 to 16. Ranges expand upward, and lists keep the order given, so 4,2 stays 4,2.
// Refused texts include an empty text, port 0 or 17, a reversed range, a trailing comma, another
// separator, a leading minus and letters.
INSTANTIATE_TEST_SUITE_P(
    Texts, PortList,
    ::testing::Values(PortsCase{"1-16", true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
                      PortsCase{"3", true, {3}}, PortsCase{"1,3,5-7", true, {1, 3, 5, 6, 7}},
                      PortsCase{"4,2", true, {4, 2}}, PortsCase{"", false, {}}, PortsCase{"0-3", false, {}},
                      PortsCase{"1-17", false, {}}, PortsCase{"5-3", false, {}}, PortsCase{"1,", false, {}},
                      PortsCase{"1;2", false, {}}, PortsCase{"-1", false, {}}, PortsCase{"a", false, {}}));

}  // namespace
