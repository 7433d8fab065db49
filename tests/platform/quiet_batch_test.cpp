// Batches of quiet calls: the room the machine gives one as it stands, and what
// it takes back at the batch's end (the count towards its next look at the host,
// the BIOS cursor the calls left).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/machine.h"
#include "tests/support/harness.h"

namespace {

using platform::Machine;

struct RoomCase {
  std::string name;
  std::function<void(harness::Options&)> set_up;
  std::function<void(Machine&)> before;  // what the program does first
  unsigned min_room, max_room;
};

TEST(QuietBatch, RoomAsTheMachineStands) {
  const unsigned most = Machine::kHousekeepingCalls - 1;
  const RoomCase cases[] = {
      {"keys to look at: until housekeeping", [](harness::Options& o) { o.keys = "k@40"; },
       [](Machine&) {}, 1, most},
      {"nothing to look at: no limit", [](harness::Options& o) { o.key_source = false; },
       [](Machine&) {}, Machine::kManyQuietCalls, Machine::kManyQuietCalls},
      {"the reference machine", [](harness::Options& o) { o.config.shortcuts = false; },
       [](Machine&) {}, 0, 0},
      {"inside a run of polls", [](harness::Options& o) { o.keys = "k@40"; },
       [](Machine& m) { m.bios().peek_key(); }, 0, 0},
      {"after work that ends the run", [](harness::Options& o) { o.keys = "k@40"; },
       [](Machine& m) {
         m.bios().peek_key();
         m.bios().set_cursor(0, 1, 1);
       },
       1, most},
      {"a key due", [](harness::Options& o) { o.keys = "k@1"; },
       [](Machine& m) { m.compute(2 * platform::kTickCycles); }, 0, 0},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    harness::Options o;
    c.set_up(o);
    harness::Harness h(o);
    Machine& m = h.machine();
    c.before(m);
    const platform::QuietBatch b = m.begin_quiet();
    EXPECT_GE(b.left(), c.min_room);
    EXPECT_LE(b.left(), c.max_room);
  }
}

TEST(QuietBatch, PollsAndCallsCountTowardsTheNextLookAtTheHost) {
  harness::Options o;
  o.keys = "k@40";
  harness::Harness h(o);
  Machine& m = h.machine();
  platform::QuietBatch b = m.begin_quiet();
  const unsigned room = b.left();
  ASSERT_GE(room, 4u);
  b.poll(2);
  b.unpoll();  // taken back: not counted
  b.call(2);
  EXPECT_EQ(b.left(), room - 3);
  EXPECT_EQ(b.polls(), 1u);
  EXPECT_EQ(b.calls(), 2u);
  m.end_quiet(b);
  EXPECT_EQ(m.begin_quiet().left(), room - 3);

  // A batch that uses all its room leaves none: the next call takes its full path.
  platform::QuietBatch all = m.begin_quiet();
  all.call(all.left());
  m.end_quiet(all);
  EXPECT_EQ(m.begin_quiet().left(), 0u);
  m.bios().set_cursor(0, 0, 0);  // the full path: housekeeping
  EXPECT_GT(m.begin_quiet().left(), 0u);
}

TEST(QuietBatch, TheCursorTheCallsLeftIsStoredAtTheEnd) {
  harness::Harness h;
  Machine& m = h.machine();
  m.bios().set_cursor(1, 2, 3);
  platform::QuietBatch b = m.begin_quiet();
  b.call();
  b.cursor_left(1, 10, 70);
  EXPECT_EQ(m.cursor(1).row, 2);  // not before the end
  m.end_quiet(b);
  EXPECT_EQ(m.cursor(1).row, 10);
  EXPECT_EQ(m.cursor(1).col, 70);
  EXPECT_EQ(m.cursor(0).row, 0);  // another page's is left alone
  EXPECT_EQ(m.cursor(0).col, 0);

  // A batch that moved no cursor leaves it.
  platform::QuietBatch none = m.begin_quiet();
  none.call();
  m.end_quiet(none);
  EXPECT_EQ(m.cursor(1).row, 10);
}

// Timer interrupts that only count may be taken many at once by the fast
// machine; the reference machine delivers each one, to the same tick count.
TEST(ReferenceMachine, DeliversEveryTimerInterrupt) {
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast machine" : "reference machine");
    harness::Options o;
    o.key_source = false;
    o.config.shortcuts = fast;
    harness::Harness h(o);
    Machine& m = h.machine();
    unsigned handled = 0;
    m.hook_timer(
        [&] {
          ++handled;
          m.bios_timer_tick();
        },
        [] { return true; });
    m.compute(100 * platform::kTickCycles);
    EXPECT_EQ(m.peek16(platform::bda::addr(platform::bda::ticks)), 100);
    if (fast)
      EXPECT_LT(handled, 100u);
    else
      EXPECT_EQ(handled, 100u);
  }
}

}  // namespace
