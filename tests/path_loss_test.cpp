/*
 * Tests path loss correction through the library's C functions: each test writes its own table
 * files with a serial header, sets one with PmApi_SetPathLoss, then checks what readings
 * (PmApi_GetPower, PmApi_GetPower3), PmApi_GetPathLoss and PmApi_GetPathLossFile give. A refused
 * table stays named but fails every later reading until it is replaced or cleared, so some cases
 * depend on the cases before them. The last tests cover the table set at load and how the setting
 * is found from the ini value and the environment.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "path_loss_in_use.h"
#include "power_fixture.h"
#include "settings.h"

namespace {

// Table() writes this into the "# serial:" line by default; a table naming another serial fails
// every reading on this unit.
const char* const kUnitSerial = "SN0000000001";  // the fake unit's
// Port 1 rises 1 dB to 3 dB over 2402 to 2482 MHz (2 dB at 2442); port 5 falls from 4 dB at
// 2442 MHz to -2 dB at 5500 MHz; port 3 has no points.
const char* const kRows = "1,2402,1\n1,2482,3\n5,2442,4\n5,5500,-2\n";
// Thirty samples of -10 dBm and thirty without a level: the trace statistic gives -10.
const std::string kHalfTrace = std::string(30, 'J') + std::string(30, ' ');

// The unit of PowerTest with path loss tables written to files of its own.
class PathLossTest : public PowerTest {
 protected:
  // Every file made through File() is removed here, before the base fixture's own teardown.
  void TearDown() override {
    for (const std::string& file : files_) std::remove(file.c_str());
    PowerTest::TearDown();
  }

  // A table file for serial with rows under the header; its name.
  std::string Table(const std::string& rows, const std::string& serial = kUnitSerial) {
    return File("# serial: " + serial + "\nport,freq_mhz,loss_db\n" + rows);
  }

  std::string File(const std::string& text) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name plus the count of files made so far keeps each call's file distinct within
    // one test, e.g. ...SetReplaceRefuseAndClearAtRunTime0.csv, then ...1.csv.
    files_.push_back(::testing::TempDir() + "path_loss_" + test->name() + std::to_string(files_.size()) + ".csv");
    std::ofstream(files_.back(), std::ios::binary) << text;
    return files_.back();
  }

  // Sets file, expecting it to be read.
  void Use(const std::string& file) { ASSERT_TRUE(PmApi_SetPathLoss(file.c_str())) << PmApi_GetLastError(); }

  // The cases below expect status 0 with no table, 1 for a table in use and 2 for a named table
  // that was refused.
  std::string FileInUse(int* status) {
    char name[512];
    *status = PmApi_GetPathLossFile(name, sizeof name);
    return name;
  }

 private:
  std::vector<std::string> files_;
};

TEST_F(PathLossTest, GetPowerAddsThePortsLossAfterTheChecksAndTheBandOffset) {
  Use(Table(kRows));
  const struct {
    int port;
    int freq;
    const char* answer;
    bool ok;
    double value;
    const char* error;
  } cases[] = {
      {1, 2442, "$-20 dBm", true, -20 + 0.5 + 2, ""},
      {1, 2402, "$-50 dBm", true, -50 + 0.5 + 1, ""},
      {1, 2402, "$50 dBm", true, 50 + 0.5 + 1, ""},  // the unit's value is what is checked
      {1, 2402, "$-50.5 dBm", false, -50.5, "Over range"},
      {1, 2402, "$-49.5 dBm", true, -49.5 + 0.5 + 1, ""},
      {5, 5500, "$-10 dBm", true, -10 - 0.3 - 2, ""},
      {5, 433, "$-10 dBm", true, -10 + 4, ""},  // no band offset; below the first point, its loss
      {5, 2999, "$-10 dBm", true, -10 + 0.5 + (4 - 6.0 * 557 / 3058), ""},
  };
  for (const auto& c : cases) {
    script = {c.answer};
    PmApi_ClearLastError();
    // A failed reading still writes the unit's own value, uncorrected: the over-range case expects
    // -50.5 here.
    double value = 999;
    EXPECT_EQ(PmApi_GetPower(0, c.port, c.freq, &value), c.ok) << c.answer << " " << c.freq;
    EXPECT_DOUBLE_EQ(value, c.value) << c.answer << " " << c.freq;
    EXPECT_STREQ(PmApi_GetLastError(), c.error) << c.answer << " " << c.freq;
  }
}

// The port a reading is corrected for is the one it is taken on.
TEST_F(PathLossTest, ReadingsUseThePortTheyAreTakenOn) {
  Use(Table(kRows));
  // Port 5 is chosen first, so PORT_UNCHANGED and port 99 are corrected as port 5 until a reading
  // on port 1 chooses that one.
  ASSERT_TRUE(PmApi_SetPort(0, 5, 0));
  const struct {
    const char* name;
    std::function<bool(double*)> read;
    std::string answer;
    double value;
  } cases[] = {
      {"unchanged port: the one chosen", [](double* v) { return PmApi_GetPower(0, PORT_UNCHANGED, 2442, v); },
       "$-10 dBm", -10 + 0.5 + 4},
      {"statistic on port 100: port 1", [](double* v) { return PmApi_GetPower(0, 100, 2442, v); }, Trace(kHalfTrace),
       -10 + 2},
      {"statistic on port 500: port 5", [](double* v) { return PmApi_GetPower(0, 500, 2442, v); }, Trace(kHalfTrace),
       -10 + 4},
      {"port 99 after port 500: port 5", [](double* v) { return PmApi_GetPower3(0, 99, 2442, v); }, Trace(kHalfTrace),
       -10 + 4},
      {"unchanged port after port 1",
       [](double* v) { return PmApi_GetPower(0, 1, 2442, v) && PmApi_GetPower(0, PORT_UNCHANGED, 2442, v); },
       "$-10 dBm", -10 + 0.5 + 2},
      {"port 99 after port 1", [](double* v) { return PmApi_GetPower3(0, 99, 2442, v); }, Trace(kHalfTrace), -10 + 2},
  };
  for (const auto& c : cases) {
    fallback = c.answer;
    double value = 999;
    EXPECT_TRUE(c.read(&value)) << c.name << ": " << PmApi_GetLastError();
    EXPECT_DOUBLE_EQ(value, c.value) << c.name;
  }
}

// Of the 60 samples, each of the 30 with a level gets port 5's 4 dB at 2442 MHz (-10 + 4); the 30
// without one stay at -100 rather than -96.
TEST_F(PathLossTest, TracesAreCorrectedButTheirSamplesWithoutALevel) {
  Use(Table(kRows));
  fallback = Trace(kHalfTrace);
  double samples[60];
  ASSERT_TRUE(PmApi_GetPower3(0, 5, 2442, samples));
  for (int i = 0; i < 30; ++i) EXPECT_EQ(samples[i], -10 + 4) << i;
  for (int i = 30; i < 60; ++i) EXPECT_EQ(samples[i], -100) << i;

  // A statistic over traces without any level stays the no-data value.
  fallback = Trace(std::string(60, ' '));
  double statistic = 0;
  ASSERT_TRUE(PmApi_GetPower3(0, 99, 2442, &statistic));
  EXPECT_EQ(statistic, -100);
}

// A table that does not fit the reading fails it before anything is read: no uncorrected value
// comes out, and the failure says why, as the last-error text and in the library log.
TEST_F(PathLossTest, ATableThatDoesNotFitFailsTheReadingBeforeItIsTaken) {
  // Three ways for a table to fail: another unit's serial, no points for the port asked for, and a
  // loss that is not a number.
  const std::string other = Table(kRows, "SIM000000001");
  const std::string portless = Table("1,2402,1\n");
  const std::string refused = Table("1,2402,x\n");
  const struct {
    std::string file;
    int port;
    std::string text;
  } cases[] = {
      {other, 1, "path loss table " + other + " is for unit SIM000000001, not SN0000000001"},
      {portless, 3, "no path loss for port 3 in " + portless},
      {portless, 300, "no path loss for port 3 in " + portless},
      {refused, 1, "path loss table " + refused + ", line 3: 'x' is not a number"},
  };
  fallback = Trace("1");
  for (const auto& c : cases) {
    PmApi_SetPathLoss(c.file.c_str());
    ASSERT_TRUE(PmApi_SetPort(0, c.port, 0)) << c.file;
    gets.clear();
    ClearLibraryLog();
    const std::function<bool(double*)> readings[] = {
        [&](double* v) { return PmApi_GetPower(0, c.port, 2442, v); },
        [&](double* v) { return PmApi_GetPower(0, PORT_UNCHANGED, 2442, v); },
        [&](double* v) { return PmApi_GetPower3(0, c.port, 2442, v); },
        [&](double* v) { return PmApi_GetPower3(0, 99, 2442, v); },
    };
    for (const auto& read : readings) {
      PmApi_ClearLastError();
      double values[60];
      // Sentinels at both ends: a failed GetPower3 must not write a trace into the buffer, and
      // GetPower writes -100 at most.
      values[0] = values[59] = 999;
      EXPECT_FALSE(read(values)) << c.text;
      EXPECT_EQ(PmApi_GetLastError(), c.text);
      EXPECT_TRUE(values[0] == -100 || values[0] == 999) << c.text;  // GetPower's -100 or untouched
      EXPECT_EQ(values[59], 999) << c.text;
    }
    EXPECT_TRUE(gets.empty()) << c.text;
    EXPECT_NE(LibraryLog().find(c.text + "\n"), std::string::npos) << LibraryLog();

    // Asking for the loss fails the same way and leaves the output untouched.
    double loss = 999;
    EXPECT_FALSE(PmApi_GetPathLoss(0, c.port, 2442, &loss));
    EXPECT_EQ(loss, 999);
  }
}

// The cases run in order on one library state: the broken table keeps its name with status 2 and
// fails readings with its refusal until "first" is set again. An empty name and a null pointer
// both clear, leaving only the band offset (-10 + 0.5).
TEST_F(PathLossTest, SetReplaceRefuseAndClearAtRunTime) {
  const std::string first = Table("1,2442,1\n");
  const std::string second = Table("1,2442,2\n");
  const std::string broken = Table("1,2442,1\n1,2442,2\n");
  const std::string missing = ::testing::TempDir() + "path_loss_none.csv";
  const struct {
    std::string file;  // set; "(null)" for a null pointer
    bool set;
    int status;
    std::string name;     // as PmApi_GetPathLossFile tells it
    bool reads;           // a reading on port 1 succeeds
    double value;         // and gives this
    std::string refusal;  // or fails with this
  } cases[] = {
      {first, true, 1, first, true, -10 + 0.5 + 1, ""},
      {second, true, 1, second, true, -10 + 0.5 + 2, ""},
      {broken, false, 2, broken, false, 0,
       "path loss table " + broken + ", line 4: port 1 at 2442 MHz is listed twice (first on line 3)"},
      {first, true, 1, first, true, -10 + 0.5 + 1, ""},
      {missing, false, 2, missing, false, 0, "path loss table " + missing + ": it cannot be opened"},
      {"", true, 0, "", true, -10 + 0.5, ""},
      {second, true, 1, second, true, -10 + 0.5 + 2, ""},
      {"(null)", true, 0, "", true, -10 + 0.5, ""},
  };
  fallback = "$-10 dBm";
  for (const auto& c : cases) {
    PmApi_ClearLastError();
    // The "(null)" row stands for passing a null pointer.
    EXPECT_EQ(PmApi_SetPathLoss(c.file == "(null)" ? nullptr : c.file.c_str()), c.set) << c.file;
    EXPECT_EQ(PmApi_GetLastError(), c.refusal) << c.file;
    int status = -1;
    EXPECT_EQ(FileInUse(&status), c.name);
    EXPECT_EQ(status, c.status) << c.file;
    double value = 999;
    EXPECT_EQ(PmApi_GetPower(0, 1, 2442, &value), c.reads) << c.file;
    EXPECT_EQ(PmApi_GetLastError(), c.refusal) << c.file;
    if (c.reads) {
      EXPECT_DOUBLE_EQ(value, c.value) << c.file;
    }
  }
  // Clearing also drops a table that was refused, not just one in use.
  PmApi_SetPathLoss(broken.c_str());
  PmApi_ClearPathLoss();
  int status = -1;
  EXPECT_EQ(FileInUse(&status), "");
  EXPECT_EQ(status, 0);
}

// Without a table a port with no points has a loss of 0 and succeeds, where with kRows port 3
// would fail.
TEST_F(PathLossTest, WithNoTableEveryResultIsAsBefore) {
  fallback = "$-23.45 dBm";
  double before = 0;
  ASSERT_TRUE(PmApi_GetPower(0, 1, 2442, &before));
  Use(Table(kRows));
  PmApi_ClearPathLoss();
  double after = 0;
  ASSERT_TRUE(PmApi_GetPower(0, 1, 2442, &after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(after, -23.45 + 0.5);
  double loss = 999;
  EXPECT_TRUE(PmApi_GetPathLoss(0, 3, 2442, &loss));
  EXPECT_EQ(loss, 0.0);
}

TEST_F(PathLossTest, GetPathLossTellsWhatAReadingWouldGet) {
  Use(Table(kRows));
  // Port 500 selects port 5, so PORT_UNCHANGED gives 4 dB and port 99 at 5500 MHz gives -2. Port
  // 100 is port 1 (1 dB at 2402); 599 is port 5 at 1 MHz, below its first point, so 4. Port 1 at
  // 9999 MHz, past its last point, keeps 3.
  ASSERT_TRUE(PmApi_SetPort(0, 500, 0));
  const struct {
    int port;
    int freq;
    double loss;
  } cases[] = {{1, 2442, 2}, {PORT_UNCHANGED, 2442, 4}, {99, 5500, -2}, {100, 2402, 1}, {599, 1, 4}, {1, 9999, 3}};
  for (const auto& c : cases) {
    double loss = 999;
    EXPECT_TRUE(PmApi_GetPathLoss(0, c.port, c.freq, &loss)) << c.port;
    EXPECT_DOUBLE_EQ(loss, c.loss) << c.port;
  }
  ClearLibraryLog();
  double loss = 999;
  // cuSeq 16 is refused, as is a null output pointer, each with its own last-error text.
  EXPECT_FALSE(PmApi_GetPathLoss(16, 1, 2442, &loss));
  EXPECT_STREQ(PmApi_GetLastError(), "cuSeq is invalid");
  EXPECT_FALSE(PmApi_GetPathLoss(0, 1, 2442, nullptr));
  EXPECT_STREQ(PmApi_GetLastError(), "Invalid argument");
  EXPECT_FALSE(PmApi_GetPathLoss(0, 3, 2442, &loss));
  // A failed GetPathLoss on a port without points logs nothing, unlike a failed reading.
  EXPECT_EQ(LibraryLog().find("no path loss"), std::string::npos);  // asking is no failed reading
  EXPECT_EQ(loss, 999);
}

// Eight bytes hold the first 7 characters and the terminator; a null buffer or a size of 0 still
// returns the status and writes nothing.
TEST_F(PathLossTest, TheFileNameIsCopiedToTheRoomGiven) {
  const std::string file = Table(kRows);
  Use(file);
  char name[8];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(PmApi_GetPathLossFile(name, sizeof name), 1);
  EXPECT_EQ(std::string(name), file.substr(0, 7));
  EXPECT_EQ(PmApi_GetPathLossFile(nullptr, 100), 1);
  name[0] = 'x';
  EXPECT_EQ(PmApi_GetPathLossFile(name, 0), 1);
  EXPECT_EQ(name[0], 'x');
}

TEST_F(PathLossTest, TheTableOfTheSettingIsSetAtLoadAndARefusalLogged) {
  const std::string good = Table(kRows);
  pmcore::SetPathLossAtLoad(good);
  int status = -1;
  EXPECT_EQ(FileInUse(&status), good);
  EXPECT_EQ(status, 1);

  // No "# serial:" line: the table is refused at load, its name kept with status 2, the reason
  // logged, and readings fail.
  const std::string bad = File("port,freq_mhz,loss_db\n1,2402,1\n");
  pmcore::SetPathLossAtLoad(bad);
  EXPECT_EQ(FileInUse(&status), bad);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(LibraryLog(), "path loss table " + bad + ": no '# serial:' line\n");
  double value = 999;
  EXPECT_FALSE(PmApi_GetPower(0, 1, 2442, &value));

  // An empty setting leaves the refused table named, where PmApi_SetPathLoss("") would clear it.
  pmcore::SetPathLossAtLoad("");  // no setting: no table
  EXPECT_EQ(FileInUse(&status), bad);
}

// A relative ini value is taken from the library's folder and an absolute one as it is.
// PMCORE_PATH_LOSS_FILE overrides the ini value when set, and when set empty it means no table.
TEST(PathLossSetting, FileBesideTheLibraryUnlessTheEnvironmentNamesOne) {
  const struct {
    const char* ini;       // Pmcore.ini's value
    const char* variable;  // PMCORE_PATH_LOSS_FILE, unset when null
    const char* file;
  } cases[] = {
      {"loss.csv", nullptr, "/lib/folder/loss.csv"},
      {"bench/loss.csv", nullptr, "/lib/folder/bench/loss.csv"},
      {"/srv/loss.csv", nullptr, "/srv/loss.csv"},
      {"loss.csv", "mine.csv", "mine.csv"},
      {"loss.csv", "", ""},
      {"", "/srv/mine.csv", "/srv/mine.csv"},
      {"", nullptr, ""},
  };
  for (const auto& c : cases) {
    pmcore::Settings settings;
    // The variable is set just for ApplySources and unset after it, so the next case starts
    // without it.
    if (c.variable != nullptr) setenv("PMCORE_PATH_LOSS_FILE", c.variable, 1);
    pmcore::ApplySources(std::string("[Pmcore]\npathLossFile=") + c.ini + "\n", "/lib/folder", settings);
    unsetenv("PMCORE_PATH_LOSS_FILE");
    EXPECT_EQ(settings.pathLossFile, c.file) << c.ini << " " << (c.variable ? c.variable : "(unset)");
  }
}

}  // namespace
