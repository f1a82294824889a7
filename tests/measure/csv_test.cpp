// CSV in pmctl's format: time stamps, columns with and without the relative and limit values,
// the capture's log saved from its temporary file, scan rows, and numbers under a decimal-comma
// locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "csv.h"

namespace {

using measure::CaptureRecord;
using measure::Verdict;

// 2025-01-31T12:00:00.250Z
constexpr int64_t kSomeTimeMs = 1738324800250;

// Builds a record fixed at one time, port 3 and 2442 MHz, so each expected row differs only in the
// fields a case sets. Relative and verdict default to unset, which the Plain and Failed cases
// depend on.
CaptureRecord Record(bool ok, float dbm, bool relative = false, float relativeDb = 0,
                     Verdict verdict = Verdict::kNone) {
  CaptureRecord r;
  r.timeMs = kSomeTimeMs;
  r.port = 3;
  r.freqMHz = 2442;
  r.ok = ok;
  r.dbm = dbm;
  r.relative = relative;
  r.relativeDb = relativeDb;
  r.verdict = verdict;
  return r;
}

// One row case: the record, whether the relative and limit columns are asked for, and the exact
// text expected. Its name also names the test through the lambda in the instantiation.
struct RowCase {
  const char* name;
  CaptureRecord record;
  bool withRelative;
  bool withVerdict;
  const char* row;
};

// Prints a case as its name, so a failure message shows which row case broke instead of a byte
// dump of the struct.
std::ostream& operator<<(std::ostream& out, const RowCase& c) { return out << c.name; }

class CaptureCsv : public ::testing::TestWithParam<RowCase> {};

TEST_P(CaptureCsv, RowsHaveThePmctlColumnsAndTheSettingsColumnsWhenAskedFor) {
  EXPECT_EQ(measure::CaptureRow(GetParam().record, GetParam().withRelative, GetParam().withVerdict), GetParam().row);
}

// The cases show the row rules. A level is rounded to two decimals, so -22.954 gives -22.95, and
// 0.004 dB gives 0.00. A failed reading leaves its level and every asked-for extra field empty,
// even with relative and verdict set. A relative column whose record has relative unset is empty.
// kAbove is written as high.
INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureCsv,
    ::testing::Values(RowCase{"Plain", Record(true, -22.954f), false, false, "2025-01-31T12:00:00.250Z,3,2442,-22.95"},
                      RowCase{"Failed", Record(false, 0), false, false, "2025-01-31T12:00:00.250Z,3,2442,"},
                      RowCase{"Relative", Record(true, -20.5f, true, -0.5f), true, false,
                              "2025-01-31T12:00:00.250Z,3,2442,-20.50,-0.50"},
                      RowCase{"NotYetRelative", Record(true, -20.5f), true, false,
                              "2025-01-31T12:00:00.250Z,3,2442,-20.50,"},
                      RowCase{"Verdict", Record(true, -9.0f, false, 0, Verdict::kAbove), false, true,
                              "2025-01-31T12:00:00.250Z,3,2442,-9.00,high"},
                      RowCase{"Both", Record(true, -20.0f, true, 0.004f, Verdict::kPass), true, true,
                              "2025-01-31T12:00:00.250Z,3,2442,-20.00,0.00,pass"},
                      RowCase{"FailedWithBoth", Record(false, 0, true, 0, Verdict::kPass), true, true,
                              "2025-01-31T12:00:00.250Z,3,2442,,,"}),
    [](const auto& info) { return std::string(info.param.name); });

// The header is three '#' lines (serial, model, start) and then the column line as given.
// ModelText with an empty model writes '?' before the port count.
TEST(CaptureCsvColumns, AreThoseOfPmctlPowerAndTheExtraOnes) {
  EXPECT_EQ(measure::CaptureColumns(false, false), "time,port,freq_mhz,dbm");
  EXPECT_EQ(measure::CaptureColumns(true, false), "time,port,freq_mhz,dbm,rel_db");
  EXPECT_EQ(measure::CaptureColumns(true, true), "time,port,freq_mhz,dbm,rel_db,limit");
  EXPECT_EQ(measure::CsvHeader("SIM000000001", "T0, 16 ports", "2025-01-31T12:00:00.250Z", "a,b"),
            "# serial: SIM000000001\n# model: T0, 16 ports\n# start: 2025-01-31T12:00:00.250Z\na,b\n");
  EXPECT_EQ(measure::ModelText("", 8), "?, 8 ports");
}

// Reads the whole file as text. A file that cannot be opened gives an empty string, so the
// comparisons below fail instead of reading stale data.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each test gets a file in the temporary directory named by the process id, so separate test
// processes do not share it. TearDown removes it after each test whether or not Save made it.
class CaptureLogFile : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(path); }
  std::filesystem::path path = std::filesystem::temp_directory_path() / ("measure-csv-" + std::to_string(getpid()));
};

