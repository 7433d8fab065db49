// The terminal display on a machine: frames at most 60 a second of host time
// with finish() always drawing, the blink by host time, the note for a small
// terminal, modes, the recording, and no byte of the PC screen reaching the
// terminal as itself.
#include "host/terminal/terminal_display.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/terminal/cast.h"
#include "host/terminal/terminal_host.h"
#include "host/text/cp437.h"
#include "host/text/utf8.h"
#include "tests/support/harness.h"

namespace {

class TerminalDisplayTest : public ::testing::Test {
 protected:
  TerminalDisplayTest() : display_(make({})) {}

  host::TerminalDisplay make(host::TerminalDisplayOptions opt) {
    return host::TerminalDisplay([this](std::string_view b) { out_.append(b); },
                                 [this] { return now_ns_; }, opt);
  }
  platform::Machine& m() { return h_.machine(); }
  void put(int row, int col, uint8_t ch, uint8_t attr) {
    uint32_t at = m().active_page_addr() + 2 * uint32_t(row * m().columns() + col);
    m().poke8(at, ch);
    m().poke8(at + 1, attr);
  }
  std::string take() {
    std::string s = out_;
    out_.clear();
    return s;
  }

  harness::Harness h_;
  std::string out_;
  uint64_t now_ns_ = 0;
  host::TerminalDisplay display_;
};

TEST_F(TerminalDisplayTest, AtMostSixtyFramesASecondButFinishAlwaysDraws) {
  display_.present(m());
  std::string first = take();
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);  // a whole repaint first

  put(0, 0, 'X', 0x1F);
  for (int i = 0; i < 10000; ++i) display_.present(m());  // all in the same instant
  EXPECT_EQ(take(), "");
  now_ns_ += host::kFrameIntervalNs;
  display_.present(m());
  std::string diff = take();
  EXPECT_NE(diff.find("X"), std::string::npos);
  EXPECT_LT(diff.size(), 64u) << "only the changed cell";
  EXPECT_EQ(diff.find("\x1b[?2026h"), std::string::npos) << "no synchronized update around it";

  put(0, 1, 'Y', 0x1F);
  display_.present(m());
  EXPECT_EQ(take(), "");  // too soon
  display_.finish(m());
  EXPECT_NE(take().find("Y"), std::string::npos);
  EXPECT_EQ(display_.screen().at(0, 1).glyph, U'Y');
}

