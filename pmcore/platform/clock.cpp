// The library's clock: the platform's tick counter and sleep, or a virtual clock for tests; the
// pumping sleep over them.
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

void PumpingSleep(uint32_t ms) {
  const uint32_t start = TickCount();
  do {
    PumpOneMessage();
    SleepMs(1);
  } while (static_cast<uint32_t>(TickCount() - start) < ms);
}

}  // namespace pmcore::platform
