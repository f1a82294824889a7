// The resident set size of this process, for the measurements that watch memory grow: pmbench's
// and pmprobe's soak (pmprobe includes this header from here, built with or without the tests).
#pragma once

#include <unistd.h>

#include <cstdio>

namespace bench {

// Resident set size of this process in KiB; 0 where /proc cannot tell.
inline long ResidentKb() {
  constexpr long kBytesPerKb = 1024;
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / kBytesPerKb);
}

}  // namespace bench
