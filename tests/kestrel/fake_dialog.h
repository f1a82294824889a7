// The main dialog's behaviour over recorded controls instead of a toolkit, and a fake library
// binding whose readings and waits a test scripts.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding.h"
#include "main_dialog.h"
#include "templates.h"

namespace kestrel_test {

class FakeDialog : public kestrel::MainDialog {
 public:
  struct Message {
    std::string text;
    std::string caption;
  };
  struct Rejection {
    int id;
    std::string message;
  };

  // The boxes as a fresh dialog has them after its first exchange; both buttons enabled.
  FakeDialog() {
    UpdateData(false);
    writes.clear();
  }

  std::string ControlText(int id) const override {
    auto found = texts.find(id);
    return found != texts.end() ? found->second : std::string();
  }
  void SetControlText(int id, const std::string& text) override {
    texts[id] = text;
    writes.push_back(id);
  }
  void RejectEntry(int id, const std::string& message) override { rejections.push_back({id, message}); }
  void DebugOutput(const std::string& line) override { debug.push_back(line); }
  void EnableControl(int id, bool enable) override {
    enabled[id] = enable;
    ++enableCalls;
  }
  void ShowMessage(const std::string& text, const std::string& caption) override {
    messages.push_back({text, caption});
  }
  void EndModalRun(int result) override { endResults.push_back(result); }

  std::map<int, std::string> texts;
  std::vector<int> writes;  // ids of the boxes rewritten, in order
  std::map<int, bool> enabled{{kestrel::kIdStart, true}, {kestrel::kIdStop, true}};
  int enableCalls = 0;
  std::vector<Rejection> rejections;
  std::vector<std::string> debug;
  std::vector<Message> messages;
  std::vector<int> endResults;
};

// The library as the capture loop meets it. Each reading takes the next scripted value (none:
// a failed reading); the hooks run inside the wait and inside the reading of a given pass, as
// a click handled there would.
struct FakeLibrary {
  struct Call {
    int cuSeq, port, freqMHz;
    double incoming;  // what the reading variable held when the call began
  };

  std::vector<std::optional<double>> readings;
  std::map<int, std::function<void()>> duringWait;     // by pass, from 1
  std::map<int, std::function<void()>> duringReading;  // by pass, from 1
  std::vector<Call> calls;
  int waits = 0;
  bool runaway = false;

  static FakeLibrary* current;

  static void PMAPI_CALL Wait(unsigned int ms) {
    FakeLibrary& self = *current;
    if (ms != 1) self.runaway = true;
    ++self.waits;
    auto hook = self.duringWait.find(self.waits);
    if (hook != self.duringWait.end()) hook->second();
  }
  static PmBool PMAPI_CALL Read(int cuSeq, int port, int freqMHz, double* dBm) {
    FakeLibrary& self = *current;
    self.calls.push_back({cuSeq, port, freqMHz, *dBm});
    const size_t pass = self.calls.size();
    auto hook = self.duringReading.find(static_cast<int>(pass));
    if (hook != self.duringReading.end()) hook->second();
    // A loop that does not stop is a failure, not a hang.
    if (pass > 1000) {
      self.runaway = true;
      g_stopCapture = true;
    }
    const std::optional<double> value = pass <= self.readings.size() ? self.readings[pass - 1] : std::nullopt;
    if (!value) return false;
    *dBm = *value;
    return true;
  }

  // Binds this fake as the library.
  void Bind() {
    current = this;
    g_libraryModule = nullptr;
    g_getPower = &Read;
    g_mySleep = &Wait;
  }
};

inline FakeLibrary* FakeLibrary::current = nullptr;

// Program-wide state as the program starts.
inline void ResetProgramState() {
  g_libraryModule = nullptr;
  g_getPower = nullptr;
  g_mySleep = nullptr;
  g_stopCapture = true;
}

}  // namespace kestrel_test
