/*
 * Builds the CLI11 validator for --freq: it accepts a frequency inside the text-reading windows or
 * the trace window, and refuses any other with a message that names them.
 */
#include "frequency_check.h"

#include <cstdlib>
#include <string>

#include "envelope.h"

namespace pmctl {

CLI::Validator FrequencyCheck(bool textReading) {
  const auto refusal = [textReading](const std::string& text) -> std::string {
    // A value that is no number gives 0 from atoi, which lies outside every window and so is
    // refused.
    const int freq = std::atoi(text.c_str());
    if (textReading ? pmclient::InPowerWindow(freq) : pmclient::InTraceWindow(freq)) return "";
    return "the unit measures " + std::string(textReading ? "power" : "traces") + " at " +
           (textReading ? pmclient::PowerWindowsText() : pmclient::TraceWindowText()) + ", not " + text + " MHz";
  };
  return CLI::Validator(refusal, "MHz");
}

}  // namespace pmctl