// The first save holds only plain readings, so its header lacks rel_db and limit. After a reading
// with a relative value and a verdict, the next save writes the wider header for every row, and
// earlier rows get empty extra fields (",,"). Save keeps the readings in the log: three Appends
// leave a size of 3.
TEST_F(CaptureLogFile, SavesEveryReadingWithTheExtraColumnsOnlyWhenAnyReadingHadThem) {
  measure::CaptureLog log;
  log.Append(Record(true, -20));
  log.Append(Record(false, 0));
  std::string error;
  ASSERT_TRUE(log.Save(path.string(), "SIM1", "T0, 16 ports", &error)) << error;
  EXPECT_EQ(ReadAll(path),
            "# serial: SIM1\n# model: T0, 16 ports\n# start: 2025-01-31T12:00:00.250Z\ntime,port,freq_mhz,dbm\n"
            "2025-01-31T12:00:00.250Z,3,2442,-20.00\n2025-01-31T12:00:00.250Z,3,2442,\n");

  log.Append(Record(true, -21, true, -1, Verdict::kBelow));
  ASSERT_TRUE(log.Save(path.string(), "SIM1", "T0, 16 ports", &error)) << error;
  const std::string text = ReadAll(path);
  EXPECT_NE(text.find("time,port,freq_mhz,dbm,rel_db,limit\n2025-01-31T12:00:00.250Z,3,2442,-20.00,,\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("2442,-21.00,-1.00,low\n"), std::string::npos) << text;
  EXPECT_EQ(log.size(), 3u);
}

// The header's start is when the capture began, given with the first reading after a clear (the
// log may begin in the middle of a capture); without one, that reading's time.
TEST_F(CaptureLogFile, StartsWhenTheCaptureBegan) {
  measure::CaptureLog log;
  // The capture began 60 s before the reading, so the start must read 11:59:00.250. The second
  // reading's later begin time must not move it.
  const int64_t began = Record(true, -20).timeMs - 60000;
  log.Append(Record(true, -20), began);
  log.Append(Record(true, -21), began + 30000);
  std::string error;
  ASSERT_TRUE(log.Save(path.string(), "SIM1", "T0, 16 ports", &error)) << error;
  EXPECT_NE(ReadAll(path).find("# start: 2025-01-31T11:59:00.250Z\n"), std::string::npos) << ReadAll(path);
  // Clear also forgets the earlier begin time, so the next first reading, given without one,
  // starts the file at its own 12:00:00.250.
  log.Clear();
  log.Append(Record(true, -20));
  ASSERT_TRUE(log.Save(path.string(), "SIM1", "T0, 16 ports", &error)) << error;
  EXPECT_NE(ReadAll(path).find("# start: 2025-01-31T12:00:00.250Z\n"), std::string::npos) << ReadAll(path);
}

// A path inside a folder that does not exist cannot be created. Save returns false and the error
// text names the path.
TEST_F(CaptureLogFile, ReportsAFileThatCannotBeCreated) {
  measure::CaptureLog log;
  std::string error;
  EXPECT_FALSE(log.Save("/nonexistent-folder/x.csv", "", "", &error));
  EXPECT_NE(error.find("/nonexistent-folder/x.csv"), std::string::npos);
}

// For levels -20 and -22 with one failure, the mean is taken on power: 0.01 mW and about 0.0063 mW
// average to about 0.0082 mW, giving -20.89 dBm. Sigma is the spread of the two dB values, √2 ≈
// 1.41. The count of 3 includes the failure, and relative -1.234 rounds to -1.23. A port not
// reached leaves its level fields empty but still writes 0 count and 0 failures.
TEST(ScanCsv, RowsWithAndWithoutLevels) {
  measure::ScanRow row;
  row.port = 4;
  row.reached = true;
  measure::Accumulator stats;
  stats.AddLevel(-20);
  stats.AddLevel(-22);
  stats.AddFailure("No Power.");
  row.stats = stats.Result();
  row.hasRelative = true;
  row.relativeDb = -1.234;
  EXPECT_EQ(measure::ScanCsvRow(row, 2442), "4,2442,-20.89,-22.00,-20.00,1.41,3,1,-1.23");
  measure::ScanRow notReached;
  notReached.port = 5;
  EXPECT_EQ(measure::ScanCsvRow(notReached, 2442), "5,2442,,,,,0,0,");
  EXPECT_EQ(std::string(measure::kScanColumns),
            "port,freq_mhz,mean_dbm,min_dbm,max_dbm,sigma_db,count,failures,rel_db");
}

// The locale goes back to "C" before any assertion, so a failed check cannot leave the comma
// locale for later tests. The snprintf check proves the locale really writes a comma, without
// which the test would prove nothing. Decimal(-0.001) rounds to zero and must print 0.00, not
// -0.00.
TEST(Numbers, KeepTheDecimalPointUnderADecimalCommaLocale) {
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
  char check[16];
  std::snprintf(check, sizeof check, "%.1f", 1.5);
  const std::string localeDecimal = check;
  const std::string row = measure::CaptureRow(Record(true, -22.5f), false, false);
  std::setlocale(LC_ALL, "C");
  ASSERT_EQ(localeDecimal, "1,5") << "the locale does not use a decimal comma";
  EXPECT_EQ(row, "2025-01-31T12:00:00.250Z,3,2442,-22.50");
  EXPECT_EQ(measure::Decimal(-0.001), "0.00");
}

}  // namespace
