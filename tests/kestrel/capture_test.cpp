// The start, stop and exit handlers and the capture loop, against a fake library binding.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "fake_dialog.h"

namespace {

using kestrel::kIdCompensation;
using kestrel::kIdFrequency;
using kestrel::kIdPort;
using kestrel::kIdPower;
using kestrel::kIdStart;
using kestrel::kIdStop;
using kestrel_test::FakeDialog;
using kestrel_test::FakeLibrary;

// Each test starts from program-wide state as the program starts, with the FakeLibrary bound as
// g_getPower and g_mySleep, so that OnStartCapture reads and waits through the scripted fake.
class Capture : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrel_test::ResetProgramState();
    // The bind has to follow the reset, because ResetProgramState nulls g_getPower and g_mySleep,
    // and start refuses without them, as StartWithoutLibrary shows.
    library.Bind();
  }
  void TearDown() override {
    // The fake sets runaway when a wait is asked for other than 1 ms, or when a reading goes past
    // pass 1000. In the second case it also sets g_stopCapture, so the test ends instead of
    // hanging.
    EXPECT_FALSE(library.runaway) << "the loop did not stop, or waited other than 1 ms";
    // Resetting again leaves no binding to this fixture's library and no stop flag behind for the
    // next test.
    kestrel_test::ResetProgramState();
  }

  // A stop clicked during the wait or the reading of a pass.
  void StopDuringWait(int pass) {
    // Passes count from 1, and the hook is keyed by the fake's running wait count. As the tests
    // below show, the pass that was stopped still finishes and shows its reading.
    library.duringWait[pass] = [this] { dialog.OnStopCapture(); };
  }
  void StopDuringReading(int pass) {
    library.duringReading[pass] = [this] { dialog.OnStopCapture(); };
  }

  FakeDialog dialog;
  FakeLibrary library;
};

// One row: the scripted reading, the compensation text typed before start, and the text the power
// box should show after the single pass.
struct ShownCase {
  std::optional<double> reading;  // none: a failed reading
  const char* compensation;
  const char* shown;
};

std::ostream& operator<<(std::ostream& out, const ShownCase& c) {
  // Used when gtest prints a parameter. std::to_string gives six decimals, so -20.0 prints as
  // "-20.000000".
  return out << (c.reading ? std::to_string(*c.reading) : std::string("failed")) << " + " << c.compensation;
}

class CaptureShows : public Capture, public ::testing::WithParamInterface<ShownCase> {};

// The shown value is reading plus compensation. For example, -20 + 1.5 gives "-18.5", and -23.45 +
// (-100) gives "-123.45". A failed reading shows "-99", whatever the compensation.
TEST_P(CaptureShows, TheReadingPlusCompensationOrMinus99) {
  library.readings = {GetParam().reading};
  dialog.texts[kIdCompensation] = GetParam().compensation;
  // A stop during pass 1's reading lets that pass finish and show its value, so there is exactly
  // one library call.
  StopDuringReading(1);
  dialog.OnStartCapture();
  EXPECT_EQ(library.calls.size(), 1u);
  EXPECT_EQ(dialog.texts[kIdPower], GetParam().shown);
}

// Trailing zeros are dropped when writing, so -20 + 0 shows as "-20", not "-20.0".
INSTANTIATE_TEST_SUITE_P(Readings, CaptureShows,
                         ::testing::Values(ShownCase{-20.0, "1.5", "-18.5"}, ShownCase{-20.0, "0", "-20"},
                                           ShownCase{std::nullopt, "0", "-99"}, ShownCase{std::nullopt, "1.5", "-99"},
                                           ShownCase{-23.45, "-100", "-123.45"}));

