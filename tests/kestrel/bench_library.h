// A scripted library for the bench model's and the bench view's tests, bound in place of the
// loaded one, and the fixture that binds it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bench_model.h"
#include "binding.h"
#include "fake_dialog.h"

namespace kestrel_test {

// A library for the bench: a level per port, a last-error text, a log of the calls, and hooks
// that run inside a call (as a click handled in its waits would).
struct BenchLibrary {
  std::map<int, double> levels;
  std::set<int> silent;  // ports whose readings fail without a text (a switch not acknowledged)
  int port = 1;
  std::string lastError;
  std::vector<std::string> calls;
  std::function<void()> insideCall;                // runs once, inside the next reading or switch
  size_t callCount = 0;                            // readings and switches
  std::map<size_t, std::function<void()>> atCall;  // inside the reading or switch of that number, from 1
  int sleeps = 0;
  std::function<void()> duringSleep;  // runs inside every MySleep
  std::vector<bool> traceResults;     // each trace's outcome in turn ("No Power." for a failure); then all work
  std::vector<std::string> serials = {"SIM000000001"};  // the units listed
  size_t listed = 0;
  // Path loss: the table set (0 none, 1 in use, 2 refused), its file, the losses it gives by port
  // (any frequency), and the files the library refuses, with the text it refuses them with.
  int tableState = 0;
  std::string tableFile;
  std::map<int, double> losses;
  std::map<std::string, std::string> refusals;
  int depth = 0;  // inside a reading or switch (its hooks run)

  static inline BenchLibrary* current = nullptr;

  static void Inside() {
    ++current->depth;
    InsideHooks();
    --current->depth;
  }
  static void InsideHooks() {
    if (current->insideCall) {
      auto once = std::move(current->insideCall);
      current->insideCall = nullptr;
      once();
    }
    const auto at = current->atCall.find(++current->callCount);
    if (at != current->atCall.end()) at->second();
  }
  static PmBool PMAPI_CALL GetPower(int, int port, int freqMHz, double* dbm) {
    current->calls.push_back("get " + std::to_string(port) + " " + std::to_string(freqMHz));
    Inside();
    if (port != PORT_UNCHANGED) current->port = port;
    if (current->silent.count(current->port) > 0) return false;
    const auto level = current->levels.find(current->port);
    if (level == current->levels.end()) {
      current->lastError = "No Power.";
      return false;
    }
    *dbm = level->second;
    return true;
  }
  static PmBool PMAPI_CALL SetPort(int, int port, int) {
    current->calls.push_back("set " + std::to_string(port));
    Inside();
    current->port = port;
    return true;
  }
  static PmBool PMAPI_CALL GetPower3(int, int port, int, double* samples) {
    current->calls.push_back("trace " + std::to_string(port));
    std::vector<bool>& results = current->traceResults;
    if (!results.empty()) {
      const bool ok = results.front();
      results.erase(results.begin());
      if (!ok) {
        current->lastError = "No Power.";
        return false;
      }
    }
    for (int k = 0; k < 60; ++k) samples[k] = -30 + (k == 10 ? 10 : 0);
    return true;
  }
  static void PMAPI_CALL Sleep(unsigned int) {
    ++current->sleeps;
    if (current->duringSleep) current->duringSleep();
  }
  static const char* PMAPI_CALL LastError() { return current->lastError.c_str(); }
  static void PMAPI_CALL ClearLastError() { current->lastError.clear(); }
  static void PMAPI_CALL GetList(int* count) {
    current->calls.push_back("list");
    current->listed = 0;
    *count = static_cast<int>(current->serials.size());
  }
  static PmBool PMAPI_CALL GetDevice(char** out) {
    if (current->listed >= current->serials.size()) return false;
    std::strncpy(*out, current->serials[current->listed++].c_str(), 13);
    return true;
  }

  static PmBool PMAPI_CALL SetPathLoss(const char* file) {
    const std::string name = file != nullptr ? file : "";
    // The exchange is not re-entrant: a table set inside a reading would be a fault.
    current->calls.push_back((current->depth > 0 ? "inside a reading: table " : "table ") + name);
    current->tableFile = name;
    const auto refusal = current->refusals.find(name);
    current->tableState = name.empty() ? 0 : refusal == current->refusals.end() ? 1 : 2;
    if (current->tableState == 2) current->lastError = refusal->second;
    return current->tableState != 2;
  }
  static void PMAPI_CALL ClearPathLoss() { SetPathLoss(nullptr); }
  static PmBool PMAPI_CALL GetPathLoss(int, int port, int, double* lossDb) {
    if (current->tableState == 0) {
      *lossDb = 0;
      return true;
    }
    if (current->tableState == 2) {
      current->lastError = current->refusals[current->tableFile];
      return false;
    }
    const auto loss = current->losses.find(port);
    if (loss == current->losses.end()) {
      current->lastError = "no path loss for port " + std::to_string(port) + " in " + current->tableFile;
      return false;
    }
    *lossDb = loss->second;
    return true;
  }
  static int PMAPI_CALL GetPathLossFile(char* out, int size) {
    if (out != nullptr && size > 0) std::snprintf(out, size, "%s", current->tableFile.c_str());
    return current->tableState;
  }

  void Bind(bool withSetPort = true) {
    current = this;
    g_benchApi = pmapi::Api{};
    g_benchApi.PmApi_GetPower = g_getPower = &GetPower;
    g_benchApi.MySleep = g_mySleep = &Sleep;
    g_benchApi.PmApi_GetPower3 = &GetPower3;
    g_benchApi.PmApi_GetLastError = &LastError;
    g_benchApi.PmApi_ClearLastError = &ClearLastError;
    if (withSetPort) g_benchApi.PmApi_SetPort = &SetPort;
  }
  void BindPathLoss() {
    g_benchApi.PmApi_SetPathLoss = &SetPathLoss;
    g_benchApi.PmApi_ClearPathLoss = &ClearPathLoss;
    g_benchApi.PmApi_GetPathLoss = &GetPathLoss;
    g_benchApi.PmApi_GetPathLossFile = &GetPathLossFile;
  }
  void BindList() {
    g_benchApi.PmApi_Get_List = &GetList;
    g_benchApi.PmApi_Get_Device = &GetDevice;
  }
};

// A pass of the capture on port 1 at 2442 MHz: its level, or a failure.
inline kestrel::CaptureReading Pass(double shown, bool measured = true) {
  return {measured, measured ? shown : -99.0, 1, 2442, 0};
}

class Bench : public ::testing::Test {
 protected:
  void SetUp() override { library.Bind(); }
  void TearDown() override {
    g_benchApi = pmapi::Api{};
    kestrel_test::ResetProgramState();
  }

  BenchLibrary library;
  kestrel::BenchModel model;
};

}  // namespace kestrel_test
