// How the library binds its hidapi: a table put in place (as the unit tests do) wins; without
// one, the library that PMCORE_HIDAPI names is loaded on first use and kept until Unbind. The
// stand-in is the library named here.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "hid.h"

namespace {

using pmcore::hid::Backend;

TEST(HidBinding, FollowsTheTableInPlaceThenTheLibraryByName) {
  Backend first{};
  Backend second{};
  pmcore::hid::UseBackend(&first);
  EXPECT_EQ(pmcore::hid::Bound(), &first);
  EXPECT_EQ(pmcore::hid::Current(), &first);
  pmcore::hid::UseBackend(&second);
  EXPECT_EQ(pmcore::hid::Bound(), &second);

  pmcore::hid::UseBackend(nullptr);
  EXPECT_EQ(pmcore::hid::Current(), nullptr);  // nothing loaded yet, and Current never loads
  const Backend* loaded = pmcore::hid::Bound();
  ASSERT_NE(loaded, nullptr);
  EXPECT_NE(loaded, &first);
  EXPECT_NE(loaded, &second);
  EXPECT_EQ(pmcore::hid::Current(), loaded);
  ASSERT_EQ(loaded->init(), 0);
  hid_device_info* units = loaded->enumerate(PMCORE_VENDOR_ID, PMCORE_PRODUCT_ID);
  ASSERT_NE(units, nullptr);
  EXPECT_STREQ(units->path, "pmsim:0");  // the stand-in's unit
  loaded->free_enumeration(units);

  pmcore::hid::UseBackend(&first);  // a table in place wins over the loaded library
  EXPECT_EQ(pmcore::hid::Bound(), &first);
  pmcore::hid::UseBackend(nullptr);  // and the loaded one comes back
  EXPECT_EQ(pmcore::hid::Bound(), loaded);

  pmcore::hid::Unbind();
  EXPECT_EQ(pmcore::hid::Current(), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // The library's parts read their settings while this program starts (the unit objects open
  // their logs then), so the environment is set up and the program started again.
  const char* named = getenv("PMCORE_HIDAPI");
  if (named == nullptr || std::string(named) != STANDIN_LIBRARY) {
    setenv("PMCORE_HIDAPI", STANDIN_LIBRARY, 1);
    setenv("PMSIM_OPTIONS", "", 1);
    unsetenv("PMSIM_SCRIPT");
    if (getenv("PMCORE_UNIT_LOG_DIR") == nullptr) setenv("PMCORE_UNIT_LOG_DIR", UNIT_LOG_FOLDER, 1);
    execv("/proc/self/exe", argv);
    return 127;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