// Three passes, each asking unit 0 for the port and frequency typed at start. Only the last
// reading, -22, remains in the power box.
TEST_F(Capture, AsksUnitZeroForTheEnteredPortAndFrequencyWithOneWaitOfOneMillisecondPerPass) {
  library.readings = {-20.0, -21.0, -22.0};
  dialog.texts[kIdPort] = "5";
  dialog.texts[kIdFrequency] = "5800";
  StopDuringReading(3);
  dialog.OnStartCapture();
  ASSERT_EQ(library.calls.size(), 3u);
  for (const FakeLibrary::Call& call : library.calls) {
    EXPECT_EQ(call.cuSeq, 0);
    EXPECT_EQ(call.port, 5);
    EXPECT_EQ(call.freqMHz, 5800);
  }
  // One wait per pass: three passes give three waits, and TearDown has already checked that each
  // wait was 1 ms.
  EXPECT_EQ(library.waits, 3);
  EXPECT_EQ(dialog.texts[kIdPower], "-22");
}

TEST_F(Capture, PassesTheReadingStartingAtMinus100AndKeepsWhatTheLibraryLastWrote) {
  library.readings = {-30.0, std::nullopt, -31.0};
  StopDuringReading(3);
  dialog.OnStartCapture();
  ASSERT_EQ(library.calls.size(), 3u);
  // The reading variable starts at -100 and is not reset between passes. Each call therefore sees
  // whatever the previous successful reading wrote.
  EXPECT_EQ(library.calls[0].incoming, -100.0);
  EXPECT_EQ(library.calls[1].incoming, -30.0);
  EXPECT_EQ(library.calls[2].incoming, -30.0);  // the failed reading wrote nothing
}

TEST_F(Capture, DisablesStartAndEnablesStopWhileItRuns) {
  library.readings = {-20.0};
  std::map<int, bool> duringCapture;
  // Snapshot the buttons from inside the first reading, while the loop runs, then stop so that the
  // loop ends after this pass.
  library.duringReading[1] = [&] {
    duringCapture = dialog.enabled;
    dialog.OnStopCapture();
  };
  dialog.enabled = {{kIdStart, true}, {kIdStop, false}};  // idle after an earlier stop
  dialog.OnStartCapture();
  EXPECT_FALSE(duringCapture[kIdStart]);
  EXPECT_TRUE(duringCapture[kIdStop]);
  EXPECT_TRUE(dialog.enabled[kIdStart]);
  EXPECT_FALSE(dialog.enabled[kIdStop]);
  // g_stopCapture stays set once the loop has left, which is the same idle state the program
  // starts in.
  EXPECT_TRUE(g_stopCapture);
}

// A stop handled during a pass's wait or its reading lets that pass finish: exactly one more
// value is shown, and no reading starts after the loop's next test.
struct StopCase {
  const char* where;
  bool duringWait;
};

std::ostream& operator<<(std::ostream& out, const StopCase& c) { return out << c.where; }

class AfterStop : public Capture, public ::testing::WithParamInterface<StopCase> {};

// Five readings are scripted, but only three are used. The loop's test after pass 3 sees the stop
// and starts no fourth reading.
TEST_P(AfterStop, ExactlyOneMorePassIsShown) {
  library.readings = {-20.0, -21.0, -22.0, -23.0, -24.0};
  // Wait 3 and reading 3 belong to the same pass, with the wait first. A stop inside wait 3 still
  // lets reading 3 happen, so both cases end with three calls and three waits.
  if (GetParam().duringWait) {
    StopDuringWait(3);
  } else {
    StopDuringReading(3);
  }
  dialog.OnStartCapture();
  EXPECT_EQ(library.calls.size(), 3u);
  EXPECT_EQ(library.waits, 3);
  EXPECT_EQ(dialog.texts[kIdPower], "-22");
}

// The name generator makes the test names end in "wait" and "reading".
INSTANTIATE_TEST_SUITE_P(Where, AfterStop, ::testing::Values(StopCase{"wait", true}, StopCase{"reading", false}),
                         [](const auto& info) { return std::string(info.param.where); });

