// The library's clock: the platform's tick counter and sleep, or a virtual clock for tests.
#include <atomic>

#include "platform.h"

namespace pmcore::platform {

namespace {
std::atomic<bool> virtualClock{false};
std::atomic<uint32_t> virtualTicks{0};
}  // namespace

void UseVirtualClock(bool on) { virtualClock = on; }

uint32_t TickCount() { return virtualClock ? virtualTicks.load() : SystemTickCount(); }

void SleepMs(uint32_t ms) {
  if (virtualClock) {
    virtualTicks += ms;
    return;
  }
  SystemSleepMs(ms);
}

}  // namespace pmcore::platform
