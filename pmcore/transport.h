// Report transport and the unit's command set: the layouts of the "set", "read flash" and
// "write flash:" reports. The commands themselves are ControlUnit members (units.h).
#pragma once

#include <cstddef>

namespace pmcore {

constexpr size_t kReportSize = 65;       // report number 0x00 and the 64 bytes the unit receives
constexpr size_t kCommandTextSize = 64;  // "write flash:" and the line, with its terminator
constexpr size_t kMaxRecordLine = 51;    // the longest line "write flash:" carries
constexpr int kMaxQueuedAnswers = 64;     // stale answers taken at most when a command is out of step

}  // namespace pmcore
