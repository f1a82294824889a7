// An initialised unit whose "get" answers the test scripts, and the trace answers it sends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "unit_fixture.h"

// An initialised unit whose "get" answers the test scripts.
class PowerTest : public OpenUnitTest {
 protected:
  void SetUp() override {
    OpenUnitTest::SetUp();
    hid.devices.front().answerGet = [this](const std::string& command) -> std::optional<std::string> {
      gets.push_back(command);
      if (script.empty()) return fallback;
      std::string next = script.front();
      script.erase(script.begin());
      return next;
    };
    ASSERT_EQ(PmApi_Init(nullptr, 0), 1);  // record offsets: 2.4 GHz 0.5, 5 GHz -0.3
    unit().clearCommands();
    ClearLibraryLog();
  }

  // Gets answered in turn; once used up, every further get is answered with fallback.
  std::vector<std::string> script;
  std::optional<std::string> fallback = std::nullopt;
  std::vector<std::string> gets;
  pmcore::ControlUnit& unit0 = pmcore::lib.cuTable[0];
};

inline std::string Trace(const std::string& samples, bool closed = true) {
  std::string answer = "[xx" + samples;
  answer.resize(63, '0');
  answer += closed ? ']' : '0';
  return answer;
}
