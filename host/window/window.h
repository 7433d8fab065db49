// The PC screen in a window of its own: video memory drawn in the PC's font
// at twice its size, blinking characters and cursor at the adapter's rates,
// the CGA graphics modes at character-cell level. Keys typed into the window
// reach the PC keyboard, and a wait of the real clock wakes when one comes.
// The mouse wheel scrolls back through the rows that went off the top (the
// PC never sees it, and plays on underneath); scrolled down again to the
// bottom the window shows the live screen. Closing the window ends the
// program, as switching the PC off would. The window itself is the window
// and sound module's (see host/window/sdl_module.h).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/core/scrollback.h"
#include "host/media/font.h"
#include "host/media/picture.h"
#include "host/window/sdl_module.h"
#include "platform/devices.h"

namespace host {

class WindowDisplay : public platform::Display {
 public:
  // `window`: the module's window, not yet open.
  WindowDisplay(std::unique_ptr<ModuleWindow> window, PsfFont font, bool ice);
  ~WindowDisplay() override;
  WindowDisplay(const WindowDisplay&) = delete;
  WindowDisplay& operator=(const WindowDisplay&) = delete;

  // Opens the window; false with a message in `error` when no video device
  // can be had (no display, no driver), so the caller can fall back.
  bool open(const std::string& title, std::string& error);
  void set_title(const std::string& utf8);
  std::string title() const;  // as the window has it
  // The blink bit as a bright background from the next frame on.
  void set_ice(bool ice) { ice_ = ice; }
  // A line of code page 437 text (the piece's SAUCE line) drawn in the PC's
  // font, centred, in a strip one cell high under the screen, where the
  // window has room for it below the monitor's shape; empty: none.
  void set_caption(const std::string& cp437);
  // The strip as drawn (for tests): empty for none.
  const RgbImage& caption() const { return caption_; }
  void present(const platform::Machine& m) override;
  void finish(const platform::Machine& m) override;

  // Handles the window's pending events; keys go to the key queue. Redraws
  // the last screen when its blink phase has changed.
  void pump();
  // Waits up to `ms` for the window's next event, then handles what came as pump() does.
  void wait(int ms);
  // Handles one event; true when it gave a key.
  bool handle(const WindowEvent& e);
  // Keys typed so far and not taken.
  std::deque<platform::KeyPress>& keys() { return keys_; }
  bool closed() const { return closed_; }
  bool is_open() const { return open_; }
  // What the window keeps of the rows that scrolled off, for the machine's
  // observers: the window shows them on the mouse wheel.
  platform::Observer& scrollback() { return scrollback_; }
  // How many rows up from the live screen the window shows.
  size_t scrolled_back() { return position_.back(scrollback_.rows().size()); }
  // The last frame drawn (for tests).
  const RgbImage& frame() const { return image_; }
  // Frames drawn: a screen presented again unchanged, in the same phases, is not.
  uint64_t frames_drawn() const { return frames_; }

  // After the program: the last screen stays until the window is closed or a
  // key is pressed in it, as the PC's screen stays when a program ends.
  void linger();
  // Throws the program's end once the window has been closed.
  void end_if_closed();
  // The host's milliseconds that time the blink and the frames (tests set their own).
  void set_ms_clock(std::function<uint64_t()> clock) { ms_clock_ = std::move(clock); }

 private:
  void draw(const platform::Machine& m, uint64_t now_ms);
  // The frame of the live screen `live`, as far back as the view is scrolled.
  void draw_screen(const PcScreen& live, uint64_t now_ms);
  uint64_t now_ms() const;

  std::unique_ptr<ModuleWindow> window_;
  PsfFont font_;
  bool ice_;
  bool open_ = false;
  const platform::Machine* machine_ = nullptr;  // the screen last presented
  RgbImage image_;
  uint64_t frames_ = 0;
  uint64_t last_draw_ms_ = 0;
  bool pending_ = false;  // a present skipped by the frame limit
  bool blink_on_ = true;  // the phases of the last frame drawn
  bool cursor_on_ = true;
  bool animated_ = false;  // the last frame blinks (characters or cursor)
  PcScreen screen_;        // the screen of the last frame drawn
  PcScreen live_;          // the PC's own screen at that frame
  RgbImage caption_;
  ScrollbackObserver scrollback_;
  ScrollPosition position_;
  bool drawn_ice_ = false;
  bool exposed_ = false;     // uncovered or resized: shown whole again
  bool view_moved_ = false;  // scrolled by the wheel since the last frame
  bool finishing_ = false;
  bool closed_ = false;
  bool end_thrown_ = false;
  std::deque<platform::KeyPress> keys_;
  std::function<uint64_t()> ms_clock_;
};

// The PC keyboard fed from the window.
class WindowKeys : public platform::KeySource {
 public:
  explicit WindowKeys(WindowDisplay& window) : window_(window) {}
  void collect(platform::Cycles now, std::vector<platform::KeyPress>& out) override;
  platform::Cycles next_due() const override { return platform::kNever; }
  bool live() const override { return true; }
  bool ended() const override { return false; }

 private:
  WindowDisplay& window_;
};

// The host's steady clock for the real machine clock with a window: a wait
// sleeps in the window's event queue, so a key or a blink wakes it.
class WindowClock : public platform::HostClock {
 public:
  explicit WindowClock(WindowDisplay& window) : window_(window) {}
  uint64_t now_ns() override;
  void wait_until_ns(uint64_t t_ns) override;

 private:
  WindowDisplay& window_;
};

}  // namespace host
