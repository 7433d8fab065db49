// The keyboard poll, the standard streams redirected, tones on the clock
// interrupt, seconds since midnight and the command tail.
#include <gtest/gtest.h>

#include <vector>

#include "tests/console/console_fixture.h"

namespace console_test {
namespace {

using platform::Cycles;
// A normal tick is 65536 cycles, so 32 of these interrupts make one tick. The expected lengths
// below are counted in this unit.
constexpr Cycles kFast = 2048;  // one interrupt of the timer while a tone sounds

// Puts key words (low byte ASCII, high byte scan code) into the BIOS keyboard buffer.
void TypeAhead(platform::Machine& m, const std::vector<uint16_t>& words) {
  // Appends after whatever is already waiting. The offset moves forward with no wrap to the start
  // of the ring, so this suits a few words in a fresh machine.
  uint16_t tail = m.peek16(platform::bda::addr(platform::bda::kbd_tail));
  for (uint16_t w : words) {
    m.poke16(platform::bda::addr(tail), w);
    tail = uint16_t(tail + 2);
  }
  // Stored after the words, because a key counts as typed once the tail has moved past it.
  m.poke16(platform::bda::addr(platform::bda::kbd_tail), tail);
}

TEST(KeyPollTest, PlainAndExtendedKeys) {
  harness::Options o;
  o.keys = "a@2,left,right,ctrl-c,esc,enter,up";
  harness::Harness h(o);
  std::vector<std::string> got;
  int empty_polls = 0;
  RunOn(h, [&](Console& c) {
    // Seven keys are scripted, so the loop ends when as many non-empty results are in. The first
    // key is held back to tick 2, which is why some polls before it come back empty.
    while (got.size() < 7) {
      std::string k = c.KeyPoll();
      if (k.empty())
        ++empty_polls;
      else
        got.push_back(k);
    }
  });
  // Extended keys are NUL plus the scan code: left 4Bh is K, right 4Dh is M, up 48h is H. The
  // explicit length 2 is needed because a plain literal would stop at the NUL. Ctrl-C arrives as
  // byte 03h and does not end the program.
  const std::vector<std::string> want = {
      "a",  std::string("\0K", 2), std::string("\0M", 2), "\x03", "\x1B",
      "\r", std::string("\0H", 2)};
  EXPECT_EQ(got, want);
  EXPECT_GT(empty_polls, 0);  // never waits: empty until a key comes
}

TEST(KeyPollTest, EnhancedKeysAndCtrlBreakInTheBuffer) {
  harness::Harness h;
  // Grey up arrow (E0h 48h), Ctrl-Break (0000h), Alt+224 (E0h 00h), F1 (00h 3Bh).
  TypeAhead(h.machine(), {0x48E0, 0x0000, 0x00E0, 0x3B00});
  std::vector<std::string> got;
  RunOn(h, [&](Console& c) {
    // One poll for each word put in. The Ctrl-Break word gives an empty result but is still used
    // up, otherwise the fourth poll would not reach F1.
    for (int i = 0; i < 4; ++i) got.push_back(c.KeyPoll());
  });
  // E0h with a scan code becomes the same NUL form as the plain arrow, while E0h with scan code 0
  // is the character itself. F1 has scan code 3Bh, which is the semicolon.
  const std::vector<std::string> want = {std::string("\0H", 2), "", "\xE0", std::string("\0;", 2)};
  EXPECT_EQ(got, want);
}

TEST(KeyPollTest, AWaitForAKeyThatCannotComeEndsTheProgram) {
  harness::Harness h;
  bool after = false;
  int status = RunOn(h, [&](Console& c) {
    // The first output hides the cursor, so the visibility check at the end shows a restore and
    // not a cursor that was left alone.
    c.Print("x");
    // No key is scripted, so the loop has no exit of its own; the poll has to end the program from
    // inside.
    while (c.KeyPoll().empty()) {
    }
    after = true;
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(after);
  EXPECT_TRUE(h.machine().cursor_visible());  // restored on this path too
}

TEST(RedirectTest, StandardInputGivesOneBytePerPollAndItsEndEndsTheProgram) {
  harness::Options o;
  o.stdin_bytes = std::string("q\0\r", 3);
  harness::Harness h(o);
  std::vector<std::string> got;
  // Both flags start at the opposite of the expected answer, so a body that did not run would fail
  // the test.
  bool stdin_console = true, stdout_console = false;
  int status = RunOn(h, [&](Console& c) {
    stdin_console = c.StdinIsConsole();
    stdout_console = c.StdoutIsConsole();
    // Three polls deliver the three bytes and the fourth meets the end of the input, which leaves
    // this endless loop.
    for (;;) got.push_back(c.KeyPoll());
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(stdin_console);
  EXPECT_TRUE(stdout_console);
  // A NUL from a redirected input is a one-byte result of its own and does not join with the next
  // byte as an extended key would.
  EXPECT_EQ(got, (std::vector<std::string>{"q", std::string(1, '\0'), "\r"}));
}

TEST(RedirectTest, StandardOutputGetsTheBytesAndTheScreenStays) {
  harness::Options o;
  o.capture_stdout = true;
  harness::Harness h(o);
  FillScreen(h.machine(), '.', 0x07);
  bool stdin_console = false, stdout_console = true;
  RunOn(h, [&](Console& c) {
    stdin_console = c.StdinIsConsole();
    stdout_console = c.StdoutIsConsole();
    // Three columns are left here, so the same output on the screen would wrap and move the
    // cursor; redirected, it must do neither.
    c.Locate(2, 78);
    c.Print("A\rB\nC");
    c.Print(std::string("x\0y", 3));
    c.PrintLine("L");
    c.PrintByte('!');
    c.PrintByte('\n');
    c.PrintLine("");
    c.Print(std::string(100, 'w'));
    EXPECT_EQ(c.CursorRow(), 2);
    EXPECT_EQ(c.CursorColumn(), 78);
    EXPECT_EQ(h.cursor_row(), 2);
    EXPECT_EQ(h.cursor_col(), 78);
  });
  EXPECT_TRUE(stdin_console);
  EXPECT_FALSE(stdout_console);
  // CR and LF each become CR LF, the NUL is dropped, and the empty line adds its own CR LF. The
  // 100 letters run on with no break at column 80.
  EXPECT_EQ(h.stdout_bytes(), "A\r\nB\r\nCxyL\r\n!\r\n\r\n" + std::string(100, 'w'));
  EXPECT_EQ(h.row(2), std::string(80, '.'));
}

TEST(ToneTest, DurationsInThirtySecondsOfATick) {
  struct Case {
    double ticks;
    Cycles length;
  };
  // n = d x 22 rounded; the tone lasts n + n/2 interrupts of the fast timer.
  const Case cases[] = {{2, 66 * kFast}, {0.5, 16 * kFast}, {1, 33 * kFast}, {18.2, 600 * kFast}};
  // For 0.5 ticks n is 11 and whole-number halving gives 11 + 5 = 16; for 18.2 ticks 400.4 rounds
  // to 400 and gives 400 + 200 = 600.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.ticks);
    harness::Harness h;
    RunOn(h, [&](Console& c) {
      c.PlayTone(500, k.ticks);
      c.PlayTone(37, 1);  // waits for the first
      // The second tone lasts 33 fast interrupts, just over one tick, so three ticks let it finish
      // before the program ends.
      WaitTicks(h.machine(), 3);
    });
    auto tones = h.tones();
    ASSERT_EQ(tones.size(), 2u);
    EXPECT_EQ(tones[0].length, k.length);
    // The divisor is a whole number, so the real pitch is 1193182 / 2386 = 500.08 Hz.
    EXPECT_NEAR(tones[0].freq_hz, 500, 0.1);
    EXPECT_EQ(h.speaker().events()[0].divisor, 2386u);  // 1193182 / 500 rounded
    EXPECT_EQ(tones[1].start, tones[0].start + k.length);
  }
}

TEST(ToneTest, TheProgramGoesOnWhileATonePlaysAndASecondToneWaits) {
  harness::Harness h;
  Cycles returned_at = 0, second_at = 0;
  RunOn(h, [&](Console& c) {
    Cycles t0 = h.machine().now();
    c.PlayTone(1000, 2);
    returned_at = h.machine().now() - t0;
    c.PlayTone(1500, 2);
    second_at = h.machine().now() - t0;
    c.PlayTone(2000, 0.5);
    WaitTicks(h.machine(), 2);
  });
  // Starting a tone on a silent speaker takes no machine time at all; the second call is the one
  // that blocks, for the full 66 interrupts of the first.
  EXPECT_EQ(returned_at, 0u);
  EXPECT_EQ(second_at, 66 * kFast);
  auto tones = h.tones();
  ASSERT_EQ(tones.size(), 3u);
  EXPECT_NEAR(tones[1].freq_hz, 1500, 1);
  EXPECT_EQ(tones[2].start - tones[1].start, 66 * kFast);
}

TEST(ToneTest, TheTickCountKeepsItsRateWhileTheTimerRunsFast) {
  harness::Harness h;
  uint32_t ticks_during = 0;
  Cycles next_tick_gap = 0;
  RunOn(h, [&](Console& c) {
    auto& bios = h.machine().bios();
    uint32_t t0 = bios.read_ticks().ticks;
    c.PlayTone(440, 2);     // 66 fast interrupts: the 32nd and the 64th are ticks
    c.PlayTone(440, 0.01);  // n = 0: waits for the first, sounds nothing
    ticks_during = bios.read_ticks().ticks - t0;
    // Back at the normal rate: one tick every 65536 cycles.
    uint32_t t = bios.read_ticks().ticks;
    // Runs up to a tick boundary first, so that the gap measured next is a whole tick and not the
    // remainder of one.
    while (bios.read_ticks().ticks == t) {
    }
    Cycles a = h.machine().now();
    t = bios.read_ticks().ticks;
    while (bios.read_ticks().ticks == t) {
    }
    next_tick_gap = h.machine().now() - a;
  });
  EXPECT_EQ(ticks_during, 2u);
  EXPECT_EQ(next_tick_gap, platform::kTickCycles);
  EXPECT_EQ(h.tones().size(), 1u);
}

TEST(ToneTest, ZeroDurationSilencesAtOnce) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    c.PlayTone(500, 10);
    c.Print("x");
    c.PlayTone(500, 0);
    // Bits 0 and 1 of port 61h are the timer gate and the speaker data; both must be clear for
    // silence.
    EXPECT_EQ(h.machine().in(0x61) & 3, 0);
  });
  const auto& ev = h.speaker().events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_TRUE(ev[0].on);
  EXPECT_FALSE(ev[1].on);
  // The same cycle: a duration of exactly 0 cuts off the playing tone, whereas a tiny positive one
  // that rounds to n = 0 waits for it.
  EXPECT_EQ(ev[1].at, ev[0].at);
}

TEST(ToneTest, TheEndSilencesATone) {
  harness::Harness h;
  Cycles started = 0;
  RunOn(h, [&](Console& c) {
    // Far longer than the three ticks waited below, so the off event can come only from the end of
    // the program.
    c.PlayTone(500, 100);
    started = h.machine().now();
    WaitTicks(h.machine(), 3);
  });
  const auto& ev = h.speaker().events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_FALSE(ev[1].on);
  EXPECT_LT(ev[1].at - started, 4 * platform::kTickCycles);
}

TEST(ToneTest, AfterTheEndTheBiosOwnsTheTimerAgain) {
  harness::Harness h;
  RunOn(h, [](Console& c) { c.PlayTone(500, 100); });
  // The tone player is gone: ticks come at the normal rate from the BIOS.
  platform::Machine& m = h.machine();
  // Lines up with a tick boundary, so the second wait spans exactly one tick.
  WaitTicks(m, 1);
  Cycles a = m.now();
  WaitTicks(m, 1);
  EXPECT_EQ(m.now() - a, platform::kTickCycles);
}

TEST(ToneTest, FrequencyAndDurationLimits) {
  struct Case {
    double freq, ticks;
    int error;
  };
  // The frequency is checked before any rounding: 36.9 is refused although it would round to 37. A
  // duration of -0.01 is refused too, though its n would be 0.
  const Case cases[] = {{37, 1, 0},   {32767, 1, 0}, {36.9, 1, 5},    {32767.5, 1, 5}, {0, 1, 5},
                        {-500, 1, 5}, {500, -1, 5},  {500, -0.01, 5}, {500, 0, 0},     {100, 2, 0}};
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    for (const Case& k : cases)
      EXPECT_EQ(ErrorOf([&] { c.PlayTone(k.freq, k.ticks); }), k.error)
          << k.freq << " Hz " << k.ticks << " ticks";
  });
}

