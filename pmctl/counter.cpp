// pmctl counter: the counter of the unit's record, read or set.
#include <cstdlib>
#include <memory>

#include "access_code.h"
#include "command.h"
#include "exit_codes.h"

namespace pmctl {

namespace {

constexpr int kMaxCounter = 65535;

struct CounterOptions {
  unsigned value = 0;
  CLI::Option* set = nullptr;  // given: the counter is set to value
};

// The code offered, from pmctl's own variable. The library reads the code it requires from its
// settings (Pmcore.ini, PMCORE_COUNTER_ACCESS_CODE); taking the offered one from there too would
// make every code match. An empty variable counts as none given.
bool OfferedCode(std::string* code, std::string* error) {
  const char* fromEnvironment = std::getenv("PMCTL_ACCESS_CODE");
  if (fromEnvironment == nullptr || *fromEnvironment == '\0') return PromptAccessCode(code, error);
  *code = fromEnvironment;
  return true;
}

int SetCounter(const Library& library, unsigned value) {
  std::string code;
  std::string error;
  if (!OfferedCode(&code, &error)) return Fail(kUsage, error);
  // A refused code leaves the library's last-error text as it was; a write-back that fails sets
  // it to the reason. The call empties it first, so no reason can pass for a text left over.
  const pmclient::Outcome written = library.Call([&] { return library.api().PmApi_WTS(0, code.c_str(), value); });
  Forget(&code);
  if (!written.ok) {
    if (written.condition == pmclient::Condition::kNoText)
      return Fail(kUnitFailed, "counter not set: the access code was refused");
    // The unit took the write but gave no record back: what it holds now is not known.
    if (written.condition == pmclient::Condition::kRecordUnreadable)
      return Fail(kUnitFailed, "counter not confirmed", written);
    return Fail(kUnitFailed, "counter not written", written);
  }
  // Written: the library has read the record back and found the unit holding the line with
  // this counter. Reading it once more would check nothing new, and a read that failed then
  // would report a write that worked as failed.
  return EmitOrFail(std::to_string(value) + "\n");
}

// The counter as the unit's record holds it. A unit that gives no record fails the read; the
// counter the library reports then is its own copy, so it is not shown.
int ReadCounter(const Library& library) {
  int counter = 0;
  const pmclient::Outcome read = library.Call([&] { return library.api().PmApi_RTS(0, &counter); });
  if (!read.ok) return Fail(kUnitFailed, "record not read", read);
  return EmitOrFail(std::to_string(counter) + "\n");
}

int Counter(const Library& library, const CounterOptions& o) {
  return o.set->count() > 0 ? SetCounter(library, o.value) : ReadCounter(library);
}

}  // namespace

Command AddCounterCommand(CLI::App& app, const GlobalOptions& /*global*/) {
  auto options = std::make_shared<CounterOptions>();
  CLI::App* counter = app.add_subcommand("counter", "Read the counter of the unit's record, or set it");
  options->set =
      counter->add_option("--set", options->value, "new value, 0 to 65535")->check(CLI::Range(0, kMaxCounter));
  counter->footer(
      "Setting it takes the counter access code: PMCTL_ACCESS_CODE, else asked for on the\n"
      "terminal without echo. The code the unit requires is the library's setting (Pmcore.ini,\n"
      "PMCORE_COUNTER_ACCESS_CODE).");
  return MakeCommand(counter, Needs::kUnit, options, Counter);
}

}  // namespace pmctl
