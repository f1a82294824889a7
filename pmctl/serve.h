// pmctl serve: the unit on the network, as lab instruments are served. SCPI on a raw TCP socket
// (a line per message) for VISA clients, and Prometheus metrics over HTTP when asked for.
//
// Threads: the main thread runs the sockets (one Asio io_context), the owner thread alone calls
// the library (unit_owner.h, instrument.h), and the HTTP server's threads only render the
// metrics the owner thread keeps (metrics.h).
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace pmctl {

class Library;

struct ServeOptions {
  std::string scpi = "127.0.0.1:5025";
  std::string metrics;  // empty: no HTTP server
  std::string poll;     // PORT@MHZ,...
  int pollIntervalMs = 1000;
  int idleTimeoutS = 300;
};

// Adds the serve command and its options to pmctl's command line.
CLI::App* AddServeCommand(CLI::App* app, ServeOptions* options);
// Serves until SIGINT or SIGTERM; the exit code (exit_codes.h).
int RunServe(const Library& library, const ServeOptions& options);

}  // namespace pmctl
