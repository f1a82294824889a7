// Stands in front of the C library's nanosleep and adds up the time spent in it, so that a
// measurement can tell the library's waits in MySleep from the rest of a call.
#include "sleep_time.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>

namespace {

using NanosleepFn = int (*)(const timespec*, timespec*);

std::atomic<long long> nanosecondsAsleep{0};

long long Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

extern "C" int nanosleep(const timespec* request, timespec* remaining) {
  static const NanosleepFn real = reinterpret_cast<NanosleepFn>(dlsym(RTLD_NEXT, "nanosleep"));
  const long long start = Now();
  const int result = real(request, remaining);
  nanosecondsAsleep.fetch_add(Now() - start, std::memory_order_relaxed);
  return result;
}

namespace bench {

double SecondsAsleep() { return static_cast<double>(nanosecondsAsleep.load(std::memory_order_relaxed)) * 1e-9; }

}  // namespace bench
