// pmctl port: the unit switched to an RF port.
#include <memory>

#include "command.h"
#include "envelope.h"

namespace pmctl {

namespace {

struct PortOptions {
  int port = 0;
};

}  // namespace

// The options live in a shared PortOptions that MakeCommand keeps with the callback. The range
// starts at kResetPort, so 0, the reset position, is accepted alongside the RF ports.
Command AddPortCommand(CLI::App& app, const GlobalOptions& /*global*/) {
  auto options = std::make_shared<PortOptions>();
  CLI::App* port = app.add_subcommand("port", "Switch the unit to an RF port");
  port->add_option("port", options->port, "RF port, 1 to 16; 0 the reset position")
      ->required()
      ->check(CLI::Range(pmclient::kResetPort, pmclient::kLastPort));
  return MakeCommand(port, Needs::kUnit, options,
                     [](const Library& library, const PortOptions& o) { return SwitchPort(library, o.port); });
}

}  // namespace pmctl