// A frame present() held back for the rate is drawn while the machine waits,
// through the host clock's wait, as are the blink phases.
TEST_F(TerminalDisplayTest, HeldBackFramesAndBlinkAreDrawnDuringWaits) {
  struct FakeClock : platform::HostClock {
    uint64_t* now;
    std::vector<uint64_t> waits;
    uint64_t now_ns() override { return *now; }
    void wait_until_ns(uint64_t t) override {
      waits.push_back(t);
      *now = t;
    }
  } inner;
  inner.now = &now_ns_;
  host::TerminalClock clock(inner, display_);

  display_.present(m());
  take();
  EXPECT_EQ(display_.next_refresh_ns(now_ns_), UINT64_MAX);  // nothing to do
  put(0, 0, 'L', 0x07);
  now_ns_ += 1000;
  display_.present(m());  // too soon: held back
  EXPECT_EQ(take(), "");
  display_.refresh(now_ns_);
  EXPECT_EQ(take(), "");  // still too soon
  EXPECT_EQ(display_.next_refresh_ns(now_ns_), host::kFrameIntervalNs);
  // The machine waits a second for a key: the clock wakes for the frame first.
  clock.wait_until_ns(now_ns_ + 1'000'000'000);
  ASSERT_EQ(inner.waits.size(), 1u);
  EXPECT_EQ(inner.waits[0], host::kFrameIntervalNs);
  EXPECT_NE(take().find('L'), std::string::npos);
  EXPECT_EQ(display_.next_refresh_ns(now_ns_), UINT64_MAX);
  clock.wait_until_ns(now_ns_ + 1'000'000'000);
  EXPECT_EQ(inner.waits.back(), host::kFrameIntervalNs + 1'000'000'000);
  EXPECT_EQ(take(), "");

  // A blinking cell: the waits end at each phase.
  put(0, 1, 'K', 0x87);
  now_ns_ = 2 * host::kBlinkPhaseNs + 10;  // an on phase
  display_.present(m());
  take();
  uint64_t phase_end = 3 * host::kBlinkPhaseNs;
  EXPECT_EQ(display_.next_refresh_ns(now_ns_), phase_end);
  clock.wait_until_ns(now_ns_ + 1'000'000'000);
  EXPECT_EQ(inner.waits.back(), phase_end);
  std::string off = take();
  EXPECT_NE(off.find(' '), std::string::npos);
  EXPECT_EQ(off.find('K'), std::string::npos);
  clock.wait_until_ns(now_ns_ + 1'000'000'000);
  EXPECT_NE(take().find('K'), std::string::npos);
}

// The wheel looks back through the rows that scrolled off: drawn at the next
// frame (a wait draws it), the PC's own screen (what stays on exit) live
// underneath, the PC's changes shown once the view is back at the bottom.
TEST_F(TerminalDisplayTest, TheWheelShowsOlderRowsAndComesBackToTheLiveScreen) {
  host::Scrollback rows;
  for (int i = 0; i < 10; ++i) {
    put(0, 0, uint8_t('A' + i), 0x07);
    rows.scrolling(m(), m().active_page(), 0, 1);
  }
  put(0, 0, 'L', 0x07);
  display_.set_scrollback(&rows);
  display_.present(m());
  take();
  display_.scroll(1);  // three rows up: H, I, J above the live screen
  EXPECT_EQ(display_.scrolled_back(), 3u);
  EXPECT_EQ(take(), "") << "drawn at the next frame, not at once";
  EXPECT_EQ(display_.next_refresh_ns(now_ns_), host::kFrameIntervalNs);
  now_ns_ += host::kFrameIntervalNs;
  display_.refresh(now_ns_);
  std::string up = take();
  EXPECT_NE(up.find('H'), std::string::npos);
  EXPECT_NE(up.find('J'), std::string::npos);
  EXPECT_EQ(display_.screen().at(0, 0).glyph, U'L') << "the PC's screen stays live";
  // The PC plays on underneath.
  put(24, 5, 'P', 0x07);
  now_ns_ += host::kFrameIntervalNs;
  display_.present(m());
  EXPECT_EQ(take().find('P'), std::string::npos) << "the live screen's last rows are out of view";
  // Down past the bottom: the live screen with the PC's change.
  display_.scroll(-5);
  EXPECT_EQ(display_.scrolled_back(), 0u);
  now_ns_ += host::kFrameIntervalNs;
  display_.refresh(now_ns_);
  std::string down = take();
  EXPECT_NE(down.find('L'), std::string::npos);
  EXPECT_NE(down.find('P'), std::string::npos);
  // Without rows to look back at the wheel does nothing.
  host::TerminalDisplay plain = make({});
  plain.scroll(1);
  EXPECT_EQ(plain.scrolled_back(), 0u);
}

TEST_F(TerminalDisplayTest, BlinkFollowsHostTimeAtThePcRate) {
  put(3, 4, 'B', 0x8C);
  display_.present(m());
  take();
  // 16 frames of 60 Hz on, 16 off.
  now_ns_ = host::kBlinkPhaseNs + 1;
  display_.present(m());
  std::string off = take();
  EXPECT_NE(off.find("\x1b[4;5H"), std::string::npos) << off;
  EXPECT_EQ(off.find('B'), std::string::npos);
  now_ns_ = 2 * host::kBlinkPhaseNs + 1;
  display_.present(m());
  EXPECT_NE(take().find('B'), std::string::npos);
  // The final picture shows the blinking cell whatever the phase.
  now_ns_ = host::kBlinkPhaseNs + 5'000'000;
  display_.finish(m());
  EXPECT_EQ(display_.screen().at(3, 4).glyph, U'B');
}

TEST_F(TerminalDisplayTest, IceShowsTheBlinkBitAsABrightBackground) {
  auto ice = make({host::TermColors::ansi16, true});
  put(0, 0, 'I', 0x9E);
  ice.present(m());
  std::string first = take();
  EXPECT_NE(first.find("\x1b[93;104mI"), std::string::npos) << first;
  now_ns_ = host::kBlinkPhaseNs + 1;
  ice.present(m());
  EXPECT_EQ(take(), "");  // nothing blinks
}

TEST_F(TerminalDisplayTest, SmallTerminalDrawsWhatFitsAndSaysHowLargeItMustBe) {
  display_.set_terminal_size(40, 10);
  put(0, 0, 'T', 0x07);
  put(9, 39, 'V', 0x07);
  put(10, 0, 'W', 0x07);  // below the terminal
  display_.present(m());
  std::string first = take();
  EXPECT_NE(first.find("Terminal 40x10, needs 80x25"), std::string::npos);
  EXPECT_NE(first.find('V'), std::string::npos);
  EXPECT_EQ(first.find('W'), std::string::npos);
  EXPECT_EQ(first.find("\x1b[11;"), std::string::npos);
  // The note goes after a while and the PC's top line comes back, also while
  // the machine waits.
  EXPECT_EQ(display_.next_refresh_ns(now_ns_), now_ns_ + 3'000'000'000ull);
  now_ns_ += 4'000'000'000ull;
  display_.refresh(now_ns_);
  std::string later = take();
  EXPECT_NE(later.find('T'), std::string::npos);
  EXPECT_EQ(later.find("Terminal "), std::string::npos);

  // A resize redraws everything.
  int polls = 0;
  display_.set_resize_source([&](int& c, int& r) {
    if (polls++) return false;
    c = 100;
    r = 30;
    return true;
  });
  now_ns_ += 1;  // even too soon for a frame
  display_.present(m());
  std::string again = take();
  EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(again.find('W'), std::string::npos);
  EXPECT_EQ(again.find("Terminal "), std::string::npos);

  // A resize while the machine waits is drawn by the wait.
  polls = 0;
  display_.refresh(now_ns_);
  EXPECT_NE(take().find("\x1b[2J"), std::string::npos);

  // Grown while the note still shows: it goes with the redraw.
  display_.set_terminal_size(70, 20);
  display_.present(m());
  EXPECT_NE(take().find("Terminal 70x20"), std::string::npos);
  display_.set_terminal_size(80, 25);
  display_.present(m());
  std::string grown = take();
  EXPECT_EQ(grown.find("Terminal "), std::string::npos);
  EXPECT_NE(grown.find('T'), std::string::npos);
}

TEST_F(TerminalDisplayTest, FortyColumnAndMonochromeModes) {
  m().bios().set_mode(1);
  put(0, 0, 'w', 0x0A);
  put(0, 1, 0xDB, 0x0A);
  display_.present(m());
  take();
  const host::TermFrame& f = display_.screen();
  EXPECT_EQ(f.at(0, 0).glyph, U'w');
  EXPECT_EQ(f.at(0, 1).glyph, U' ');
  EXPECT_EQ(f.at(0, 2).glyph, U'\u2588');
  EXPECT_EQ(f.at(0, 3).glyph, U'\u2588');

  harness::Options o;
  o.config.adapter = platform::Adapter::mono;
  harness::Harness mono(o);
  EXPECT_EQ(mono.machine().video_mode(), 7);
  uint32_t at = mono.machine().active_page_addr();
  mono.machine().poke8(at, 'r');
  mono.machine().poke8(at + 1, 0x70);
  auto d = make({});
  d.present(mono.machine());
  EXPECT_EQ(d.screen().at(0, 0).fg, 0);
  EXPECT_EQ(d.screen().at(0, 0).bg, 7);
}

// Every ESC the display sends starts one of its own CSI sequences; no other
// control byte, no C1 control; the glyphs are the CP437 ones.
void ExpectOnlyOwnSequences(const std::string& out) {
  for (size_t i = 0; i < out.size(); ++i) {
    auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B) {
      ASSERT_LT(i + 1, out.size());
      ASSERT_EQ(out[i + 1], '[') << "at " << i;
      size_t k = i + 2;
      while (k < out.size() && ((out[k] >= '0' && out[k] <= '9') || out[k] == ';' || out[k] == '?'))
        ++k;
      ASSERT_LT(k, out.size());
      EXPECT_NE(std::string("HABCDJmhl").find(out[k]), std::string::npos) << "final " << out[k];
      i = k;
    } else if (b < 0x20) {
      EXPECT_TRUE(b == '\r' || b == '\n') << "control byte " << int(b) << " at " << i;
    } else if (b == 0xC2 && i + 1 < out.size()) {
      auto n = static_cast<unsigned char>(out[i + 1]);
      EXPECT_FALSE(n >= 0x80 && n < 0xA0) << "C1 control at " << i;
    }
  }
}

TEST_F(TerminalDisplayTest, NoByteOfTheScreenReachesTheTerminalAsItself) {
  // Title changes, DCS, CSI and the C1 introducers as they would stand in
  // video memory after a file wrote them as characters.
  const std::string hostile =
      "\x1b]0;owned\x07\x1bP1$qm\x1b\\\x1b[2J\x9b"
      "31m\x90\x9d\x07\x08";
  for (int i = 0; i < 256; ++i) put(i / 80, i % 80, uint8_t(i), 0x07);
  for (size_t i = 0; i < hostile.size(); ++i) put(5, int(i), uint8_t(hostile[i]), 0x07);
  display_.present(m());
  std::string out = take();
  ExpectOnlyOwnSequences(out);
  EXPECT_EQ(out.find("owned\x07"), std::string::npos);
  // The ESC of the file shows as its glyph, the left arrow.
  std::string arrow_then_bracket;
  host::AppendUtf8(arrow_then_bracket, U'\u2190');
  arrow_then_bracket += "]0;owned";
  EXPECT_NE(out.find(arrow_then_bracket), std::string::npos);
}

TEST_F(TerminalDisplayTest, RecordsWhatTheTerminalGetsWithMachineTimes) {
  harness::TempDir dir;
  host::CastRecorder rec;
  std::string error;
  ASSERT_TRUE(rec.open((dir.path() / "a.cast").string(), 80, 25, error)) << error;
  display_.set_recorder(&rec);
  display_.present(m());
  put(1, 1, 'R', 0x07);
  h_.run([&] {
    for (int i = 0; i < 19; ++i) m().bios().read_ticks(), m().halt();  // about a second
    now_ns_ += host::kFrameIntervalNs;
    display_.present(m());
  });
  rec.close();
  std::ifstream in(dir.path() / "a.cast");
  std::string header, first, second, extra;
  std::getline(in, header);
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(header.rfind("{\"version\": 2, \"width\": 80, \"height\": 25", 0), 0u) << header;
  EXPECT_EQ(first.rfind("[0.000000, \"o\", \"\\u001b[?7l", 0), 0u) << first.substr(0, 60);
  EXPECT_EQ(second.rfind("[1.0", 0), 0u) << second.substr(0, 40);
  EXPECT_NE(second.find("R"), std::string::npos);
}

}  // namespace
