/*
 * Tests the reading of a per-port path loss table from CSV text, and the lookup of a loss at a
 * port and frequency. Read and Refusal wrap ReadPathLossTable, expecting it to accept or refuse
 * the text, and LossAt wraps PathLossAt. Each refusal text begins with "path loss table" and the
 * file name given. The cases cover the plain form, what spreadsheets write, linear interpolation
 * with the ends held, the bounds on port, frequency, loss, points and size, and numbers under a
 * decimal-comma locale.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <sstream>
#include <string>

#include "path_loss_table.h"

namespace {

using pmcore::PathLossTable;

// Name passed as the table's file name. It only appears in refusal texts; nothing is opened.
const char* const kFile = "loss.csv";

// Reads text, expecting it to be taken.
PathLossTable Read(const std::string& text) {
  PathLossTable table;
  std::string refusal;
  // The refusal is streamed so a wrongly refused text shows why.
  EXPECT_TRUE(pmcore::ReadPathLossTable(text, kFile, &table, &refusal)) << refusal;
  return table;
}

// Reads text, expecting it to be refused; the refusal text.
std::string Refusal(const std::string& text) {
  PathLossTable table;
  std::string refusal;
  EXPECT_FALSE(pmcore::ReadPathLossTable(text, kFile, &table, &refusal)) << text;
  return refusal;
}

// The -1000 start lies outside the table's -100 to 100 dB range, so a lookup that does not set the
// loss cannot match any expected value.
double LossAt(const PathLossTable& table, int port, double freqMHz) {
  double loss = -1000;
  EXPECT_TRUE(pmcore::PathLossAt(table, port, freqMHz, &loss)) << port << " " << freqMHz;
  return loss;
}

const std::string kHead = "# Pmcore path loss\n# serial: SIM000000001\nport,freq_mhz,loss_db\n";

// Points are stored per port at index port-1. Ports 3 to 16, with no lines, stay empty.
TEST(PathLossTable, ReadsTheDocumentedExample) {
  const PathLossTable table = Read(kHead + "1,2402,3.10\n1,2480,3.35\n2,2442,5.02\n");
  EXPECT_EQ(table.serial, "SIM000000001");
  ASSERT_EQ(table.points[0].size(), 2u);
  ASSERT_EQ(table.points[1].size(), 1u);
  EXPECT_DOUBLE_EQ(table.points[1][0].lossDb, 5.02);
  for (int port = 3; port <= 16; ++port) EXPECT_TRUE(table.points[port - 1].empty()) << port;
}

// The README's example, as users copy it, is a table the library reads.
TEST(PathLossTable, ReadsTheReadmesExample) {
  // Takes the first fenced block after the "## Path loss" heading. The +4 skips the opening fence
  // and its newline.
  std::ifstream readme(README_PATH);
  std::stringstream text;
  text << readme.rdbuf();
  const std::string all = text.str();
  const size_t section = all.find("\n## Path loss\n");
  ASSERT_NE(section, std::string::npos);
  const size_t start = all.find("```\n", section) + 4;
  const std::string example = all.substr(start, all.find("```\n", start) - start);
  const PathLossTable table = Read(example);
  EXPECT_FALSE(table.serial.empty());
  EXPECT_FALSE(table.points[0].empty());
}

TEST(PathLossTable, InterpolatesLinearlyAndHoldsTheEnds) {
  // Points listed out of order: the table sorts each port by frequency.
  const PathLossTable table = Read(kHead + "3,2500,4\n3,2400,2\n3,2450,2.5\n4,915,-1.5\n");
  // Between points the loss is linear: 2425 MHz is halfway from 2 to 2.5, giving 2.25. Likewise
  // 2400.5 gives 2 + 0.5·0.01 = 2.005. Outside the listed range the nearest end holds, so 1 MHz
  // gives 2 and 9999 gives 4. A port with one point has that loss at every frequency.
  const struct {
    int port;
    double freqMHz;
    double loss;
  } cases[] = {{3, 2400, 2}, {3, 2425, 2.25}, {3, 2450, 2.5}, {3, 2475, 3.25}, {3, 2500, 4},      {3, 1, 2},
               {3, 9999, 4}, {4, 915, -1.5},  {4, 100, -1.5}, {4, 6000, -1.5}, {3, 2400.5, 2.005}};
  for (const auto& c : cases)
    EXPECT_NEAR(LossAt(table, c.port, c.freqMHz), c.loss, 1e-12) << c.port << " " << c.freqMHz;
}

TEST(PathLossTable, APortWithoutPointsHasNoLoss) {
  const PathLossTable table = Read(kHead + "1,2402,3\n");
  // Ports outside 1 to 16 and ports without points both fail the lookup. Each failure leaves the
  // output at the 7 it held.
  for (int port : {0, 2, 16, 17, -812}) {
    double loss = 7;
    EXPECT_FALSE(pmcore::PathLossAt(table, port, 2402, &loss)) << port;
    EXPECT_EQ(loss, 7) << port;
  }
}

// What spreadsheets and scripts write beside the plain form.
TEST(PathLossTable, TakesWhatSpreadsheetsWrite) {
  // Every variant must give the same single point on port 1. Column names match whatever their
  // case, quotes or spaces, and columns are found by name, with others ignored. Lines of empty
  // fields are skipped. A '#' line may come anywhere, with or without a space after 'serial:'.
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"BOM and CRLF", "\xEF\xBB\xBF# serial: SIM000000001\r\nport,freq_mhz,loss_db\r\n1,2402,3.1\r\n"},
      {"blank and padded lines", "\n# serial: SIM000000001,,\n\nport,freq_mhz,loss_db,,\n,,\n1,2402,3.1,,\n\n"},
      {"quotes and spaces",
       "\"# serial: SIM000000001\"\n \"Port\" , \"FREQ_MHz\",Loss_dB\n \"1\" , \"2402\" , \"3.1\" \n"},
      {"other columns, any order",
       "# serial: SIM000000001\nloss_db,count,port,sigma_db,freq_mhz\n3.1,20,1,0.02,2402\n"},
      {"comments anywhere, serial last",
       "port,freq_mhz,loss_db\n# a note, with \"a quote\n1,2402,3.1\n#serial:SIM000000001\n"},
      {"signs and exponents", "# serial: SIM000000001\nport,freq_mhz,loss_db\n+1,2.402e3,+3.1\n"},
      {"last line without its end", "# serial: SIM000000001\nport,freq_mhz,loss_db\n1,2402,3.1"},
      {"a missing trailing optional field", "# serial: SIM000000001\nport,freq_mhz,loss_db,sigma_db\n1,2402,3.1\n"},
  };
  for (const auto& c : cases) {
    const PathLossTable table = Read(c.text);
    EXPECT_EQ(table.serial, "SIM000000001") << c.name;
    ASSERT_EQ(table.points[0].size(), 1u) << c.name;
    EXPECT_DOUBLE_EQ(table.points[0][0].freqMHz, 2402) << c.name;
    EXPECT_DOUBLE_EQ(table.points[0][0].lossDb, 3.1) << c.name;
  }
}

TEST(PathLossTable, RefusesWithTheLineAndAReason) {
  const struct {
    std::string text;
    const char* refusal;  // what follows the file's name
  } cases[] = {
      {kHead + "17,2402,3\n", ", line 4: port 17 is not 1 to 16"},
      {kHead + "0,2402,3\n", ", line 4: port 0 is not 1 to 16"},
      {kHead + "1.5,2402,3\n", ", line 4: port 1.5 is not a whole number"},
      {kHead + "1,2402,3\n1,2402.0,4\n", ", line 5: port 1 at 2402.0 MHz is listed twice (first on line 4)"},
      {kHead + "1,2402,\"3,1\"\n", ", line 4: '3,1' is not a number"},
      {kHead + "1,2402,3,1\n", ", line 4: 4 fields where the header names 3"},
      {kHead + "1,2402\n", ", line 4: 2 fields where the header names 3"},
      {kHead + "1,2402,\n", ", line 4: no loss_db"},
      {kHead + "1,,3\n", ", line 4: no freq_mhz"},
      {kHead + "1,0,3\n", ", line 4: frequency 0 MHz is not 1 to 9999"},
      {kHead + "1,10000,3\n", ", line 4: frequency 10000 MHz is not 1 to 9999"},
      {kHead + "1,2402,100.5\n", ", line 4: loss 100.5 dB is not -100 to 100"},
      {kHead + "1,2402,-101\n", ", line 4: loss -101 dB is not -100 to 100"},
      {kHead + "1,2402,nan\n", ", line 4: 'nan' is not a number"},
      {kHead + "1,2402,inf\n", ", line 4: 'inf' is not a number"},
      {kHead + "1,2402,3 dB\n", ", line 4: '3 dB' is not a number"},
      {kHead + "1,2402,+-3\n", ", line 4: '+-3' is not a number"},
      {kHead + "1,2402,0x3\n", ", line 4: '0x3' is not a number"},
      {kHead + "1,2402,\"3.1\n", ", line 4: a quote is not closed"},
      {"# serial: SIM000000001\nport,freq,loss_db\n1,2402,3\n",
       ", line 2: no header naming port, freq_mhz and loss_db"},
      {"# serial: SIM000000001\nport,port,freq_mhz,loss_db\n", ", line 2: no header naming port, freq_mhz and loss_db"},
      {"# serial: SIM000000001\n1,2402,3\n", ", line 2: no header naming port, freq_mhz and loss_db"},
      {"# serial: A\n# serial: B\nport,freq_mhz,loss_db\n",
       ", line 2: a second '# serial:' line (the first is line 1)"},
      {"# serial:  \nport,freq_mhz,loss_db\n", ", line 1: the '# serial:' line names no unit"},
      {"port,freq_mhz,loss_db\n1,2402,3\n", ": no '# serial:' line"},
      {"# serial: SIM000000001\n", ": no header naming port, freq_mhz and loss_db"},
      {"", ": no header naming port, freq_mhz and loss_db"},
      {std::string("\xFF\xFE#\0 \0s\0", 8), ": the file is UTF-16, not UTF-8"},
      {kHead + std::string(pmcore::kPathLossMaxBytes, '#'), ": larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(c.text), std::string("path loss table loss.csv") + c.refusal) << c.text.substr(0, 200);
  }
}

TEST(PathLossTable, RefusesMoreThanItsBoundOfPoints) {
  std::string text = kHead;
  for (int point = 0; point < pmcore::kPathLossMaxPoints; ++point)
    text += std::to_string(point % 16 + 1) + "," + std::to_string(point / 16 + 1) + ",1\n";
  EXPECT_EQ(Read(text).points[15].size(), static_cast<size_t>(pmcore::kPathLossMaxPoints / 16));
  EXPECT_EQ(Refusal(text + "1,9999,1\n"), "path loss table loss.csv, line 10004: more than 10000 points");
}

// A refused read must leave the table passed in untouched: its point at 2402 MHz still gives 3.
TEST(PathLossTable, ARefusedTableLeavesTheOneGivenAsItWas) {
  PathLossTable table = Read(kHead + "1,2402,3\n");
  std::string refusal;
  EXPECT_FALSE(pmcore::ReadPathLossTable(kHead + "1,2402,x\n", kFile, &table, &refusal));
  EXPECT_EQ(LossAt(table, 1, 2402), 3);
}

TEST(PathLossTable, NumbersAreDecimalPointWhateverTheLocale) {
  // The test run provides this locale (LOCPATH); a toolkit sets the user's locale like this.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no locale with a decimal comma";
  // Under a comma locale, "3.25" still parses with its point and a quoted "3,25" is still refused.
  // The locale returns to "C" before the checks, so a failure leaves no locale behind.
  const PathLossTable table = Read(kHead + "1,2402,3.25\n");
  const std::string refusal = Refusal(kHead + "1,2402,\"3,25\"\n");
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_EQ(LossAt(table, 1, 2402), 3.25);
  EXPECT_EQ(refusal, "path loss table loss.csv, line 4: '3,25' is not a number");
}

}  // namespace
