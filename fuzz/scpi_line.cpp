// pmctl serve's SCPI parser on any line a client can send: it must not crash, every command it
// gives is either refused with a known code or carries values inside the settable ranges, and
// the case of the letters changes nothing (headers, suffixes and exponents are case-insensitive).
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "envelope.h"
#include "scpi.h"

namespace {

using pmctl::scpi::Command;

bool Checked(const Command& command) {
  namespace scpi = pmctl::scpi;
  if (command.error != scpi::kNoError) return std::strcmp(scpi::ErrorText(command.error), "Error") != 0;
  for (int port : command.ports) {
    if (!pmclient::IsPort(port)) return false;
  }
  if (command.query && !command.askedBound) return true;
  switch (command.header) {
    case scpi::Header::kFrequency:
      return pmclient::InPowerWindow(command.frequencyMHz) || pmclient::InTraceWindow(command.frequencyMHz);
    case scpi::Header::kRouteClose:
      return pmclient::IsPort(command.port);
    case scpi::Header::kOffset:
      return command.offsetDb >= scpi::kMinOffsetDb && command.offsetDb <= scpi::kMaxOffsetDb;
    case scpi::Header::kLimitUpper:
    case scpi::Header::kLimitLower:
      return command.limitDbm >= scpi::kMinLimitDbm && command.limitDbm <= scpi::kMaxLimitDbm;
    case scpi::Header::kEventStatusEnable:
    case scpi::Header::kServiceRequestEnable:
      return command.mask >= 0 && command.mask <= scpi::kMaxEventMask;
    case scpi::Header::kOperationEnable:
    case scpi::Header::kQuestionableEnable:
      return command.mask >= 0 && command.mask <= scpi::kMaxStatusMask;
    default:
      return true;
  }
}

bool Same(const Command& a, const Command& b) {
  return a.header == b.header && a.query == b.query && a.error == b.error && a.frequencyMHz == b.frequencyMHz &&
         a.port == b.port && a.offsetDb == b.offsetDb && a.limitDbm == b.limitDbm && a.mask == b.mask && a.on == b.on &&
         a.ports == b.ports && a.askedBound == b.askedBound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::string upper = line;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::vector<Command> commands = pmctl::scpi::ParseLine(line);
  const std::vector<Command> upperCommands = pmctl::scpi::ParseLine(upper);
  if (commands.size() != upperCommands.size()) __builtin_trap();
  for (size_t k = 0; k < commands.size(); ++k) {
    if (!Checked(commands[k]) || !Same(commands[k], upperCommands[k])) __builtin_trap();
  }
  return 0;
}
