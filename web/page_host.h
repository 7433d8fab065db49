// The web host: the devices of a PC that runs inside a web page. The screen
// is drawn into an RGBA frame that the page puts on its canvas, in the PC's
// 8x16 font and colours as the window and the pictures draw them; the page's
// key events reach the PC keyboard; the speaker's switchings go to the page's
// Web Audio graph; the host clock is performance.now(), and its wait gives the
// browser its turn (Asyncify), so that the page stays responsive while the
// PC program waits.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "host/core/pc_screen.h"
#include "host/core/psf_font.h"
#include "host/core/screen_image.h"
#include "host/core/scrollback.h"
#include "platform/devices.h"

namespace web {

// The PC screen, drawn when the page asks for a frame; or, scrolled back
// (the page's wheel and scroll bar), the rows of the piece that went off the
// top, while the PC goes on underneath.
class CanvasDisplay : public platform::Display {
 public:
  // `four_three`: the screen stretched to the monitor's 4:3 shape.
  CanvasDisplay(const host::PsfFont& font, bool four_three)
      : font_(font), four_three_(four_three) {}
  void present(const platform::Machine& m) override;
  // Keeps a copy of the final screen: it stays on the canvas after the program.
  void finish(const platform::Machine& m) override;

  // The frame at host time `now_ms` (which sets the blink phases), RGBA, or
  // null when the canvas shows it already (nothing presented since, and no
  // blinking cell or cursor whose phase has changed).
  const uint8_t* frame(double now_ms);
  int width() const { return image_.width; }
  int height() const { return image_.height; }
  // The blink bit as a bright background from now on (--ice, or a piece's
  // SAUCE record under --ice=auto).
  void set_ice(bool ice) {
    dirty_ = dirty_ || ice != ice_;
    ice_ = ice;
  }

  // The rows of the piece that went off the top: an observer of the machine.
  host::ScrollbackObserver& scrollback() { return scrollback_; }
  size_t rows_kept() const { return scrollback_.rows().size(); }
  // Moves the view `rows` up (older) or, negative, down; true when it moved.
  bool scroll(int rows);
  // How many rows up from the live screen the view is (0: the live screen).
  size_t scrolled_back() { return position_.back(rows_kept()); }

 private:
  const host::PsfFont& font_;
  bool four_three_;
  const platform::Machine* machine_ = nullptr;  // while the program runs
  host::PcScreen kept_;                         // after it: the final screen
  bool have_screen_ = false;
  bool dirty_ = false;
  bool animated_ = false;  // the last frame has blinking cells or a cursor
  bool blink_on_ = true;
  bool cursor_on_ = true;
  bool ice_ = false;
  host::ScrollbackObserver scrollback_;
  host::ScrollPosition position_;
  host::RgbImage image_;
  std::vector<uint8_t> rgba_;
};

// The PC keyboard: the keys the page has handed over, oldest first, and the
// keys of a show replayed to a moment, each at the machine time it came at
// before. Each key handed to the PC is kept with its machine time, so that the
// same show can be replayed with them.
class PageKeys : public platform::KeySource {
 public:
  struct Timed {
    platform::Cycles at;
    platform::KeyPress key;
  };
  // A new run: `replay` its keys at their times, and `moment` (kNever for
  // none) the machine time at which `reached` is called once, from the key
  // collection the machine makes there.
  // `scripted`: the replayed keys instead of the page's (--keys).
  void start(std::vector<Timed> replay, platform::Cycles moment, std::function<void()> reached,
             bool scripted = false);
  void push(platform::KeyPress k) {
    if (!scripted_) keys_.push_back(k);
  }
  bool waiting() const { return !keys_.empty(); }
  void collect(platform::Cycles now, std::vector<platform::KeyPress>& out) override;
  platform::Cycles next_due() const override;
  bool live() const override { return !scripted_; }
  bool ended() const override { return scripted_ && next_replay_ >= replay_.size(); }
  // The keys of this run's show, with their machine times: those the PC got,
  // then those of the replay it had not come to yet (a replay stopped early
  // keeps the rest of the show's keys for the next).
  std::vector<Timed> show_keys() const;

 private:
  std::deque<platform::KeyPress> keys_;
  std::vector<Timed> replay_;
  size_t next_replay_ = 0;
  platform::Cycles moment_ = platform::kNever;
  std::function<void()> reached_;
  std::vector<Timed> taken_;
  bool scripted_ = false;
};

// performance.now(); a wait sleeps in the browser's event loop in short
// slices and ends early when a key has come. Work that goes on for long
// without a wait is given a break now and then, so that the page can draw
// and take keys.
//
// The clock can be paused: its time stands still meanwhile, and a wait does
// not end, whatever keys come (they wait for the PC, as in its buffer).
class PageClock : public platform::HostClock {
 public:
  explicit PageClock(const PageKeys& keys) : keys_(keys) {}
  uint64_t now_ns() override;
  void wait_until_ns(uint64_t t_ns) override;

  void pause(bool paused);
  bool paused() const { return paused_; }
  // Ends the program at its next wait, as if its input had ended; `stop(false)`
  // before a new run.
  void stop(bool stopping) { stopping_ = stopping; }
  // The clock's time in milliseconds: performance.now() less the pauses.
  double ms() const;

 private:
  const PageKeys& keys_;
  double last_break_ms_ = 0;
  bool paused_ = false;
  bool stopping_ = false;
  double paused_at_ms_ = 0;  // performance.now() when the pause began
  double paused_ms_ = 0;     // the pauses so far
};

// The speaker's switchings, handed to the page's audio graph with the host
// time (performance.now()) they happen at: machine time on the real clock
// follows the host's from the moment the machine was switched on, so the page
// places each switching on its audio clock at the machine's spacing, however
// late it was handed over.
class PageClock;
class PageSpeaker : public platform::SpeakerSink {
 public:
  explicit PageSpeaker(const PageClock& clock) : clock_(clock) {}
  // The machine is switched on now, or its time `at_s` is now (on the page's
  // clock, pauses left out). Silent: no switching goes to the page (a replay).
  void power_on(double at_s = 0);
  void set_silent(bool silent) { silent_ = silent; }
  void speaker(platform::Cycles at, bool on, uint32_t divisor) override;
  void finish(platform::Cycles at) override;

 private:
  const PageClock& clock_;
  double start_ms_ = 0;  // on the page's clock
  bool silent_ = false;
};

}  // namespace web
