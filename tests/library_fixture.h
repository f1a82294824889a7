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
    pmcore::lib.Reset();
    pmcore::lib.libLog = std::tmpfile();
    ASSERT_NE(pmcore::lib.libLog, nullptr);
  }

  void TearDown() override {
    pmcore::lib.Reset();  // while this test's hidapi stand-in is still in place
    if (pmcore::lib.libLog != nullptr) std::fclose(pmcore::lib.libLog);
    pmcore::lib.libLog = nullptr;
  }

  // Everything written to the library log so far, repeats that are still being counted included.
  std::string LibraryLog() {
    std::string text;
    pmcore::lib.libLogRepeats.Finish(pmcore::lib.libLog);
    std::rewind(pmcore::lib.libLog);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pmcore::lib.libLog)) > 0) text.append(buffer, n);
    std::fseek(pmcore::lib.libLog, 0, SEEK_END);
    return text;
  }

  // Forgets what the library log holds.
  void ClearLibraryLog() {
    std::fclose(pmcore::lib.libLog);
    pmcore::lib.libLogRepeats.Reset();
    pmcore::lib.libLog = std::tmpfile();
  }

  fake::Hid hid;
};
