/*
 * Checks which port-switch codes PmApi_SetPort sends to the simulated unit of OpenUnitTest, and
 * how it refuses, re-initialises and fails. Each parameter case overwrites unit 0's type code and
 * the library's port count after Init, clears the unit's recorded commands, then compares
 * SetCodes() with the expected list, so only the codes of that one call are checked. A separate
 * test rebuilds the type 0 and type 3 codes from their bit fields. The fixture tests trace Init, a
 * bad unit index, a call after Close, a missing unit and a refused set through Commands(),
 * SetCodes() and the library log.
 */
#include <gtest/gtest.h>

#include <climits>

#include "port.h"
#include "port_codes.h"
#include "unit_fixture.h"

namespace {

using Codes = std::vector<uint16_t>;

// One SetPort case: unit type code, port count, requested port, and the codes expected in order; a
// port outside what the case's table covers is expected to send 0xFFFF.
struct PortCase {
  int typeCode;
  int portCount;
  int port;
  Codes sent;
};

class SetPortTest : public OpenUnitTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(SetPortTest, SendsTheCodesOfTheUnitsTables) {
  const PortCase& c = GetParam();
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  // Set after Init, so the values Init read are replaced and the case alone decides which table is
  // used.
  pmcore::lib.cuTable[0].typeCode = c.typeCode;
  pmcore::lib.portCount = c.portCount;
  // Drops Init's own port-0 code, so only this call's codes are compared.
  unit().clearCommands();
  EXPECT_TRUE(PmApi_SetPort(0, c.port, 0));
  EXPECT_EQ(SetCodes(), c.sent) << "type " << c.typeCode << " ports " << c.portCount << " port " << c.port;
}

// Type 0 with 16 ports: port 4 has field (4-1) mod 4 = 3 in group 0 and 4 in groups 1-3, so 3 +
// 4<<3 + 4<<6 + 4<<9 = 0x923. Ports 100, 300 and 800 send the code of ports 1, 3 and 8 twice,
// while 150, 900 and INT_MAX send 0xFFFF twice.
INSTANTIATE_TEST_SUITE_P(
    Type0, SetPortTest,
    ::testing::Values(PortCase{0, 16, 0, {0x924}}, PortCase{0, 16, 1, {0x920}}, PortCase{0, 16, 4, {0x923}},
                      PortCase{0, 16, 5, {0x904}}, PortCase{0, 16, 8, {0x91C}}, PortCase{0, 16, 9, {0x824}},
                      PortCase{0, 16, 12, {0x8E4}}, PortCase{0, 16, 13, {0x124}}, PortCase{0, 16, 16, {0x724}},
                      PortCase{0, 16, 17, {0xFFFF}}, PortCase{0, 16, -1, {0xFFFF}},
                      PortCase{0, 16, PORT_UNCHANGED, {0xFFFF}}, PortCase{0, 16, INT_MIN, {0xFFFF}},
                      // ports of 100 and above: the first step, then the same code again
                      PortCase{0, 16, 100, {0x920, 0x920}}, PortCase{0, 16, 300, {0x922, 0x922}},
                      PortCase{0, 16, 800, {0x91C, 0x91C}}, PortCase{0, 16, 150, {0xFFFF, 0xFFFF}},
                      PortCase{0, 16, 900, {0xFFFF, 0xFFFF}}, PortCase{0, 16, INT_MAX, {0xFFFF, 0xFFFF}}));

// Types 1 and 8 count from port 1 as code 0. Type 1 with 4 ports takes port 0 as 0x008, while type
// 8 refuses port 0, and both refuse ports past their count.
INSTANTIATE_TEST_SUITE_P(Type1And8, SetPortTest,
                         ::testing::Values(PortCase{1, 4, 0, {0x008}}, PortCase{1, 4, 1, {0x000}},
                                           PortCase{1, 4, 4, {0x003}}, PortCase{1, 4, 5, {0xFFFF}},
                                           PortCase{1, 4, 100, {0xFFFF}}, PortCase{8, 8, 0, {0xFFFF}},
                                           PortCase{8, 8, 1, {0x000}}, PortCase{8, 8, 8, {0x007}},
                                           PortCase{8, 8, 9, {0xFFFF}}, PortCase{8, 8, 100, {0xFFFF}}));

// Type 3 depends on the port count. With 4 ports, port 16 gives 0x00F and port 100 gives 0x063.
// With 8 ports, ports 5 to 8 give codes from 0x030 to 0x03C. With 1 port, or with type 5, the port
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Type3, SetPortTest,
    ::testing::Values(PortCase{3, 4, 1, {0x000}}, PortCase{3, 4, 7, {0x006}}, PortCase{3, 4, 16, {0x00F}},
                      PortCase{3, 4, 0, {0xFFFF}}, PortCase{3, 4, 100, {0x063}}, PortCase{3, 4, INT_MIN, {0xFFFF}},
                      PortCase{3, 8, 4, {0x003}}, PortCase{3, 8, 5, {0x030}}, PortCase{3, 8, 6, {0x034}},
                      PortCase{3, 8, 8, {0x03C}}, PortCase{3, 8, 9, {0xFFFF}}, PortCase{3, 8, 0, {0xFFFF}},
                      PortCase{3, 8, INT_MIN, {0xFFFF}}, PortCase{3, 16, INT_MIN, {0xFFFF}},
                      PortCase{3, 16, 5, {0x100}}, PortCase{3, 16, 11, {0x220}}, PortCase{3, 16, 14, {0x340}},
                      PortCase{3, 16, 16, {0x3C0}}, PortCase{3, 16, 17, {0xFFFF}}, PortCase{3, 16, 0, {0xFFFF}},
                      PortCase{3, 1, 1, {0xFFFF}}, PortCase{5, 16, 1, {0xFFFF}}));

