// The fast clock under whole shows: each played byte costs 1024 cycles (1/64 of
// a tick), waits for a key far away jump to it with the tick count and the
// midnight flag as stepping would leave them, and the paced figures (the ESC
// waits, the gap, the tones) keep their lengths. A repeat over files with
// nothing to play rests a tick a pass and ends at a key.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bda.h"
#include "tests/player/fenwax_fixture.h"

namespace fenwax_test {
namespace {

// k, k + 1, ..., last, each `times` times over.
std::vector<double> EachTick(int first, int last, int times = 1) {
  std::vector<double> v;
  for (int k = first; k <= last; ++k) v.insert(v.end(), size_t(times), double(k));
  return v;
}

TEST_F(Fenwax, TheFastClockRules) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string tail;
    std::string keys;
    std::vector<double> moments;  // machine time in ticks when each file had played
    double end;                   // machine time in ticks at the end
    std::vector<double> tones;    // the lengths of the tones, in ticks
    uint32_t start_ticks = 0;
    std::optional<std::pair<uint32_t, bool>> tick_count = {};  // 0040:006C and the flag at the end
  };
  const double kFar = 999999999999.0;
  const Case cases[] = {
      {"speed 0: 640 bytes take 10 ticks",
       {{"A.ANS", std::string(640, 'X')}},
       "A.ANS",
       "",
       {10},
       10,
       {}},
      {"speed 0: two files, across buffer refills and up to a 1Ah",
       {{"A.ANS", std::string(1000, 'X') + "\x1a" + std::string(99, 'Y')},
        {"B.ANS", "\x1b[1;31m" + std::string(273, 'B')}},
       "A.ANS B.ANS",
       "",
       {1000 * kByteTicks, 20},
       20,
       {}},
      {"unpaced repeat: 64 bytes a pass, the key at tick 10 before pass 11's first byte",
       {{"A.ANS", std::string(64, 'X')}},
       "/R A.ANS",
       "x@10",
       [] {
         auto v = EachTick(1, 10);
         v.push_back(10);
         return v;
       }(),
       10,
       {}},
      {"repeat over an empty file: a pass a tick, the key seen in the rest after the last",
       {{"E.ANS", ""}},
       "/R E.ANS",
       "x@25",
       EachTick(0, 24),
       25,
       {}},
      {"repeat over two files with nothing to play: one rest a pass",
       {{"E.ANS", ""}, {"Z.ANS", "\x1aX"}},
       "/R E.ANS Z.ANS",
       "x@5",
       EachTick(0, 4, 2),
       5,
       {}},
      {"pause: a key at a huge tick, midnights passed",
       {{"A.ANS", "A"}},
       "/P A.ANS",
       "x@999999999999",
       {kByteTicks},
       kFar,
       {},
       0,
       std::pair<uint32_t, bool>{uint32_t(999999999999ull % platform::kTicksPerDay), true}},
      {"pause: a key before midnight",
       {{"A.ANS", "A"}},
       "/P A.ANS",
       "x@1000",
       {kByteTicks},
       1000,
       {},
       0,
       std::pair<uint32_t, bool>{1000, false}},
      {"pause: a key just past midnight",
       {{"A.ANS", "A"}},
       "/P A.ANS",
       "x@20",
       {kByteTicks},
       20,
       {},
       platform::kTicksPerDay - 10,
       std::pair<uint32_t, bool>{10, true}},
      {"speed 2: each ESC waits two tick changes, then two bytes",
       {{"A.ANS", "\x1b\x1b\x1bXY"}},
       "/S2 A.ANS",
       "",
       {6 + 2 * kByteTicks},
       6 + 2 * kByteTicks,
       {}},
      {"the gap: from 0.00 s at tick 0 to 1.04 s at tick 19",
       {{"A.ANS", "A"}},
       "/D1 A.ANS",
       "",
       {kByteTicks},
       19,
       {}},
      {"tones: a buzz at tick 0, a chirp waiting for its end, while 200 bytes play",
       {{"A.ANS", std::string(200, 'X')}},
       "A.ANS",
       "right@0,left@1",
       {66.0 / 32 + 136 * kByteTicks},
       66.0 / 32 + 136 * kByteTicks,
       {66.0 / 32, 16.0 / 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, bytes] : c.files) Write(name, bytes);
    start_ticks_ = c.start_ticks;
    Play(c.tail, c.keys);
    EXPECT_EQ(status_, 0);
    ASSERT_EQ(copies().size(), c.moments.size());
    for (size_t i = 0; i < c.moments.size(); ++i)
      EXPECT_NEAR(Ticks(copies()[i].at), c.moments[i], 1e-9 * (1 + c.moments[i])) << i;
    EXPECT_NEAR(end_ticks(), c.end, 1e-9 * (1 + c.end));
    const auto tones = h().tones();
    ASSERT_EQ(tones.size(), c.tones.size());
    for (size_t i = 0; i < tones.size(); ++i) EXPECT_NEAR(tones[i].ticks(), c.tones[i], 1e-9) << i;
    if (c.tick_count) {
      const platform::Machine& m = h().machine();
      EXPECT_EQ(m.peek16(platform::bda::addr(platform::bda::ticks)) |
                    uint32_t(m.peek16(platform::bda::addr(platform::bda::ticks) + 2)) << 16,
                c.tick_count->first);
      EXPECT_EQ(m.peek8(platform::bda::addr(platform::bda::midnight)) != 0, c.tick_count->second);
    }
    ExpectClearedInLightCyan();
  }
}

