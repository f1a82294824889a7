// The operating-system services the library stands on: the one pumping sleep.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>

#include "platform/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(PumpingSleep, WaitsAtLeastTheTimeAndAlwaysOneStep) {
  for (unsigned ms : {0u, 1u, 100u}) {
    const auto start = Clock::now();
    pmcore::platform::PumpingSleep(ms);
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    EXPECT_GE(elapsed, ms == 0 ? 1000 : static_cast<long>(ms) * 1000 - 1000) << ms;
    EXPECT_LT(elapsed, 1000000 + static_cast<long>(ms) * 1000) << ms;  // loose: a busy machine
  }
}

// GLib is in this process, so the pumping sleep (MySleep's, and the polling's) runs its main context: in each 1 ms step
// all that is ready, one iteration after another (the toolkit hands a click over as several events, one per iteration),
// but not for ever beside a source that is always ready.
TEST(PumpingSleep, DispatchesAllThatIsPendingInAStepAndStillReturns) {
  // Each dispatch makes the next source ready, as the events of one click come in turn.
  struct Chain {
    int dispatched = 0;
    static gboolean Next(gpointer data) {
      auto* chain = static_cast<Chain*>(data);
      if (++chain->dispatched < 5) g_idle_add(Next, chain);
      return G_SOURCE_REMOVE;
    }
  } chain;
  g_idle_add(Chain::Next, &chain);
  pmcore::platform::PumpingSleep(0);
  EXPECT_EQ(chain.dispatched, 5);

  int dispatched = 0;
  const guint source = g_idle_add(
      [](gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return G_SOURCE_CONTINUE;
      },
      &dispatched);
  pmcore::platform::PumpingSleep(0);  // one step
  EXPECT_GT(dispatched, 1);
  g_source_remove(source);
}

}  // namespace