// The type 0 codes hold one 3-bit field per group of four ports: (port - 1) mod 4 in the
// port's group, 4 in every other; the type 3 codes for 16 ports hold the group in bits 8-9
// and (port - 1) mod 4 in bits 2g..2g+1.
TEST(PortCode, TablesFollowTheUnitsBitLayout) {
  // Port 0 belongs to no group, so every field is 4 and the code is 0x924, the same code Init
  // sends.
  for (int port = 0; port <= 16; ++port) {
    int expected = 0;
    for (int group = 0; group < 4; ++group) {
      const bool own = port > 0 && (port - 1) / 4 == group;
      expected |= (own ? (port - 1) % 4 : 4) << (3 * group);
    }
    EXPECT_EQ(pmcore::PortCode(0, 16, port), expected) << port;
  }
  for (int port = 1; port <= 16; ++port) {
    // Port 11 is in group 2 with (11-1) mod 4 = 2, so 2<<8 | 2<<4 = 0x220, as in the Type3 table.
    const int group = (port - 1) / 4;
    EXPECT_EQ(pmcore::PortCode(3, 16, port), (group << 8) | (((port - 1) % 4) << (2 * group))) << port;
  }
}

TEST_F(OpenUnitTest, InitEndsWithTheUnitOnPortZero) {
  // Init reads the unit's flash record and then sends one set, leaving the unit on port 0.
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  EXPECT_EQ(Commands(), (std::vector<std::string>{"read flash", "set"}));
  EXPECT_EQ(SetCodes(), Codes{0x924});
}

TEST_F(OpenUnitTest, UnitIndexOutsideTheOpenedUnitsIsRefusedWithoutSending) {
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  // Only unit 0 is opened, so 1 and 15 are refused as well as indexes outside 0 to 15.
  for (int cuSeq : {1, 15, 16, -1, INT_MAX, INT_MIN}) {
    unit().clearCommands();
    ClearLibraryLog();
    // Port 300 is tried too, so the two-step path is also refused before its first step. Each
    // refusal adds exactly one log line and nothing reaches the unit.
    for (int port : {1, 300}) {
      EXPECT_FALSE(PmApi_SetPort(cuSeq, port, 0)) << cuSeq;
      EXPECT_STREQ(PmApi_GetLastError(), "cuSeq is invalid");
    }
    EXPECT_EQ(LibraryLog(), "cuSeq is invalid\ncuSeq is invalid\n") << cuSeq;
    EXPECT_TRUE(unit().commands().empty()) << cuSeq;
  }
}

TEST_F(OpenUnitTest, SetPortAfterCloseInitialisesFirst) {
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  PmApi_Close();
  unit().clearCommands();
  // After Close the call runs Init again, which sends port 0's 0x924, and then sends port 5's
  // 0x904.
  EXPECT_TRUE(PmApi_SetPort(0, 5, 12345));
  EXPECT_EQ(Commands(), (std::vector<std::string>{"read flash", "set", "set"}));
  EXPECT_EQ(SetCodes(), (Codes{0x924, 0x904}));
}

TEST_F(OpenUnitTest, SetPortWithoutAUnitFailsAsNotInitialised) {
  // With no simulated device Init cannot open a unit, so SetPort reports Init's failure text.
  hid.devices.clear();
  EXPECT_FALSE(PmApi_SetPort(0, 1, 0));
  EXPECT_STREQ(PmApi_GetLastError(), "ExecInit_VQ712 fail");
  EXPECT_NE(LibraryLog().find("ExecInit_VQ712 fail\ninit fail\n"), std::string::npos);
}

TEST_F(OpenUnitTest, SetRefusedByTheUnitFails) {
  ASSERT_EQ(PmApi_Init(nullptr, 0), 1);
  // The unit now answers a set with "ok", which the library logs as "no ok" and treats as a failed
  // set.
  sim::UnitConfig config = unit().config();
  config.setAnswer = "ok";
  unit().setConfig(config);
  ClearLibraryLog();
  EXPECT_FALSE(PmApi_SetPort(0, 300, 0));  // stops after the first step
  EXPECT_EQ(LibraryLog(), "no ok\r\nSet_CTRL_pin fail\n");
  EXPECT_EQ(SetCodes().size(), 2u);  // Init's port 0, then the first step
}

}  // namespace
