// Whole-program runs of fenwax for the tests: a temporary DOS directory, the
// headless harness with a key script, and copies of the screen at every
// moment the player marks (each time a file has finished playing).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "player/player.h"
#include "tests/support/harness.h"

namespace fenwax_test {

// Ticks of machine time.
inline double Ticks(platform::Cycles c) {
  return double(c) / double(platform::kTickCycles);
}
constexpr double kTicksPerSecond = double(platform::kPitHz) / double(platform::kTickCycles);
// The machine time one played byte costs on the fast clock: 1024 cycles.
constexpr double kByteTicks = 1.0 / 64;

// The active text page as it stood at one moment.
struct ScreenCopy {
  platform::Cycles at = 0;
  uint8_t mode = 0;
  int columns = 0;
  std::vector<uint8_t> cells;  // character, attribute; 25 rows
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < columns; ++c) s.push_back(char(cells[size_t(2 * ((r - 1) * columns + c))]));
    return s;
  }
  uint8_t ch(int r, int c) const { return cells[size_t(2 * ((r - 1) * columns + c - 1))]; }
  uint8_t attr(int r, int c) const { return cells[size_t(2 * ((r - 1) * columns + c - 1) + 1)]; }
};

class ScreenCopies : public platform::Observer {
 public:
  // A show that should have ended long ago (a repeat nothing stops) ends the run
  // with status 99 instead of running forever.
  static constexpr size_t kMaxCopies = 1100;

  void moment(const platform::Machine& m) override {
    if (copies.size() >= kMaxCopies) throw platform::ProgramExit{99};
    ScreenCopy copy;
    copy.at = m.now();
    copy.mode = m.video_mode();
    copy.columns = m.columns();
    const uint32_t base = m.active_page_addr();
    for (uint32_t i = 0; i < uint32_t(25 * copy.columns * 2); ++i)
      copy.cells.push_back(m.peek8(base + i));
    copies.push_back(std::move(copy));
  }
  void finish(const platform::Machine&, unsigned) override {}
  std::vector<ScreenCopy> copies;
};

// `text` blank-filled to 80 columns.
inline std::string Row80(const std::string& text) {
  return text + std::string(80 - text.size(), ' ');
}

class Fenwax : public ::testing::Test {
 protected:
  // Runs fenwax with `tail` as its command tail in the test's directory.
  void Play(const std::string& tail, const std::string& keys = "", bool capture_stdout = false) {
    copies_ = std::make_unique<ScreenCopies>();
    harness::Options o;
    o.config.command_tail = " " + tail;
    o.host_dir = dir_.path().string();
    o.config.start_ticks = start_ticks_;
    o.keys = keys;
    o.capture_stdout = capture_stdout;
    o.observers = {copies_.get()};
    o.observers.insert(o.observers.end(), extra_observers_.begin(), extra_observers_.end());
    o.display = display_;
    h_ = std::make_unique<harness::Harness>(o);
    repeat_cut_ = false;
    status_ = player::RunFenwax(h_->machine(), &repeat_cut_);
  }
  void Write(const std::string& name, const std::string& bytes) { dir_.write(name, bytes); }

  const std::vector<ScreenCopy>& copies() const { return copies_->copies; }
  harness::Harness& h() { return *h_; }
  double end_ticks() const { return Ticks(h_->machine().now()); }

  // Three rising tones of 2 ticks (66/32 of a tick as the tone player counts), one after another.
  void ExpectAlert() const {
    auto tones = h_->tones();
    ASSERT_EQ(tones.size(), 3u);
    const double freqs[] = {500, 1000, 1500};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(tones[i].freq_hz, freqs[i], 1.0) << i;
      EXPECT_NEAR(tones[i].ticks(), 66.0 / 32, 1.0 / 32) << i;
      if (i > 0) {
        EXPECT_NEAR(Ticks(tones[i].start), Ticks(tones[i - 1].start + tones[i - 1].length),
                    1.0 / 32);
      }
    }
  }
  // The player's own stop: `message` between two empty lines, from the top-left
  // where the screen's cursor started; nothing played; the program's return
  // code `status`.
  void ExpectStop(const std::string& message, int status = 0) {
    EXPECT_EQ(status_, status);
    EXPECT_EQ(h_->row(1), Row80(""));
    EXPECT_EQ(h_->row(2), Row80(message));
    EXPECT_EQ(h_->row(3), Row80(""));
    EXPECT_TRUE(copies().empty());
    ExpectAlert();
    // The one-second pause (18 tick changes) follows the third tone's start.
    auto tones = h_->tones();
    if (tones.size() == 3) {
      EXPECT_NEAR(end_ticks() - Ticks(tones[2].start), 18.0, 1.0);
    }
  }
  // The end of every show: the whole screen blank in light cyan on black.
  void ExpectClearedInLightCyan() {
    for (int r = 1; r <= 25; ++r) {
      EXPECT_EQ(h_->row(r), Row80("")) << "row " << r;
      for (int c = 1; c <= 80; ++c) ASSERT_EQ(h_->attr(r, c), 0x0B) << r << "," << c;
    }
  }

  harness::TempDir dir_;
  std::unique_ptr<ScreenCopies> copies_;
  std::unique_ptr<harness::Harness> h_;
  int status_ = -1;
  bool repeat_cut_ = false;   // the player ended a repeat that nothing could end
  uint32_t start_ticks_ = 0;  // the time of day at power-on
  std::vector<platform::Observer*> extra_observers_;
  platform::Display* display_ = nullptr;  // a display of the test's own, if any
};

}  // namespace fenwax_test
