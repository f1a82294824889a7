// pmctl scan: the unit's RF ports one after another, N readings each after a settling time,
// one row per port (mean, minimum, maximum, σ, count, failures).
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "library.h"

namespace pmctl {

struct ScanOptions {
  std::string ports;  // "1-16", "1,3,5-8"; empty: 1 to the unit's port count
  int freqMHz = 0;
  int count = 5;
  int settleMs = 100;
  int referencePort = 0;
  std::string csv;
  bool json = false;
};

// Adds the scan command to the command line; its options land in *options.
CLI::App* AddScanCommand(CLI::App& app, ScanOptions* options);
// Runs the scan; returns pmctl's exit code.
int Scan(const Library& library, const ScanOptions& options);

}  // namespace pmctl
