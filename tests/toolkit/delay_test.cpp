// Tick delays on the fast clock: machine time moves only while a delay polls,
// so the time a delay took is exact.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "tests/support/harness.h"
#include "toolkit/toolkit.h"

namespace {

constexpr double kTick = double(platform::kTickCycles);

// Machine ticks that `delay` takes, started `start_ticks` after midnight.
template <typename Delay>
double TicksTaken(uint32_t start_ticks, Delay delay) {
  harness::Options o;
  o.config.start_ticks = start_ticks;
  harness::Harness h(o);
  double taken = -1;
  h.run([&] {
    toolkit::Toolkit kit(h.machine());
    const platform::Cycles before = h.machine().now();
    delay(kit);
    taken = double(h.machine().now() - before) / kTick;
  });
  return taken;
}

TEST(DelayTicks, CountsChangesOfTheTickCount) {
  for (uint16_t n : {0, 1, 2, 18, 1000, 65535}) {
    SCOPED_TRACE(n);
    double taken = TicksTaken(0, [n](toolkit::Toolkit& kit) {
      uint16_t arg = n;
      kit.DelayTicks(arg);
      EXPECT_EQ(arg, n);
    });
    // From the start of a tick the n-th change comes n ticks later.
    EXPECT_NEAR(taken, n, 0.001);
  }
}

TEST(DelayTicks, RunsOnThroughMidnight) {
  // The count goes back to 0 two ticks in; that is a change like any other.
  double taken = TicksTaken(platform::kTicksPerDay - 2, [](toolkit::Toolkit& kit) {
    uint16_t n = 5;
    kit.DelayTicks(n);
  });
  EXPECT_NEAR(taken, 5, 0.001);
}

TEST(DelaySeconds, WaitsEighteenTicksASecondCountedIn32Bits) {
  for (uint16_t n : {0, 1, 3, 4000}) {
    SCOPED_TRACE(n);
    double taken = TicksTaken(0, [n](toolkit::Toolkit& kit) {
      uint16_t arg = n;
      kit.DelaySeconds(arg);
    });
    // 4000 s are 72000 ticks, more than a 16-bit count holds.
    EXPECT_NEAR(taken, 18.0 * n, 0.001);
  }
}

}  // namespace