// Without a byte to play a repeat would never look at the keyboard: once a pass
// it polls it, and rests to the next tick.
TEST_F(Fenwax, ARepeatWithNothingToPlayEndsAtAKey) {
  for (const char* file : {"", "\x1a", "\x1a\x1b[2Jnever played"}) {
    for (const char* key : {"x", "esc", "ctrl-c"}) {
      SCOPED_TRACE(std::string("file of ") + std::to_string(std::string(file).size()) +
                   " bytes, key " + key);
      Write("E.ANS", file);
      Play("/R E.ANS", std::string(key) + "@7");
      EXPECT_EQ(status_, 0);
      EXPECT_EQ(copies().size(), 7u);  // passes at ticks 0 to 6, the key in the rest after
      EXPECT_NEAR(end_ticks(), 7.0, 1e-9);
      EXPECT_TRUE(h().tones().empty());
      ExpectClearedInLightCyan();
    }
  }
  // The arrows there change the speed, with their chirps, and play on; with /P the
  // pause then waits for another key.
  Write("E.ANS", "");
  Play("/R /P E.ANS", "left@2,right@4,x@7,space@9");
  // Each chirp (half a tick) restarts the timer's count, and the ticks after it
  // come half a tick later: passes at 0, 1, 2, 3.5, 5.5 and 6.5.
  std::vector<double> moments;
  for (const ScreenCopy& s : copies()) moments.push_back(Ticks(s.at));
  EXPECT_EQ(moments, (std::vector<double>{0, 1, 2, 3.5, 5.5, 6.5}));
  EXPECT_NEAR(end_ticks(), 9.0, 1e-9);
  const auto tones = h().tones();
  ASSERT_EQ(tones.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(Ticks(tones[i].start), 2.0 + 2.0 * double(i), 1e-9);
    EXPECT_NEAR(tones[i].ticks(), 0.5, 1e-9);
    EXPECT_NEAR(tones[i].freq_hz, 2000, 2.0);
  }
  ExpectClearedInLightCyan();
}

}  // namespace
}  // namespace fenwax_test

namespace fenwax_test {
namespace {

TEST_F(Fenwax, ARepeatThatNothingCanEndPlaysTheListTwiceAndEnds) {
  struct Case {
    const char* what;
    const char* tail;
    const char* keys;
    size_t moments;  // files played (0: more than two)
    bool cut;
    bool cleared = true;  // the show's own end, not the pause's wait for a key
  };
  const Case cases[] = {
      {"no keys at all", "/R A.ANS", "", 2, true},
      {"two files", "/R A.ANS B.ANS", "", 4, true},
      {"paced, with a gap", "/R /S1 /D1 A.ANS B.ANS", "", 4, true},
      {"a key script used up by arrows", "/R A.ANS", "right@0,left@0", 2, true},
      {"then the pause, which no key ends either", "/R /P A.ANS", "", 2, true, false},
      {"a key still to come ends it as ever", "/R A.ANS", "x@10", 0, false},
  };
  Write("A.ANS", "\x1b[31m" + std::string(64, 'A'));
  Write("B.ANS", "\x1b[1Bb\x1b[1B");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Play(c.tail, c.keys);
    EXPECT_EQ(status_, 0);
    if (c.moments > 0)
      EXPECT_EQ(copies().size(), c.moments);
    else
      EXPECT_GT(copies().size(), 2u);
    EXPECT_EQ(repeat_cut_, c.cut);
    if (c.cleared) ExpectClearedInLightCyan();
  }
}

}  // namespace
}  // namespace fenwax_test
