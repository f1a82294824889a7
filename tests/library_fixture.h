// Resets the library's state around each test and gives it a fresh library log to read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fake_hidapi.h"
#include "frame.h"

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace pmcore;
    CloseDevices();
    init_flag = false;
    units_open_flag = false;
    unitLost = lostInCall = false;
    boardNum = cuNum = list_counter = portCount = 0;
    std::memset(listSN, 0, sizeof listSN);
    std::memset(openSN, 0, sizeof openSN);
    std::memset(infoTable, 0, sizeof infoTable);
    std::memset(lastErrorText, 0, sizeof lastErrorText);
    libLogRepeats.Reset();
    for (ControlUnit& unit : cuTable) unit.unitLogRepeats.Reset();
    libLog = std::tmpfile();
    ASSERT_NE(libLog, nullptr);
  }

  void TearDown() override {
    CloseDevices();  // while this test's hidapi stand-in is still in place
    if (pmcore::libLog != nullptr) std::fclose(pmcore::libLog);
    pmcore::libLog = nullptr;
  }

  static void CloseDevices() {
    for (pmcore::ControlUnit& unit : pmcore::cuTable) {
      if (unit.hidDevice != nullptr) hid_close(unit.hidDevice);
      unit.hidDevice = nullptr;
      unit.open_flag = false;
      unit.chosenPort = 0;
    }
  }

  // Everything written to the library log so far, repeats that are still being counted included.
  std::string LibraryLog() {
    std::string text;
    pmcore::libLogRepeats.Finish(pmcore::libLog);
    std::rewind(pmcore::libLog);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pmcore::libLog)) > 0) text.append(buffer, n);
    std::fseek(pmcore::libLog, 0, SEEK_END);
    return text;
  }

  // Forgets what the library log holds.
  void ClearLibraryLog() {
    std::fclose(pmcore::libLog);
    pmcore::libLogRepeats.Reset();
    pmcore::libLog = std::tmpfile();
  }

  fake::Hid hid;
};
