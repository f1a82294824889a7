// --freq's check for pmctl's commands, over the unit's envelope as the client layer states it.
#pragma once

#include <CLI/CLI.hpp>

namespace pmctl {

// The check made before the library is called: the windows of a text reading (power, scan) or of
// a trace (trace, stats), with the windows named when a frequency is outside them.
CLI::Validator FrequencyCheck(bool textReading);

}  // namespace pmctl
