#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "library_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST_F(LibraryTest, LastErrorTextIsEmptyBeforeAnyFailureAndCopiedWhole) {
  ASSERT_NE(PmApi_GetLastError(), nullptr);
  EXPECT_STREQ(PmApi_GetLastError(), "");

  const std::string longest(255, 'e');
  pmcore::SetLastErrorText((longest + "cut").c_str());
  EXPECT_EQ(std::string(PmApi_GetLastError()), longest);

  char buffer[256];
  std::memset(buffer, '#', sizeof buffer);
  char* out = buffer;
  PmApi_GetLastError2(&out);
  EXPECT_EQ(std::string(buffer), longest);

  PmApi_ClearLastError();  // only a caller empties it
  EXPECT_STREQ(PmApi_GetLastError(), "");
}

TEST(LibraryLog, UnopenableLogIsTriedThreeTimesThenLeftOut) {
  const auto start = Clock::now();
  EXPECT_EQ(pmcore::OpenLibraryLog("/nonexistent-folder/Pmcore_KVT.log", 3, 20), nullptr);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60));  // a wait after every try
}

}  // namespace

namespace {

// The one guard of the C boundary: refusals and exceptions all end as a failure result with the
// reason in the library log and the last-error text.
TEST_F(LibraryTest, ExportGuardRefusesAndCatches) {
  const pmcore::Export call("PmApi_Example");
  EXPECT_EQ(call.Run(-3, []() -> int { throw std::runtime_error("inside"); }), -3);
  EXPECT_STREQ(PmApi_GetLastError(), "Exception");
  EXPECT_EQ(call.Run(-3, [] { return 1; }), 1);
  for (int cuSeq : {-1, 16, INT_MIN}) EXPECT_FALSE(call.Unit(cuSeq)) << cuSeq;
  EXPECT_STREQ(PmApi_GetLastError(), "cuSeq is invalid");
  EXPECT_TRUE(call.Unit(0) && call.Unit(15));
  int value = 0;
  EXPECT_TRUE(call.Given(&value, "text"));
  EXPECT_FALSE(call.Given(&value, static_cast<const char*>(nullptr)));
  EXPECT_STREQ(PmApi_GetLastError(), "Invalid argument");
  EXPECT_EQ(LibraryLog(),
            "Exception\ncuSeq is invalid\ncuSeq is invalid\ncuSeq is invalid\nPmApi_Example: invalid argument\n");
}

// An exception inside an export, brought by a hidapi call that throws, ends as that export's own
// failure: its result, its line in the library log, and its last-error text, or none where the
// export promises to leave the text alone.
TEST_F(LibraryTest, ExceptionEndsAsTheExportsOwnFailure) {
  const struct {
    const char* name;
    const char* throwIn;
    std::function<int()> call;
    int failure;
    const char* logEnd;     // how the library log ends
    const char* lastError;  // null: left as it was
  } cases[] = {
      {"PmApi_Init", "write", [] { return PmApi_Init(nullptr, 0); }, PMAPI_INIT_OTHER_FAILURE, "Exception\n",
       "Exception"},
      {"PmApi_Get_List", "enumerate",
       [] {
         int count = 0;
         PmApi_Get_List(&count);
         return count;
       },
       0, "Exception\n", "Exception"},
      {"PmApi_ReadSta", "write",
       [] {
         int counter = 0;
         char detail4[16] = {};
         char detail3[16] = {};
         return static_cast<int>(PmApi_ReadSta(0, &counter, detail4, detail3));
       },
       0, "g_counter Exception\n", "g_counter Exception"},
      {"PmApi_RTS", "write",
       [] {
         int counter = 0;
         return static_cast<int>(PmApi_RTS(0, &counter));
       },
       0, "g_counter Exception\n", "g_counter Exception"},
      {"PmApi_WTS", "write", [] { return static_cast<int>(PmApi_WTS(0, "kqvm_7305", 7)); }, 0, "Exception\n",
       "Exception"},
      {"PmApi_SetPort", "write", [] { return static_cast<int>(PmApi_SetPort(0, 5, 0)); }, 0, "Set_CTRL_pin Exception\n",
       nullptr},
      {"PmApi_GetPower", "write",
       [] {
         double value = 0;
         return static_cast<int>(PmApi_GetPower(0, 1, 2442, &value));
       },
       0, "get power exception\n", "Exception - Get Power"},
      {"PmApi_GetPower3", "write",
       [] {
         double values[60] = {};
         return static_cast<int>(PmApi_GetPower3(0, 1, 2442, values));
       },
       0, "exception0\n", "Exception - Get Power"},
      // Swallowed: the close went as far as it could, and the library counts as closed.
      {"PmApi_Close", "close",
       [] {
         PmApi_Close();
         return static_cast<int>(pmcore::lib.init_flag || pmcore::lib.units_open_flag);
       },
       0, "Enter PmApi_Close\n", nullptr},
  };
  for (const auto& c : cases) {
    pmcore::lib.Reset();
    hid.devices = {fake::Device{}};
    ASSERT_EQ(PmApi_Init(nullptr, 0), 1) << c.name;
    ClearLibraryLog();
    pmcore::SetLastErrorText("before");
    hid.throwIn = c.throwIn;
    EXPECT_EQ(c.call(), c.failure) << c.name;
    hid.throwIn.clear();
    const std::string log = LibraryLog();
    const std::string end = c.logEnd;
    EXPECT_TRUE(log.size() >= end.size() && log.compare(log.size() - end.size(), end.size(), end) == 0)
        << c.name << ": " << log;
    EXPECT_STREQ(PmApi_GetLastError(), c.lastError != nullptr ? c.lastError : "before") << c.name;
  }
}

}  // namespace
