// The stand-in's time: the tick count and midnight, waits on the fast clock,
// the timer at a raised rate, scripted keys, port 3DAh, the speaker, and the
// real clock driven by a fake host clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/scan_codes.h"
#include "platform/scheduler.h"
#include "tests/support/harness.h"

namespace {

using platform::Cycles;
using platform::kTickCycles;

// Waits for `n` changes of the tick count, polling INT 1Ah as a delay loop does.
void WaitTickChanges(platform::Machine& m, int n) {
  for (int i = 0; i < n; ++i) {
    uint32_t t0 = m.bios().read_ticks().ticks;
    while (m.bios().read_ticks().ticks == t0) {
    }
  }
}

TEST(FastClock, TickWaitsMoveTimeByExactlyTheirTicks) {
  for (int n : {1, 3, 18, 91}) {
    SCOPED_TRACE(n);
    harness::Harness h;
    platform::Machine& m = h.machine();
    auto ticks = [&] { return m.peek16(platform::bda::addr(platform::bda::ticks)); };
    WaitTickChanges(m, n);
    EXPECT_EQ(m.now(), Cycles(n) * kTickCycles);
    EXPECT_EQ(ticks(), n);
    // Mid-tick the first change comes sooner: n ticks give or take the phase.
    m.out(0x43, 0x36);
    m.out(0x40, 0x00);
    m.out(0x40, 0x80);  // half a tick
    m.halt();
    m.out(0x43, 0x36);
    m.out(0x40, 0x00);
    m.out(0x40, 0x00);
    Cycles start = m.now();
    uint32_t t0 = ticks();
    WaitTickChanges(m, n);
    EXPECT_EQ(ticks() - t0, uint32_t(n));
    EXPECT_EQ(m.now() - start, Cycles(n) * kTickCycles);
  }
}

TEST(FastClock, ClockLoopThatAlsoPollsTheKeyboardWaitsItsTime) {
  // A gap: wait for 20 ticks or a key, with no key ever coming.
  harness::Harness h;
  platform::Machine& m = h.machine();
  bool done = false;
  h.run([&] {
    uint32_t t0 = m.bios().read_ticks().ticks;
    while (m.bios().read_ticks().ticks - t0 < 20) {
      if (m.bios().peek_key()) break;
    }
    done = true;
  });
  EXPECT_TRUE(done);
  EXPECT_EQ(m.now(), 20 * kTickCycles);
}

TEST(FastClock, TimeOfDayComesFromTheTickCount) {
  struct Case {
    uint32_t ticks;
    uint8_t hour, minute, second, hundredths;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},        {18, 0, 0, 0, 98},        {19, 0, 0, 1, 4},
      {65543, 0, 59, 59, 97}, {786520, 11, 59, 59, 92}, {1573039, 23, 59, 59, 79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    harness::Options o;
    o.config.start_ticks = c.ticks;
    harness::Harness h(o);
    platform::DosTime t = h.machine().dos().get_time();
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
    EXPECT_EQ(t.hundredths, c.hundredths);
  }
}

TEST(FastClock, TickCountRollsOverAtMidnightWithTheFlag) {
  harness::Options o;
  o.config.start_ticks = platform::kTicksPerDay - 2;
  harness::Harness h(o);
  platform::Machine& m = h.machine();
  auto flag = [&] { return m.peek8(platform::bda::addr(platform::bda::midnight)); };
  m.halt();
  EXPECT_EQ(flag(), 0);
  m.halt();
  EXPECT_EQ(flag(), 1);
  m.halt();
  platform::TickCount t = m.bios().read_ticks();
  EXPECT_EQ(t.ticks, 1u);
  EXPECT_TRUE(t.midnight);
  EXPECT_EQ(flag(), 0);  // reading cleared the flag
  EXPECT_FALSE(m.bios().read_ticks().midnight);
  EXPECT_EQ(m.dos().get_time().hour, 0);

  // A delay loop across midnight sees the flag once.
  harness::Harness h2(o);
  int seen = 0;
  uint32_t last = h2.machine().bios().read_ticks().ticks;
  for (int changes = 0; changes < 4;) {
    platform::TickCount now = h2.machine().bios().read_ticks();
    seen += now.midnight;
    if (now.ticks != last) ++changes;
    last = now.ticks;
  }
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(last, 2u);
}

TEST(FastClock, RaisedTimerRateWithChainingHandlerKeepsTheTickRate) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  int calls = 0;
  m.hook_timer([&] {
    if (++calls % 32 == 0) m.bios_timer_tick();
  });
  m.out(0x43, 0x36);
  m.out(0x40, 0x00);  // 65536 / 32 = 0800h
  m.out(0x40, 0x08);
  WaitTickChanges(m, 10);
  EXPECT_EQ(calls, 320);
  EXPECT_EQ(m.now(), 10 * kTickCycles);
  EXPECT_EQ(m.bios().read_ticks().ticks, 10u);
  // Unhooked, the BIOS counts every interrupt: at this rate 32 ticks a tick's time.
  m.hook_timer({});
  Cycles start = m.now();
  WaitTickChanges(m, 32);
  EXPECT_EQ(m.now() - start, kTickCycles);
}

