// The run-time binding header: which exports it looks up, in what order, what it reports missing,
// and that a bound pointer reaches the function the lookup found, whichever way the lookup gives
// its address (dlsym's object pointer, GetProcAddress's function pointer). And pmapi.h's version.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "pmapi_loader.h"

namespace {

using pmapi::Api;

// A library of stand-ins: every export is found at a distinct address except those left out;
// each name asked for is recorded.
struct FakeLibrary {
  std::set<std::string> absent;
  std::vector<std::string> asked;
  char places[64] = {};

  auto Lookup() {
    return [this](const char* name) -> void* {
      asked.emplace_back(name);
      return absent.count(name) != 0 ? nullptr : &places[asked.size() % sizeof places];
    };
  }
};

// The functions pmapi.h declares, in its order.
std::vector<std::string> DeclaredFunctions() {
  std::ifstream header(PMAPI_HEADER);
  std::vector<std::string> names;
  const std::regex name(R"((\w+)\()");
  for (std::string line; std::getline(header, line);) {
    std::smatch match;
    if (line.rfind("PMAPI_EXPORT ", 0) == 0 && std::regex_search(line, match, name)) names.push_back(match[1]);
  }
  return names;
}

TEST(PmapiLoader, WithNoneNamedResolvesEveryFunctionOfPmapiH) {
  const std::vector<std::string> declared = DeclaredFunctions();
  ASSERT_FALSE(declared.empty()) << PMAPI_HEADER;
  FakeLibrary library;
  Api api;
  EXPECT_EQ(pmapi::Resolve(api, library.Lookup()), nullptr);
  EXPECT_EQ(library.asked, declared);

  library.absent = {"MySleep", "hid_error"};
  library.asked.clear();
  Api partial;
  EXPECT_STREQ(pmapi::Resolve(partial, library.Lookup()), "MySleep");
  EXPECT_EQ(library.asked, declared);  // on past the missing ones
  EXPECT_NE(partial.PmApi_Init, nullptr);
  EXPECT_EQ(partial.hid_error, nullptr);
}

TEST(PmapiLoader, LooksUpOnlyTheNamedInTheirOrderAndNamesTheFirstMissing) {
  FakeLibrary library;
  library.absent = {"PmApi_Init", "MySleep"};
  Api api;
  const char* missing =
      pmapi::Resolve(api, library.Lookup(), &Api::PmApi_GetPower, &Api::MySleep, &Api::hid_open, &Api::PmApi_Init);
  EXPECT_STREQ(missing, "MySleep");
  EXPECT_EQ(library.asked, (std::vector<std::string>{"PmApi_GetPower", "MySleep", "hid_open", "PmApi_Init"}));
  // What was found stays bound; what was not named is left alone.
  EXPECT_NE(api.PmApi_GetPower, nullptr);
  EXPECT_NE(api.hid_open, nullptr);
  EXPECT_EQ(api.MySleep, nullptr);
  EXPECT_EQ(api.PmApi_GetPower3, nullptr);
}

PmBool FakeGetPower(int cuSeq, int port, int freqMHz, double* dBm) {
  *dBm = cuSeq + port * 10 + freqMHz / 1000.0;
  return true;
}

using FarProc = long long (*)();  // what GetProcAddress gives

TEST(PmapiLoader, BoundPointerCallsWhatTheLookupFound) {
  const auto asObject = [](const char*) { return reinterpret_cast<void*>(&FakeGetPower); };
  const auto asFunction = [](const char*) {
    return reinterpret_cast<FarProc>(reinterpret_cast<void (*)()>(&FakeGetPower));
  };
  Api fromObject, fromFunction;
  ASSERT_EQ(pmapi::Resolve(fromObject, asObject, &Api::PmApi_GetPower), nullptr);
  ASSERT_EQ(pmapi::Resolve(fromFunction, asFunction, &Api::PmApi_GetPower), nullptr);
  for (const Api& api : {fromObject, fromFunction}) {
    double dBm = 0;
    EXPECT_TRUE(api.PmApi_GetPower(0, 3, 2442, &dBm));
    EXPECT_DOUBLE_EQ(dBm, 32.442);
  }
}

// find_package(Pmcore) and pkg-config give the project's version; the header's must be the same.
TEST(PmapiVersion, IsThePackageVersion) {
  const std::string parts = std::to_string(PMCORE_VERSION_MAJOR) + "." + std::to_string(PMCORE_VERSION_MINOR) + "." +
                            std::to_string(PMCORE_VERSION_PATCH) + "." + std::to_string(PMCORE_VERSION_TWEAK);
  EXPECT_EQ(parts, PMCORE_VERSION_STRING);
  EXPECT_STREQ(PMCORE_VERSION_STRING, PMCORE_PACKAGE_VERSION);
}

}  // namespace
