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
#include <vector>

#include "host/core/pc_screen.h"
#include "host/core/psf_font.h"
#include "host/core/screen_image.h"
#include "platform/devices.h"

namespace web {

// The PC screen, drawn when the page asks for a frame.
class CanvasDisplay : public platform::Display {
 public:
  explicit CanvasDisplay(const host::PsfFont& font) : font_(font) {}
  void present(const platform::Machine& m) override;
  // Keeps a copy of the final screen: it stays on the canvas after the program.
  void finish(const platform::Machine& m) override;

  // The frame at host time `now_ms` (which sets the blink phases), RGBA, or
  // null when the canvas shows it already (nothing presented since, and no
  // blinking cell or cursor whose phase has changed).
  const uint8_t* frame(double now_ms);
  int width() const { return image_.width; }
  int height() const { return image_.height; }

 private:
  const host::PsfFont& font_;
  const platform::Machine* machine_ = nullptr;  // while the program runs
  host::PcScreen kept_;                         // after it: the final screen
  bool have_screen_ = false;
  bool dirty_ = false;
  bool animated_ = false;  // the last frame has blinking cells or a cursor
  bool blink_on_ = true;
  bool cursor_on_ = true;
  host::RgbImage image_;
  std::vector<uint8_t> rgba_;
};

// The PC keyboard: the keys the page has handed over, oldest first.
class PageKeys : public platform::KeySource {
 public:
  void push(platform::KeyPress k) { keys_.push_back(k); }
  bool waiting() const { return !keys_.empty(); }
  void collect(platform::Cycles now, std::vector<platform::KeyPress>& out) override;
  platform::Cycles next_due() const override { return platform::kNever; }
  bool live() const override { return true; }
  bool ended() const override { return false; }

 private:
  std::deque<platform::KeyPress> keys_;
};

// performance.now(); a wait sleeps in the browser's event loop in short
// slices and ends early when a key has come. Work that goes on for long
// without a wait is given a break now and then, so that the page can draw
// and take keys.
class PageClock : public platform::HostClock {
 public:
  explicit PageClock(const PageKeys& keys) : keys_(keys) {}
  uint64_t now_ns() override;
  void wait_until_ns(uint64_t t_ns) override;

 private:
  const PageKeys& keys_;
  double last_break_ms_ = 0;
};

// The speaker's switchings, handed to the page's audio graph with the host
// time (performance.now()) they happen at: machine time on the real clock
// follows the host's from the moment the machine was switched on, so the page
// places each switching on its audio clock at the machine's spacing, however
// late it was handed over.
class PageSpeaker : public platform::SpeakerSink {
 public:
  // The machine is switched on now; `now_ms` is the host's clock.
  void power_on(double now_ms) { start_ms_ = now_ms; }
  void speaker(platform::Cycles at, bool on, uint32_t divisor) override;
  void finish(platform::Cycles at) override;

 private:
  double start_ms_ = 0;
};

}  // namespace web