TEST_F(Capture, StopBeforeAnyStartOnlyTogglesTheButtons) {
  // An unparsable port would be rejected if the fields were read. An empty rejection list
  // therefore proves stop reads nothing.
  dialog.texts[kIdPort] = "abc";
  dialog.OnStopCapture();
  EXPECT_TRUE(dialog.enabled[kIdStart]);
  EXPECT_FALSE(dialog.enabled[kIdStop]);
  EXPECT_TRUE(g_stopCapture);
  EXPECT_TRUE(library.calls.empty());
  EXPECT_TRUE(dialog.rejections.empty());
  EXPECT_TRUE(dialog.writes.empty());
  EXPECT_TRUE(dialog.endResults.empty());
}

TEST_F(Capture, ExitDuringTheCaptureEndsTheDialogWithCancelAfterThePassInProgress) {
  library.readings = {-20.0, -21.0, -22.0};
  // The exit arrives inside pass 2's wait. Pass 2's reading still happens and is shown, and the
  // dialog is ended with kIdCancel exactly once.
  library.duringWait[2] = [this] { dialog.OnExit(); };
  dialog.OnStartCapture();
  EXPECT_EQ(dialog.endResults, (std::vector<int>{kestrel::kIdCancel}));
  EXPECT_EQ(library.calls.size(), 2u);
  EXPECT_EQ(dialog.texts[kIdPower], "-21");
  EXPECT_TRUE(g_stopCapture);
}

TEST_F(Capture, ExitWhenIdleEndsTheDialogWithCancelWithoutReadingTheFields) {
  // The port "abc" would be rejected by a field read, so an empty rejection list proves that exit
  // reads nothing.
  dialog.texts[kIdPort] = "abc";
  dialog.OnExit();
  EXPECT_EQ(dialog.endResults, (std::vector<int>{kestrel::kIdCancel}));
  EXPECT_TRUE(dialog.rejections.empty());
  EXPECT_TRUE(library.calls.empty());
}

// The exchange stops at the first rejection. The frequency keeps its previous 2442 and the
// compensation "5" is never read, yet start goes on and the pass writes both fields back.
TEST_F(Capture, StartsWithThePreviousFrequencyWhenItsTextDoesNotParseAndLeavesCompensationUnread) {
  library.readings = {-20.0};
  dialog.texts[kIdFrequency] = "abc";
  dialog.texts[kIdCompensation] = "5";
  StopDuringReading(1);
  dialog.OnStartCapture();
  ASSERT_EQ(dialog.rejections.size(), 1u);
  EXPECT_EQ(dialog.rejections[0].id, kIdFrequency);
  EXPECT_EQ(dialog.rejections[0].message, "请输入一个整数。");
  ASSERT_EQ(library.calls.size(), 1u);
  EXPECT_EQ(library.calls[0].freqMHz, 2442);
  EXPECT_EQ(dialog.texts[kIdPower], "-20");  // compensation still 0
  EXPECT_EQ(dialog.texts[kIdFrequency], "2442");
  EXPECT_EQ(dialog.texts[kIdCompensation], "0");
}

// Port 0 parses, so it is stored even though it is rejected as out of range, and the capture still
// asks for port 0. The failed reading then shows "-99".
TEST_F(Capture, StartsWithARejectedPortThatParsed) {
  library.readings = {std::nullopt};
  dialog.texts[kIdPort] = "0";
  StopDuringReading(1);
  dialog.OnStartCapture();
  ASSERT_EQ(dialog.rejections.size(), 1u);
  EXPECT_EQ(dialog.rejections[0].message, "请输入一个 1 至 16 之间的整数。");
  ASSERT_EQ(library.calls.size(), 1u);
  EXPECT_EQ(library.calls[0].port, 0);
  EXPECT_EQ(dialog.texts[kIdPort], "0");
  EXPECT_EQ(dialog.texts[kIdPower], "-99");
}