TEST(ClockTest, SecondsSinceMidnight) {
  struct Case {
    uint32_t ticks;
    float seconds;
  };
  // A tick is 65536 / 1193182 s, about 0.055 s. Noon is 786520 ticks, and 1573039 is the last
  // count before the BIOS starts again at midnight.
  const Case cases[] = {{0, 0.0f}, {786520, 43200.0f}, {1573039, 86399.95f}};
  for (const Case& k : cases) {
    harness::Options o;
    o.config.start_ticks = k.ticks;
    harness::Harness h(o);
    float got = -1;
    RunOn(h, [&](Console& c) { got = c.SecondsSinceMidnight(); });
    EXPECT_NEAR(got, k.seconds, 0.2) << k.ticks;
  }
}

TEST(CommandTailTest, LeadingBlanksGoLettersAreUpperCased) {
  struct Case {
    std::string raw, tail;
  };
  // Trailing blanks stay, a CR or NUL ends the tail, and 126 characters are the most it returns.
  // Bytes from 80h up pass unchanged, as the last case shows.
  const Case cases[] = {
      {"   abc /r Def  ", "ABC /R DEF  "},
      {std::string("ab\rcd"), "AB"},
      {std::string("ab\0cd", 5), "AB"},
      {"", ""},
      {std::string(200, 'z'), std::string(126, 'Z')},
      {"\xE4\x81x", "\xE4\x81X"},
  };
  for (const Case& k : cases) {
    harness::Options o;
    o.config.command_tail = k.raw;
    harness::Harness h(o);
    std::string got;
    RunOn(h, [&](Console& c) { got = c.CommandTail(); });
    EXPECT_EQ(got, k.tail) << k.raw;
  }
}

}  // namespace
}  // namespace console_test
