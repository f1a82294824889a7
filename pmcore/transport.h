// Report exchange with the unit: what the unit class adds to the bytes of protocol.h (the
// commands are ControlUnit members, units.h).
#pragma once

#include "protocol.h"

namespace pmcore {

constexpr int kMaxQueuedAnswers = 64;  // stale answers taken at most when a command is out of step

}  // namespace pmcore
