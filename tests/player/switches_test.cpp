// The switches of fenwax: /R, /S, /P, /D and /E, alone through the switch
// handler and whole through the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/player/fenwax_fixture.h"

namespace fenwax_test {
namespace {

// The options after handing `args` to the switch handler one by one.
player::PlayerOptions AfterSwitches(const std::vector<std::string>& args) {
  harness::Harness h;
  player::PlayerOptions out;
  console::Run(h.machine(), [&](console::Console& c) {
    player::Player p(c);
    for (const auto& a : args) p.HandleSwitch(a);
    out = p.options();
  });
  return out;
}

TEST(Switches, SpeedTakesZeroToNineAndLeavesOtherTextsAlone) {
  struct Case {
    std::vector<std::string> args;
    int speed;
  };
  const Case cases[] = {
      {{"/S9"}, 9},
      {{"/S12"}, 0},
      {{"/S89"}, 0},
      {{"/S05"}, 5},
      {{"/S4", "/S-1"}, 4},
      {{"/S4", "/SX"}, 4},
      {{"/S4", "/S"}, 4},
      {{"/S4", "/S9X"}, 4},
      {{"/S7", "/S3"}, 3},
      {{"/S4", "/S0"}, 0},
      {{"-S5/"}, 5},  // the letter is the second
                      // character
      {{"/S2.5"}, 2},
      {{"/S3.5"}, 4},  // rounded, halves to even
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(AfterSwitches(c.args).speed, c.speed);
  }
}

TEST(Switches, GapTakesAnyNumber) {
  struct Case {
    std::vector<std::string> args;
    int gap;
  };
  const Case cases[] = {
      {{"/D3"}, 3},     {{"/D0"}, 0}, {{"/D-1"}, -1},      {{"/D250"}, 250},
      {{"/D&H10"}, 16}, {{"/DX"}, 0}, {{"/D1", "/D7"}, 7}, {{"/D5", "/D"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(AfterSwitches(c.args).gap, c.gap);
  }
}

TEST(Switches, RepeatAndPauseAndTheLettersThatAreNotSwitches) {
  auto o = AfterSwitches({"/R"});
  EXPECT_TRUE(o.repeat);
  EXPECT_FALSE(o.pause);
  o = AfterSwitches({"/P"});
  EXPECT_TRUE(o.pause);
  EXPECT_FALSE(o.repeat);
  // FOO/R has the letter O; "/", "/Q9" and "R/" do nothing.
  o = AfterSwitches({"FOO/R", "/", "/Q9", "R/", "/X"});
  EXPECT_FALSE(o.repeat);
  EXPECT_FALSE(o.pause);
  EXPECT_EQ(o.speed, 0);
  EXPECT_EQ(o.gap, 0);
}

TEST_F(Fenwax, SwitchesArriveUpperCased) {
  Write("A.ANS", "\x1b[1mX\x1b[1mY");
  Play("/s5 a.ans");
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_NEAR(Ticks(copies()[0].at), 10.0 + 4 * kByteTicks, 0.001);
}

TEST_F(Fenwax, ANumberOutOfRangeEndsWithTheErrorReport) {
  Write("A.ANS", "X");
  Play("/D40000 A.ANS", "", /*capture_stdout=*/true);
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(copies().empty());
  EXPECT_NE(h().stdout_bytes().find("Overflow in module FENWAX"), std::string::npos)
      << h().stdout_bytes();
}

TEST_F(Fenwax, GapWaitsTheSecondsAfterEachFile) {
  Write("A.ANS", "A");
  Write("B.ANS", "B");
  struct Case {
    const char* gap;
    double seconds;
  };
  for (const Case& c : {Case{"/D3", 3}, Case{"/D0", 0}, Case{"/D-1", 0}}) {
    SCOPED_TRACE(c.gap);
    Play(std::string(c.gap) + " A.ANS B.ANS");
    ASSERT_EQ(copies().size(), 2u);
    EXPECT_NEAR(Ticks(copies()[0].at), kByteTicks, 0.001);  // A's one byte
    EXPECT_NEAR(Ticks(copies()[1].at), c.seconds * kTicksPerSecond + kByteTicks, 1.0);
    EXPECT_NEAR(end_ticks(), 2 * c.seconds * kTicksPerSecond, 2.0);
  }
}

TEST_F(Fenwax, ANegativeGapIsOnePollOfTheKeyboard) {
  // The key comes during the wait at A's last byte, an ESC; A then ends without
  // another poll.
  Write("A.ANS", "A\x1b");
  Write("B.ANS", "B");
  // The gap's one poll takes the key: the show ends before B.
  Play("/S1 /D-1 A.ANS B.ANS", "q@1");
  ASSERT_EQ(copies().size(), 1u);
  // Without a gap B's first poll takes it: B is opened and stops at once.
  Play("/S1 /D0 A.ANS B.ANS", "q@1");
  ASSERT_EQ(copies().size(), 2u);
  EXPECT_EQ(copies()[1].row(1), Row80("A"));
}

TEST_F(Fenwax, MidnightEndsTheGap) {
  Write("A.ANS", "A");
  Write("B.ANS", "B");
  start_ticks_ = platform::kTicksPerDay - 18;  // 23:59:59
  // The key only bounds a gap that would otherwise never end.
  Play("/D5 A.ANS B.ANS", "q@300");
  ASSERT_EQ(copies().size(), 2u);
  // The seconds since midnight start again at 0: the difference is negative.
  EXPECT_NEAR(Ticks(copies()[1].at), 18, 1.0);
  EXPECT_NEAR(end_ticks(), 18 + 5 * kTicksPerSecond, 2.0);
}

TEST_F(Fenwax, DuringTheGapArrowsAreIgnoredAndAnotherKeyEndsTheShow) {
  Write("A.ANS", "A");
  Write("B.ANS", "B");
  Play("/D3 A.ANS B.ANS", "left@10,right@20");
  ASSERT_EQ(copies().size(), 2u);
  EXPECT_NEAR(Ticks(copies()[1].at), 3 * kTicksPerSecond, 1.0);
  EXPECT_TRUE(h().tones().empty());

  Play("/D3 A.ANS B.ANS", "q@10");
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_NEAR(end_ticks(), 10.0, 0.01);

  // With repeat, the key in the gap ends the repeating too.
  Play("/R /D1 A.ANS", "q@40");
  ASSERT_EQ(copies().size(), 3u);  // at 0, 1 s and 2 s
  EXPECT_NEAR(end_ticks(), 40.0, 0.01);
  ExpectClearedInLightCyan();
}

// Each file writes its own name at the top-left, so that the copy taken as it
// finishes tells which file played.
class Expansion : public Fenwax {
 protected:
  void WriteNamed(const std::string& name) { Write(name, "\x1b[1;1H" + name + "            "); }
  std::vector<std::string> Played() const {
    std::vector<std::string> names;
    for (const auto& c : copies()) {
      std::string r = c.row(1);
      names.push_back(r.substr(0, r.find(' ')));
    }
    return names;
  }
  void SetUp() override {
    for (const char* n : {"A.ANS", "B.ANS", "C.TXT", "NOEXT", "Z.TXT", "Y.TXT"}) WriteNamed(n);
    Write("SUB.ANS/INNER.ANS", "");  // a directory
    Write(".HIDDEN.ANS", "");        // a hidden name on DOS
  }
};

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST_F(Expansion, TheExtensionIsCutToThreeAndLosesItsDot) {
  for (const char* tail : {"/E.ANS", "/EANS", "/EANSI", "/e.ans", "/E.ANSWERS"}) {
    SCOPED_TRACE(tail);
    Play(tail);
    EXPECT_EQ(Sorted(Played()), (std::vector<std::string>{"A.ANS", "B.ANS"}));
  }
}

TEST_F(Expansion, AloneItFindsTheFilesWithoutExtension) {
  Play("/E");
  EXPECT_EQ(Played(), (std::vector<std::string>{"NOEXT"}));
}

TEST_F(Expansion, NamesBeforeAndAfterKeepTheirPlaces) {
  Play("Z.TXT /EANS Y.TXT /E.TXT");
  auto played = Played();
  ASSERT_EQ(played.size(), 7u);
  EXPECT_EQ(played[0], "Z.TXT");
  EXPECT_EQ(Sorted({played[1], played[2]}), (std::vector<std::string>{"A.ANS", "B.ANS"}));
  EXPECT_EQ(played[3], "Y.TXT");
  EXPECT_EQ(Sorted({played[4], played[5], played[6]}),
            (std::vector<std::string>{"C.TXT", "Y.TXT", "Z.TXT"}));
}

TEST_F(Expansion, NoMatchStopsBeforeAnythingPlays) {
  struct Case {
    const char* tail;
    const char* message;
  };
  for (const Case& c : {Case{"/EXYZ", "No File with Extension \"XYZ\" Found!"},
                        Case{"A.ANS /E.TEXT", "No File with Extension \"TEX\" Found!"},
                        // Switches come first: the missing file is never looked at.
                        Case{"MISSING.ANS /EQ", "No File with Extension \"Q\" Found!"}}) {
    SCOPED_TRACE(c.tail);
    Play(c.tail);
    ExpectStop(c.message);
  }
}

TEST(Switches, ThePlaylistKeepsTheFirstThousandNames) {
  harness::TempDir dir;
  for (int i = 0; i < 1005; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.ANS", i);
    dir.write(name, "x");
  }
  dir.write("LAST.TXT", "x");
  harness::Options o;
  o.host_dir = dir.path().string();
  harness::Harness h(o);
  std::vector<std::string> list;
  console::Run(h.machine(), [&](console::Console& c) {
    player::Player p(c);
    p.HandleSwitch("/EANS");
    p.HandleSwitch("/ETXT");  // matches, but the list is full
    list = p.playlist();
  });
  ASSERT_EQ(list.size(), size_t(player::Player::kPlaylistSize));
  std::vector<std::string> sorted = Sorted(list);
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  for (const auto& name : list) ASSERT_EQ(name.substr(name.size() - 4), ".ANS") << name;
}

}  // namespace
}  // namespace fenwax_test