TEST(FastClock, HaltWaitsForTheNextTimerInterrupt) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  m.halt();
  EXPECT_EQ(m.now(), kTickCycles);
  m.halt();
  EXPECT_EQ(m.now(), 2 * kTickCycles);
  EXPECT_EQ(m.bios().read_ticks().ticks, 2u);
}

// Waits for a key that no key can end: the program's input has ended.
TEST(Keyboard, WaitWithNoKeyLeftEndsTheInput) {
  struct Case {
    const char* what;
    std::function<void(platform::Machine&)> wait;
  };
  const Case cases[] = {
      {"INT 16h AH=00h", [](platform::Machine& m) { m.bios().read_key(); }},
      {"INT 16h AH=01h loop",
       [](platform::Machine& m) {
         while (!m.bios().peek_key()) {
         }
         m.bios().read_key();
       }},
      {"INT 21h AH=08h", [](platform::Machine& m) { m.dos().char_input_no_echo(); }},
      {"INT 21h AH=0Ch/08h", [](platform::Machine& m) { m.dos().flush_keyboard(0x08); }},
      {"INT 21h AH=06h loop",
       [](platform::Machine& m) {
         while (!m.dos().direct_input()) {
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::Options o;
    o.keys = "x@3";
    harness::Harness h(o);
    platform::Machine& m = h.machine();
    int waits = 0;
    int status = h.run([&] {
      c.wait(m);  // the scripted key
      ++waits;
      c.wait(m);  // nothing left
      ++waits;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(m.now(), 3 * kTickCycles);
  }
}

TEST(Keyboard, ScriptedKeysArriveAtTheirTick) {
  harness::Options o;
  o.keys = "a@5,right@7,b";
  harness::Harness h(o);
  platform::Machine& m = h.machine();
  EXPECT_FALSE(m.bios().peek_key());
  platform::KeyPress k = m.bios().read_key();
  EXPECT_EQ(k.ascii, 'a');
  EXPECT_EQ(m.now(), 5 * kTickCycles);
  EXPECT_EQ(m.bios().read_ticks().ticks, 5u);
  // An extended key: 00h and the scan code; through DOS in two calls.
  EXPECT_EQ(m.dos().char_input_no_echo(), 0x00);
  EXPECT_EQ(m.now(), 7 * kTickCycles);
  EXPECT_EQ(m.dos().char_input_no_echo(), platform::scan::right);
  while (!m.bios().peek_key()) {
  }
  EXPECT_EQ(m.now(), 8 * kTickCycles);
  EXPECT_EQ(m.bios().peek_key()->ascii, 'b');
}

TEST(Keyboard, BufferHoldsFifteenKeysAndFlushEmptiesIt) {
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += std::string(i ? "," : "") + char('a' + i) + "@1";
  harness::Options o;
  o.keys = keys;
  harness::Harness h(o);
  platform::Machine& m = h.machine();
  m.halt();  // tick 1: all twenty due
  std::string got;
  while (auto k = m.bios().peek_key()) got.push_back(char(m.bios().read_key().ascii));
  EXPECT_EQ(got, "abcdefghijklmno");

  harness::Options o2;
  o2.keys = "p@1,q@1,r@4";
  harness::Harness h2(o2);
  platform::Machine& m2 = h2.machine();
  m2.halt();
  EXPECT_EQ(m2.dos().flush_keyboard(0x08), 'r');
  EXPECT_EQ(m2.now(), 4 * kTickCycles);
}

TEST(Keyboard, CtrlCAtCharacterInputEndsTheProgram) {
  harness::Options o;
  o.keys = "ctrl-c";
  harness::Harness h(o);
  platform::Machine& m = h.machine();
  bool after = false;
  int status = h.run([&] {
    m.dos().char_input_no_echo();
    after = true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(after);
  EXPECT_EQ(h.row(1).substr(0, 3), "^C ");
  EXPECT_EQ(h.cursor_row(), 2);
  EXPECT_EQ(h.cursor_col(), 1);
}

TEST(Keyboard, RedirectedStandardInputFeedsCharacterInput) {
  harness::Options o;
  o.stdin_bytes = std::string("ok");
  harness::Harness h(o);
  platform::Machine& m = h.machine();
  std::string got;
  h.run([&] {
    for (;;) got.push_back(char(m.dos().char_input_no_echo()));
  });
  EXPECT_EQ(got, "ok");
}

TEST(DisplayStatus, RetraceAndBlankingFollowTheFrame) {
  using platform::DisplayStatusAt;
  using platform::NextDisplayEdge;
  struct Case {
    Cycles t;
    uint8_t status;
    Cycles next_edge;
  };
  const Case cases[] = {
      {0, 0x09, 1193},              // frame start: vertical retrace
      {1192, 0x09, 1193},           //
      {1193, 0x00, 1202},           // 1193 = 15 lines + 53: display until 62 into the line
      {1202, 0x01, 1216},           // horizontal blanking, 14 cycles
      {1216, 0x00, 1278},           //
      {19880, 0x00, 19886},         // next frame (19880 = 261 lines + 44)
      {19886, 0x09, 19886 + 1193},  //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_EQ(DisplayStatusAt(c.t), c.status);
    EXPECT_EQ(NextDisplayEdge(c.t), c.next_edge);
  }
}

TEST(DisplayStatus, RetraceWaitLoopsEndOnTheEdges) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  // Wait for the end of this retrace, then for the start of the next.
  while (m.in(0x3DA) & 0x08) {
  }
  EXPECT_EQ(m.now(), platform::kVerticalRetraceCycles);
  while (!(m.in(0x3DA) & 0x08)) {
  }
  EXPECT_EQ(m.now(), platform::kFrameCycles);
  // Sixty frames are one second.
  for (int i = 0; i < 60; ++i) {
    while (m.in(0x3DA) & 0x08) {
    }
    while (!(m.in(0x3DA) & 0x08)) {
    }
  }
  EXPECT_EQ(m.now(), 61 * platform::kFrameCycles);
  EXPECT_EQ(m.in(0x3BA), 0xFF);  // no monochrome adapter

  harness::Options o;
  o.config.adapter = platform::Adapter::mono;
  harness::Harness mono(o);
  EXPECT_EQ(mono.machine().in(0x3DA), 0xFF);
  EXPECT_EQ(mono.machine().in(0x3BA) & 0x08, 0x08);
}

// Counts the frames presented.
class CountingDisplay : public platform::Display {
 public:
  void present(const platform::Machine&) override { ++presents; }
  void finish(const platform::Machine&) override { ++finishes; }
  int presents = 0;
  int finishes = 0;
};

TEST(DisplayStatus, FrameIsPresentedOnceBeforeWaitingWhenTheScreenChanged) {
  harness::Harness h;
  CountingDisplay display;
  platform::Devices d = h.machine().devices();
  d.display = &display;
  platform::Machine m(h.machine().config(), d);
  m.run([&] {
    for (int i = 0; i < 3; ++i) {
      while (m.in(0x3DA) & 0x08) {
      }
      while (!(m.in(0x3DA) & 0x08)) {
      }
    }
    EXPECT_EQ(display.presents, 1);  // nothing changed after the first wait
    m.bios().teletype('x', 0, 7);
    WaitTickChanges(m, 2);
    EXPECT_EQ(display.presents, 2);
  });
  EXPECT_EQ(display.finishes, 1);
}

TEST(Speaker, PortsGiveToneEventsOnTheMachineClock) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  h.run([&] {
    m.out(0x43, 0xB6);
    m.out(0x42, 0xA9);  // 1193 = 04A9h: 1000 Hz
    m.out(0x42, 0x04);
    WaitTickChanges(m, 1);
    m.out(0x61, m.in(0x61) | 0x03);
    WaitTickChanges(m, 2);
    m.out(0x42, 0x54);  // 0254h = 596: 2002 Hz, while sounding
    m.out(0x42, 0x02);
    WaitTickChanges(m, 1);
    m.out(0x61, m.in(0x61) & 0x01);  // speaker off, the gate stays
    m.out(0x61, m.in(0x61) & 0xFC);  // no event: it is already silent
    WaitTickChanges(m, 1);
  });
  const auto& ev = h.speaker().events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].at, kTickCycles);
  EXPECT_TRUE(ev[0].on);
  EXPECT_EQ(ev[0].divisor, 1193u);
  EXPECT_EQ(ev[1].at, 3 * kTickCycles);
  EXPECT_EQ(ev[1].divisor, 596u);
  EXPECT_EQ(ev[2].at, 4 * kTickCycles);
  EXPECT_FALSE(ev[2].on);
  auto tones = h.tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_NEAR(tones[0].freq_hz, 1000.15, 0.01);
  EXPECT_DOUBLE_EQ(tones[0].ticks(), 2.0);
  EXPECT_DOUBLE_EQ(tones[1].ticks(), 1.0);
}

// A host clock that only moves when the machine sleeps on it (or by `step_ns`
// at each read, standing for the program's own work).
class FakeHostClock : public platform::HostClock {
 public:
  uint64_t now_ns() override {
    ++reads;
    t_ns += step_ns;
    return t_ns;
  }
  void wait_until_ns(uint64_t t) override {
    ++waits;
    if (t > t_ns) t_ns = t;
  }
  uint64_t t_ns = 1000000000;
  uint64_t step_ns = 0;
  int reads = 0;
  int waits = 0;
};

TEST(RealClock, FiveSecondWaitSleepsOnTheHostClock) {
  FakeHostClock clock;
  platform::MachineConfig c;
  c.clock = platform::ClockKind::real;
  platform::Devices d;
  d.host_clock = &clock;
  platform::Machine m(c, d);
  uint64_t start = clock.t_ns;
  WaitTickChanges(m, 91);  // 91 ticks = 4.998 s
  uint64_t slept = clock.t_ns - start;
  EXPECT_NEAR(double(slept), 91 * 65536 * 1e9 / 1193182, 1000.0);
  // One sleep a tick, not a busy loop.
  EXPECT_LE(clock.waits, 91 * 2);
  EXPECT_LE(clock.reads, 91 * 6);
  EXPECT_EQ(m.bios().read_ticks().ticks, 91u);
}

TEST(RealClock, FastClockGoesOverToTheHostFromWhereItStands) {
  // A show replayed on the fast clock to a moment, then paced: the waits
  // before the moment take no host time, those after it take theirs, and the
  // ticks run on from the moment without a jump.
  FakeHostClock clock;
  platform::MachineConfig c;
  c.clock = platform::ClockKind::fast;
  platform::Devices d;
  d.host_clock = &clock;
  platform::Machine m(c, d);
  uint64_t start = clock.t_ns;
  WaitTickChanges(m, 50);
  EXPECT_EQ(clock.t_ns, start) << "the fast clock slept on the host";
  EXPECT_EQ(m.bios().read_ticks().ticks, 50u);
  Cycles at = m.now();
  m.follow_host_clock();
  EXPECT_EQ(m.now(), at);
  WaitTickChanges(m, 10);
  // Machine time since the moment is host time since it, and about 10 ticks.
  const double tick_ns = 65536 * 1e9 / 1193182;
  EXPECT_NEAR(double(clock.t_ns - start), double(m.now() - at) * 1e9 / 1193182, 1000.0);
  EXPECT_NEAR(double(m.now() - at), 10.0 * 65536, 2.0 * 65536);
  EXPECT_GE(clock.waits, 10);
  // Once on the real clock, nothing more: the host and the machine stay linked.
  m.follow_host_clock();
  WaitTickChanges(m, 5);
  EXPECT_NEAR(double(clock.t_ns - start), double(m.now() - at) * 1e9 / 1193182, 1000.0);
  EXPECT_NEAR(double(clock.t_ns - start), 15 * tick_ns, 3 * tick_ns);
}

TEST(RealClock, TimeFollowsTheHostWhileTheProgramWorks) {
  FakeHostClock clock;
  clock.step_ns = 1000000;  // each look at the host: 1 ms later
  platform::MachineConfig c;
  c.clock = platform::ClockKind::real;
  platform::Devices d;
  d.host_clock = &clock;
  platform::Machine m(c, d);
  int reads_before = clock.reads;
  for (int i = 0; i < 100000; ++i) m.bios().get_mode();
  // The host is read every so many calls, never once per call.
  int reads = clock.reads - reads_before;
  EXPECT_GT(reads, 10);
  EXPECT_LT(reads, 1000);
  // Time has moved with the host and the ticks with it.
  uint32_t ticks = m.bios().read_ticks().ticks;
  EXPECT_EQ(ticks, uint32_t(m.now() / kTickCycles));
  EXPECT_GT(ticks, 0u);
}

TEST(RealClock, KeyWaitEndsWhenTheScriptedKeyIsDue) {
  FakeHostClock clock;
  harness::Options o;
  o.config.clock = platform::ClockKind::real;
  o.keys = "k@40";
  harness::Harness base(o);
  platform::Devices d = base.machine().devices();
  d.host_clock = &clock;
  platform::Machine m(o.config, d);
  uint64_t start = clock.t_ns;
  EXPECT_EQ(m.bios().read_key().ascii, 'k');
  EXPECT_NEAR(double(clock.t_ns - start), 40 * 65536 * 1e9 / 1193182, 1000.0);
  EXPECT_LE(clock.waits, 41 * 2);
}

TEST(RealClock, KeyWaitWithNoKeyToComeEndsTheInputAtOnce) {
  // No keyboard, and a key script used up: waiting on the real clock would
  // never end, so the input ends as on the fast clock.
  for (const char* keys : {"", "k@2"}) {
    FakeHostClock clock;
    harness::Options o;
    o.config.clock = platform::ClockKind::real;
    o.keys = keys;
    harness::Harness base(o);
    platform::Devices d = base.machine().devices();
    d.host_clock = &clock;
    if (*keys == '\0') d.keys = nullptr;
    platform::Machine m(o.config, d);
    int status = m.run([&] {
      if (*keys) m.bios().read_key();
      m.bios().read_key();
      ADD_FAILURE() << "a key came from nowhere";
    });
    EXPECT_EQ(status, 0);
    EXPECT_LE(clock.t_ns - 1000000000, uint64_t(3 * 65536 * 1e9 / 1193182)) << keys;
  }
}

}  // namespace

namespace {

// A host keyboard: a key comes when the host has been waited on `after_waits` times.
class LiveKeys : public platform::KeySource {
 public:
  explicit LiveKeys(FakeHostClock& clock) : clock_(clock) {}
  void collect(Cycles, std::vector<platform::KeyPress>& out) override {
    ++collects;
    if (!sent && clock_.waits >= after_waits) {
      out.push_back({'L', 0x26});
      sent = true;
    }
  }
  Cycles next_due() const override { return platform::kNever; }
  bool live() const override { return true; }
  bool ended() const override { return false; }
  int after_waits = 3;
  bool sent = false;
  int collects = 0;

 private:
  FakeHostClock& clock_;
};

TEST(FastClock, LiveKeyboardWaitBlocksOnTheHostWithoutMovingTime) {
  FakeHostClock clock;
  LiveKeys keys(clock);
  platform::Devices d;
  d.host_clock = &clock;
  d.keys = &keys;
  platform::Machine m({}, d);
  EXPECT_EQ(m.bios().read_key().ascii, 'L');
  EXPECT_EQ(m.now(), 0u);
  EXPECT_EQ(clock.waits, 3);
  // A clock loop on the fast clock does not wait for the host.
  WaitTickChanges(m, 5);
  EXPECT_EQ(clock.waits, 3);
  EXPECT_EQ(m.now(), 5 * kTickCycles);
}

TEST(RealClock, FramesWhileWorkingAtMostSixtyASecond) {
  FakeHostClock clock;
  clock.step_ns = 100000;  // each look at the host: 0.1 ms later
  CountingDisplay display;
  platform::MachineConfig c;
  c.clock = platform::ClockKind::real;
  platform::Devices d;
  d.host_clock = &clock;
  d.display = &display;
  platform::Machine m(c, d);
  uint64_t start = clock.t_ns;
  for (int i = 0; i < 200000; ++i) m.bios().teletype('x', 0, 7);
  double seconds = double(clock.t_ns - start) / 1e9;
  EXPECT_GT(display.presents, 0);
  EXPECT_LE(display.presents, int(seconds * 60) + 1);
  // Before a wait the changed screen is shown at once.
  int before = display.presents;
  m.bios().teletype('y', 0, 7);
  WaitTickChanges(m, 1);
  EXPECT_EQ(display.presents, before + 1);
}

}  // namespace

namespace {

// Keys given outright, all due at power-on.
class GivenKeys : public platform::KeySource {
 public:
  explicit GivenKeys(std::vector<platform::KeyPress> keys) : keys_(std::move(keys)) {}
  void collect(Cycles, std::vector<platform::KeyPress>& out) override {
    out.insert(out.end(), keys_.begin(), keys_.end());
    keys_.clear();
  }
  Cycles next_due() const override { return keys_.empty() ? platform::kNever : 0; }
  bool live() const override { return false; }
  bool ended() const override { return keys_.empty(); }

 private:
  std::vector<platform::KeyPress> keys_;
};

TEST(Keyboard, CtrlBreakIsZeroInTheBuffer) {
  GivenKeys keys({{0, 0}, {'a', 0x1E}, {0, 0}});
  platform::Devices d;
  d.keys = &keys;
  platform::Machine m({}, d);
  platform::KeyPress k = m.bios().read_key();
  EXPECT_EQ(k.ascii, 0);
  EXPECT_EQ(k.scan, 0);
  EXPECT_EQ(m.bios().read_key().ascii, 'a');
  EXPECT_FALSE(m.dos().direct_input());  // DOS direct input passes over it
}

TEST(Keyboard, CtrlBreakAtCharacterInputEndsTheProgram) {
  GivenKeys keys({{0, 0}});
  platform::Devices d;
  d.keys = &keys;
  platform::Machine m({}, d);
  bool after = false;
  EXPECT_EQ(m.run([&] {
    m.dos().char_input_no_echo();
    after = true;
  }),
            0);
  EXPECT_FALSE(after);
  EXPECT_EQ(m.peek8(platform::linear(0xB800, 0)), '^');
}

}  // namespace

namespace {

// Which loops of polls the machine takes for a wait, and what it waits for: with
// the harness's devices, and on a machine with none (no keys, display or host clock).
TEST(FastClock, LoopsOfPollsAndWork) {
  struct Case {
    const char* loop;  // k: INT 16h AH=01h, t: INT 1Ah, r: in(3DAh), w: other work,
                       // c: INT 10h AH=02h (work)
    bool input_ends;
    Cycles lo, hi;  // machine time after 200 rounds of the loop (when the input goes on)
  };
  const Cycles k200 = 200 * kTickCycles;
  const Case cases[] = {
      {"kw", false, 0, 0},        // the play loop: a poll and work, never a wait
      {"kc", false, 0, 0},        //
      {"tw", false, 0, 0},        //
      {"k", true, 0, 0},          // a key wait with no key to come
      {"ckk", false, 0, 0},       // a wait for nothing each round, ended by the work
      {"ckkkk", true, 0, 0},      // two such waits in a row: the input ends
      {"kt", false, k200, k200},  // a gap: one tick a round
      {"tk", false, k200, k200},  //
      {"tt", false, k200, k200},  //
      // Any clock read in the loop keeps it a timed wait, whatever else it polls.
      {"kkt", false, kTickCycles, 3 * k200},
      {"kkkt", false, kTickCycles, 4 * k200},
      {"rk", false, 200 * platform::kLineBlankCycles, 200 * platform::kFrameCycles},
  };
  auto check = [](platform::Machine& m, const Case& c, auto run) {
    bool finished = false;
    run([&] {
      for (int i = 0; i < 200; ++i) {
        for (const char* op = c.loop; *op; ++op) {
          if (*op == 'k') m.bios().peek_key();
          if (*op == 't') m.bios().read_ticks();
          if (*op == 'r') m.in(0x3DA);
          if (*op == 'w') m.work();
          if (*op == 'c') m.bios().set_cursor(0, 1, uint8_t(i % 80));
        }
      }
      finished = true;
    });
    EXPECT_EQ(finished, !c.input_ends);
    if (c.input_ends) return;
    EXPECT_GE(m.now(), c.lo);
    EXPECT_LE(m.now(), c.hi);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    {
      SCOPED_TRACE("harness");
      harness::Harness h;
      check(h.machine(), c, [&](const std::function<void()>& f) { h.run(f); });
    }
    {
      SCOPED_TRACE("no devices");
      platform::Machine m(platform::MachineConfig{}, platform::Devices{});
      check(m, c, [&](const std::function<void()>& f) { m.run(f); });
    }
  }
}

}  // namespace

namespace {

TEST(Timer, CounterReadsTheCountLeftInThePeriod) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  while (m.in(0x3DA) & 0x08) {  // to the end of the first retrace: 1193 cycles in
  }
  m.out(0x43, 0x00);  // latch channel 0
  uint16_t count = m.in(0x40);
  count = uint16_t(count | (m.in(0x40) << 8));
  EXPECT_EQ(count, 65536 - 1193);
  m.out(0x43, 0x36);
  m.out(0x40, 0x00);
  m.out(0x40, 0x10);  // 1000h
  m.out(0x43, 0x00);
  count = m.in(0x40);
  count = uint16_t(count | (m.in(0x40) << 8));
  EXPECT_EQ(count, 0x1000);
}

}  // namespace

namespace {

// The program's own work on the fast clock: compute() moves machine time, the
// timer interrupts come on the way; on the real clock the host's time is taken.
TEST(FastClock, ComputingMovesTheClockThroughItsInterrupts) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  int interrupts = 0;
  m.hook_timer([&] {
    ++interrupts;
    m.bios_timer_tick();
  });
  for (int i = 0; i < 200; ++i) m.compute(1024);  // 3 1/8 ticks
  m.compute(0);
  EXPECT_EQ(m.now(), Cycles(200 * 1024));
  EXPECT_EQ(interrupts, 3);
  EXPECT_EQ(m.bios().read_ticks().ticks, 3u);
  // Computing is work: the polls on either side of it make no wait.
  m.work();
  m.bios().peek_key();
  m.compute(1);
  m.bios().peek_key();
  EXPECT_EQ(m.now(), Cycles(200 * 1024 + 1));

  FakeHostClock clock;
  platform::MachineConfig c;
  c.clock = platform::ClockKind::real;
  platform::Devices d;
  d.host_clock = &clock;
  platform::Machine real(c, d);
  real.compute(10 * kTickCycles);
  EXPECT_EQ(real.now(), 0u);
  EXPECT_EQ(real.quiet_until(), platform::kNever);
}

// A machine that computes shows a display a frame at most every sixtieth of a
// second of machine time, when the screen has changed; a quiet stretch must end
// before the next one (or the next key).
TEST(FastClock, FramesWhileComputingAtMostSixtyASecond) {
  struct Presents : platform::Display {
    void present(const platform::Machine& m) override { at.push_back(m.now()); }
    void finish(const platform::Machine&) override {}
    std::vector<Cycles> at;
  } display;
  harness::Options o;
  o.keys = "k@40";
  o.display = &display;
  harness::Harness h(o);
  platform::Machine& m = h.machine();
  const Cycles second = platform::kPitHz;
  while (m.now() < second) {
    m.bios().set_cursor(0, 0, uint8_t(m.now() % 80));  // the screen changes
    m.compute(1024);
    EXPECT_LE(m.quiet_until(), display.at.back() + platform::kFrameCycles);
  }
  // The first at once, then at the first 1024-cycle step past each sixtieth of
  // a second (19886 cycles): every 20 steps.
  ASSERT_EQ(display.at.size(), 59u);
  for (size_t i = 0; i < display.at.size(); ++i) EXPECT_EQ(display.at[i], 1024 + i * 20 * 1024);
  // Nothing changed: no frame, however long the program computes.
  m.bios().set_cursor(0, 0, 0);
  m.compute(platform::kFrameCycles);  // the change shown
  const size_t shown = display.at.size();
  m.compute(10 * second);
  m.compute(1024);
  EXPECT_EQ(display.at.size(), shown);
  // The key is due at tick 40: past it, a quiet stretch may go no further.
  EXPECT_EQ(m.quiet_until(), 40 * kTickCycles);
}

// A wait for a key far away jumps to it: where the timer handler only chains,
// the ticks on the way are counted at once, leaving the tick count and the
// midnight flag as the handler stepping through them would.
TEST(FastClock, ALongWaitCountsItsTicksAsSteppingWould) {
  struct Case {
    uint32_t count;  // the tick count the wait starts from (0040:006C)
    uint64_t ticks;  // the key's tick
  };
  const uint32_t day = platform::kTicksPerDay;
  const Case cases[] = {
      {0, 1},           {0, 2},       {0, 1000},
      {day - 1, 1},     {day - 1, 2}, {day - 5, 3},
      {0, day},         {0, day + 1}, {17, 2 * day + 7},
      {0xFFFFFFFFu, 5}, {day + 5, 3}, {0xFFFFFFFFu, day + 3},
  };
  auto wait = [](const Case& c, bool only_chains, int& calls) {
    harness::Options o;
    o.keys = "k@" + std::to_string(c.ticks);
    auto h = std::make_unique<harness::Harness>(o);
    platform::Machine& m = h->machine();
    m.poke16(platform::bda::addr(platform::bda::ticks), uint16_t(c.count));
    m.poke16(platform::bda::addr(platform::bda::ticks) + 2, uint16_t(c.count >> 16));
    m.hook_timer(
        [&m, &calls] {
          ++calls;
          m.bios_timer_tick();
        },
        [only_chains] { return only_chains; });
    EXPECT_EQ(m.bios().read_key().ascii, 'k');
    return h;
  };
  auto count = [](platform::Machine& m) {
    return uint32_t(m.peek16(platform::bda::addr(platform::bda::ticks))) |
           uint32_t(m.peek16(platform::bda::addr(platform::bda::ticks) + 2)) << 16;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " + " + std::to_string(c.ticks));
    int stepped_calls = 0, counted_calls = 0;
    auto stepped = wait(c, false, stepped_calls);
    auto counted = wait(c, true, counted_calls);
    EXPECT_EQ(stepped_calls, int(c.ticks));
    EXPECT_EQ(counted_calls, 1);  // the last interrupt comes as ever
    platform::Machine& a = stepped->machine();
    platform::Machine& b = counted->machine();
    EXPECT_EQ(b.now(), a.now());
    EXPECT_EQ(b.now(), c.ticks * kTickCycles);
    EXPECT_EQ(count(b), count(a));
    EXPECT_EQ(b.peek8(platform::bda::addr(platform::bda::midnight)),
              a.peek8(platform::bda::addr(platform::bda::midnight)));
    // The timer goes on from there in step.
    a.halt();
    b.halt();
    EXPECT_EQ(b.now(), a.now());
  }
  // A key a trillion ticks away (some 1.7 million days), with the BIOS's own handler.
  harness::Options o;
  o.keys = "k@999999999999";
  harness::Harness h(o);
  platform::Machine& m = h.machine();
  EXPECT_EQ(m.bios().read_key().ascii, 'k');
  EXPECT_EQ(m.now(), 999999999999ull * kTickCycles);
  const platform::TickCount t = m.bios().read_ticks();
  EXPECT_EQ(t.ticks, uint32_t(999999999999ull % day));
  EXPECT_TRUE(t.midnight);
}

}  // namespace
