// The main sequence of fenwax run whole: the command line, the checks before
// playing, the play loop with its keys and pacing, the gap, the pause and the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/player/fenwax_fixture.h"

namespace fenwax_test {
namespace {

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST_F(Fenwax, WithoutAFileNameItSaysSoAndPlaysNothing) {
  Write("A.ANS", "PLAYED");
  for (const char* tail : {"", "   ", "/R /S3 /P /D2", "/R    /P  "}) {
    SCOPED_TRACE(tail);
    Play(tail);
    ExpectStop("Send File Name(s) as Command Line Option!");
  }
}

TEST_F(Fenwax, AFileThatCannotBeOpenedIsNamedBeforeAnythingPlays) {
  Write("A.ANS", "PLAYED");
  Write("SUB/B.ANS", "PLAYED");
  struct Case {
    const char* tail;
    const char* message;
  };
  for (const Case& c :
       {Case{"A.ANS B.ANS", "B.ANS Not Found!"}, Case{"nope.ans a.ans", "NOPE.ANS Not Found!"},
        Case{"A.ANS /R SUB", "SUB Not Found!"},
        Case{"A.ANS SUB\\B.ANS SUB\\C.ANS", "SUB\\C.ANS Not Found!"}}) {
    SCOPED_TRACE(c.tail);
    Play(c.tail);
    // DOS's "file not found" as the return code; the message and its framing as ever.
    ExpectStop(c.message, 2);
  }
}

TEST_F(Fenwax, AByte1AhEndsTheFile) {
  Write("A.ANS", std::string("AB\x1A"
                             "CD\x1b[2J",
                             9));
  Play("A.ANS");
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_EQ(copies()[0].row(1), Row80("AB"));
  ExpectClearedInLightCyan();
}

TEST_F(Fenwax, BlanksSeparateArgumentsAndASlashMakesASwitch) {
  Write("A.ANS", "\x1b[1;1HAAA");
  Write("B.ANS", "\x1b[2;1HBBB");
  Write("FOO", "\x1b[3;1HFOO");
  // FOO/R and "/" are switches (the letters O and none), neither a file nor a repeat;
  // a repeat would keep playing until the key.
  Play("A.ANS     B.ANS / FOO/R", "q@30");
  ASSERT_EQ(copies().size(), 2u);
  EXPECT_EQ(copies()[1].row(1), Row80("AAA"));
  EXPECT_EQ(copies()[1].row(2), Row80("BBB"));
  EXPECT_EQ(copies()[1].row(3), Row80(""));
  EXPECT_EQ(status_, 0);
  ExpectClearedInLightCyan();
}

TEST_F(Fenwax, OneFilePlaysOnceAndWithRepeatUntilAKey) {
  Write("A.ANS", "\x1b[kX");  // one tick at speed 1, then three bytes
  Play("/S1 A.ANS", "q@10");
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_NEAR(end_ticks(), 1.0 + 3 * kByteTicks, 0.001);

  Play("/S1 /R A.ANS", "q@10");
  EXPECT_EQ(status_, 0);
  // One pass a tick until the key at tick 10; the last pass stops at once.
  ASSERT_GE(copies().size(), 10u);
  ASSERT_LE(copies().size(), 12u);
  // Nothing clears the screen between passes: each pass adds its X.
  EXPECT_EQ(copies().back().row(1), Row80(std::string(copies().size() - 1, 'X')));
  EXPECT_NEAR(end_ticks(), 10.0, 1.0);
  ExpectClearedInLightCyan();
}

// Arrows while a file of ESC bytes plays: the speed in ticks per ESC and the
// tones they give. A key due at tick T is read at the first poll after T.
TEST_F(Fenwax, ArrowsChangeTheSpeedWithAChirpOrABuzz) {
  struct Case {
    const char* switches;
    int escapes;
    const char* keys;
    std::vector<double> tones_hz;
    double file_ticks;  // machine time when the file has played
  };
  const Case cases[] = {
      // 2 ticks, then speed 1 for the remaining two.
      {"/S2", 3, "right@1", {2000}, 4},
      // 1 tick, then speed 0: the rest plays at once.
      {"/S1", 3, "right@1", {2000}, 1},
      // At speed 0 the right arrow only buzzes; the speed stays 0.
      {"/S0", 3, "right@0", {100}, 0},
      // 1 tick, then 2, then 3 for each ESC left.
      {"/S1", 5, "left@1,left@3", {2000, 2000}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.switches) + " " + c.keys);
    Write("A.ANS", std::string(size_t(c.escapes), '\x1b'));
    // A gap lets the last tone sound to its end.
    Play(std::string(c.switches) + " /D1 A.ANS", c.keys);
    ASSERT_EQ(copies().size(), 1u);
    auto tones = h().tones();
    // Reprogramming the timer for a tone restarts its count: each tone may shift the
    // ticks that follow by less than one.
    EXPECT_GE(Ticks(copies()[0].at), c.file_ticks - 0.01);
    EXPECT_LT(Ticks(copies()[0].at), c.file_ticks + double(tones.size()));
    ASSERT_EQ(tones.size(), c.tones_hz.size());
    for (size_t i = 0; i < tones.size(); ++i) {
      EXPECT_NEAR(tones[i].freq_hz, c.tones_hz[i], c.tones_hz[i] * 0.001);
      // 2000 Hz for half a tick (16/32), 100 Hz for 2 ticks (66/32).
      EXPECT_NEAR(tones[i].ticks(), c.tones_hz[i] == 100 ? 66.0 / 32 : 16.0 / 32, 1.0 / 32);
    }
  }
}

TEST_F(Fenwax, TheLeftArrowStopsAtSpeed99WithABuzz) {
  // From speed 9, one left arrow during each ESC's wait: 90 chirps take the speed
  // to 99, the 91st left arrow buzzes and the speed stays 99.
  const int escapes = 93;
  std::string keys;
  double start = 0;
  double expected = 0;
  for (int k = 1; k <= escapes; ++k) {
    const int speed = k == 1 ? 9 : std::min(8 + k, 99);
    if (k <= 91)
      keys +=
          (keys.empty() ? "" : ",") + std::string("left@") + std::to_string(int(start) + speed / 2);
    start += speed;
    expected += speed;
  }
  Write("A.ANS", std::string(escapes, '\x1b'));
  Play("/S9 A.ANS", keys);
  ASSERT_EQ(copies().size(), 1u);
  auto tones = h().tones();
  ASSERT_EQ(tones.size(), 91u);
  // Each tone may shift the ticks after it by less than one.
  EXPECT_GE(Ticks(copies()[0].at), expected - 0.01);
  EXPECT_LT(Ticks(copies()[0].at), expected + 91);
  for (size_t i = 0; i < 90; ++i) EXPECT_NEAR(tones[i].freq_hz, 2000, 2.0) << i;
  EXPECT_NEAR(tones[90].freq_hz, 100, 1.0);
  EXPECT_NEAR(tones[90].ticks(), 66.0 / 32, 1.0 / 32);
}

TEST_F(Fenwax, TheSpeedIsWaitedAtEveryEscAndNowhereElse) {
  // Each ESC's wait ends on a tick change, so the bytes before it within the tick
  // add nothing; the bytes after the last wait add their own time.
  struct Case {
    const char* speed;
    std::string file;
    double ticks;
  };
  const Case cases[] = {
      {"/S3", Repeat("\x1b[1mX", 10), 30 + 4 * kByteTicks},
      {"/S5", "\x1b[1;31mA\x1b[0mB", 10 + 4 * kByteTicks},
      {"/S9", Repeat("no escape here ", 40), 600 * kByteTicks},
      {"/S0", Repeat("\x1b[1mX", 10), 50 * kByteTicks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    Write("A.ANS", c.file);
    Play(std::string(c.speed) + " A.ANS");
    ASSERT_EQ(copies().size(), 1u);
    EXPECT_NEAR(Ticks(copies()[0].at), c.ticks, 0.001);
    EXPECT_TRUE(h().tones().empty());
  }
}

TEST_F(Fenwax, AnotherKeyStopsTheShowAtOnce) {
  Write("A.ANS", Repeat("\x1b[kX", 20));  // one tick per ESC at speed 1
  Write("B.ANS", "\x1b[5;1HB PLAYED");
  // The key comes with the fifth ESC's wait: four X, the rest unread, no gap, no B.
  Play("/S1 /D5 A.ANS B.ANS", "q@5");
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_EQ(copies()[0].row(1), Row80("XXXX"));
  EXPECT_NEAR(Ticks(copies()[0].at), 5.0, 0.01);
  EXPECT_NEAR(end_ticks(), 5.0, 0.01);
  EXPECT_TRUE(h().tones().empty());
  ExpectClearedInLightCyan();

  // With /P the pause still waits for a further key; arrows there do nothing.
  Play("/S1 /P A.ANS B.ANS", "q@5,left@8,right@9,z@12");
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_EQ(copies()[0].row(1), Row80("XXXX"));
  EXPECT_NEAR(end_ticks(), 12.0, 0.01);
  EXPECT_TRUE(h().tones().empty());
  ExpectClearedInLightCyan();
}

TEST_F(Fenwax, ThePauseWaitsForAKeyOtherThanAnArrow) {
  Write("A.ANS", "PICTURE");
  Play("/P A.ANS", "left@3,right@4,space@10");
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_EQ(copies()[0].row(1), Row80("PICTURE"));
  EXPECT_NEAR(end_ticks(), 10.0, 0.01);
  EXPECT_TRUE(h().tones().empty());
  ExpectClearedInLightCyan();
}

TEST_F(Fenwax, TheInterpreterStateCarriesFromOneFileToTheNext) {
  // A sets bright red and ends inside a sequence; B completes it.
  Write("A.ANS", "\x1b[1;31mRED\x1b[2");
  Write("B.ANS", ";5HZ");
  Play("A.ANS B.ANS");
  ASSERT_EQ(copies().size(), 2u);
  const ScreenCopy& after_b = copies()[1];
  EXPECT_EQ(after_b.row(1), Row80("RED"));  // not cleared between files
  EXPECT_EQ(after_b.attr(1, 1), 0x0C);
  EXPECT_EQ(after_b.ch(2, 5), 'Z');
  EXPECT_EQ(after_b.attr(2, 5), 0x0C);
  ExpectClearedInLightCyan();
}

TEST_F(Fenwax, AnEmptyFilePlaysAsNothingAndTheGapFollows) {
  Write("E.ANS", "");
  Write("A.ANS", "A");
  Play("/D2 E.ANS A.ANS");
  ASSERT_EQ(copies().size(), 2u);
  EXPECT_EQ(copies()[0].row(1), Row80(""));
  EXPECT_NEAR(Ticks(copies()[0].at), 0.0, 0.01);
  EXPECT_NEAR(Ticks(copies()[1].at), 2 * kTicksPerSecond, 1.0);
  EXPECT_NEAR(end_ticks(), 4 * kTicksPerSecond, 2.0);
}

TEST_F(Fenwax, EachCopyAtAMomentIsTheScreenTheFileLeft) {
  // What --dump and --snapshot see: the screen as each file finished, before the
  // end of the show clears it.
  Write("A.ANS", "\x1b[2J\x1b[44;33mPAINT\x1b[0m\x1b[3;10H\xdb\xb2");
  Play("A.ANS");
  ASSERT_EQ(copies().size(), 1u);
  const ScreenCopy& s = copies()[0];
  EXPECT_EQ(s.row(1), Row80("PAINT"));
  EXPECT_EQ(s.attr(1, 1), 0x16);
  EXPECT_EQ(s.row(3).substr(9, 2), "\xdb\xb2");
  EXPECT_EQ(s.attr(3, 10), 0x07);
  EXPECT_EQ(status_, 0);
  ExpectClearedInLightCyan();
}

TEST_F(Fenwax, AFileGoneBeforeItsTurnEndsWithTheErrorReport) {
  Write("A.ANS", "A");
  Write("B.ANS", "B");
  // Removes B.ANS from the DOS directory when A has played.
  struct Remover : platform::Observer {
    std::filesystem::path victim;
    void moment(const platform::Machine&) override { std::filesystem::remove(victim); }
    void finish(const platform::Machine&, unsigned) override {}
  } remover;
  remover.victim = dir_.path() / "B.ANS";
  extra_observers_ = {&remover};
  Play("A.ANS B.ANS", "", /*capture_stdout=*/true);
  EXPECT_EQ(status_, 0);
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_NE(h().stdout_bytes().find("\r\nFile not found in module FENWAX   at address "),
            std::string::npos)
      << h().stdout_bytes();
}

TEST_F(Fenwax, InGraphicsMode6TheEndClearsWithoutAColour) {
  Write("A.ANS", "\x1b[=6h");
  Play("A.ANS", "", /*capture_stdout=*/true);
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_EQ(copies()[0].mode, 6);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(h().stdout_bytes(), "");         // no error report
  EXPECT_EQ(h().machine().video_mode(), 3);  // the starting mode again
}

}  // namespace
}  // namespace fenwax_test
