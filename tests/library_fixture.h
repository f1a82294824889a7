// Resets the library's state around each test and gives it a fresh library log to read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "diagnostics.h"
#include "fake_hidapi.h"
#include "state.h"

// What a file holds, from its start; later writes go to its end again.
inline std::string ReadAll(FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  std::fseek(file, 0, SEEK_END);
  return text;
}

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pmcore::lib.Reset();
    pmcore::diagnostics.libLog = std::tmpfile();
    ASSERT_NE(pmcore::diagnostics.libLog, nullptr);
  }

  void TearDown() override {
    pmcore::lib.Reset();  // while this test's hidapi stand-in is still in place
    if (pmcore::diagnostics.libLog != nullptr) std::fclose(pmcore::diagnostics.libLog);
    pmcore::diagnostics.libLog = nullptr;
  }

  // Everything written to the library log so far, repeats that are still being counted included.
  std::string LibraryLog() {
    pmcore::diagnostics.libLogRepeats.Finish(pmcore::diagnostics.libLog);
    return ReadAll(pmcore::diagnostics.libLog);
  }

  // Forgets what the library log holds.
  void ClearLibraryLog() {
    std::fclose(pmcore::diagnostics.libLog);
    pmcore::diagnostics.libLogRepeats.Reset();
    pmcore::diagnostics.libLog = std::tmpfile();
  }

  fake::Hid hid;
};