TEST_F(Capture, TextTypedDuringTheCaptureIsReplacedByTheValueReadAtStart) {
  library.readings = {-20.0, -20.0};
  // The text typed during pass 2's wait is never read. Pass 2 still asks for port 1, and writing
  // the fields puts "1" back into the box.
  library.duringWait[2] = [this] { dialog.texts[kIdPort] = "9"; };
  StopDuringReading(2);
  dialog.OnStartCapture();
  EXPECT_EQ(library.calls[1].port, 1);
  EXPECT_EQ(dialog.texts[kIdPort], "1");
}

TEST_F(Capture, StartAgainBeforeTheLoopSawTheStopRunsASecondLoopInsideTheFirst) {
  library.readings = {-20.0, -21.0, -22.0, -23.0};
  // The hook runs inside the outer loop's second wait. The nested loop makes calls 2 to 4, and the
  // stop in call 4 ends it. The outer loop then finishes its pass 2 with call 5 and leaves on the
  // still-set stop.
  library.duringWait[2] = [this] {
    dialog.OnStopCapture();
    dialog.OnStartCapture();  // the inner loop takes readings 2 to 4
  };
  StopDuringReading(4);
  dialog.OnStartCapture();
  // The inner loop leaves at its test, then the outer one finishes its pass and leaves.
  EXPECT_EQ(library.calls.size(), 5u);
  EXPECT_TRUE(g_stopCapture);
  EXPECT_TRUE(dialog.enabled[kIdStart]);
  EXPECT_FALSE(dialog.enabled[kIdStop]);
}

// Without both library functions, start refuses with the binding's failure and changes nothing.
struct UnboundCase {
  const char* name;
  bool libraryLoaded;
  bool getPowerBound;
  const char* text;
};

std::ostream& operator<<(std::ostream& out, const UnboundCase& c) { return out << c.name; }

// This fixture does not derive from Capture, so there is no runaway check. Each test binds a
// library and then removes parts of the binding.
class StartWithoutLibrary : public ::testing::TestWithParam<UnboundCase> {
 protected:
  void SetUp() override { kestrel_test::ResetProgramState(); }
  void TearDown() override { kestrel_test::ResetProgramState(); }
};

TEST_P(StartWithoutLibrary, RefusesWithTheBindingFailure) {
  // Any non-null pointer marks the library as loaded. A static int gives an address that outlives
  // the test.
  static int handle;
  FakeLibrary library;
  library.Bind();
  g_libraryModule = GetParam().libraryLoaded ? &handle : nullptr;
  if (!GetParam().getPowerBound) g_getPower = nullptr;
  // g_mySleep is null in every case. Whenever the module is loaded, the failure is therefore "Read
  // API Fail", whether or not g_getPower is bound.
  g_mySleep = nullptr;

  FakeDialog dialog;
  dialog.texts[kIdPort] = "abc";
  dialog.OnStartCapture();

  ASSERT_EQ(dialog.messages.size(), 1u);
  EXPECT_EQ(dialog.messages[0].text, GetParam().text);
  EXPECT_EQ(dialog.messages[0].caption, "Load Dll Fail");
  // The buttons are untouched: start refuses before enabling or disabling anything.
  EXPECT_EQ(dialog.enableCalls, 0);
  EXPECT_TRUE(dialog.rejections.empty());  // the fields were not read
  EXPECT_TRUE(dialog.writes.empty());
  // g_stopCapture keeps the value ResetProgramState gave it, so no loop started.
  EXPECT_TRUE(g_stopCapture);
  EXPECT_TRUE(library.calls.empty());
  EXPECT_EQ(library.waits, 0);
}

INSTANTIATE_TEST_SUITE_P(Bindings, StartWithoutLibrary,
                         ::testing::Values(UnboundCase{"NotLoaded", false, false, "Load libPmcore.so Fail"},
                                           UnboundCase{"NoMySleep", true, true, "Read API Fail"},
                                           UnboundCase{"NoExports", true, false, "Read API Fail"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
