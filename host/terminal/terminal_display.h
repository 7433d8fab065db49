// The PC screen in a terminal: each frame composed from video memory, the
// BIOS data area and the adapter state, and only what changed sent, inside a
// synchronized update, at most 60 frames a second of host time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "host/core/scrollback.h"
#include "host/terminal/terminal_render.h"
#include "platform/machine.h"

namespace host {

class CastRecorder;

struct TerminalDisplayOptions {
  TermColors colors = TermColors::truecolor;
  bool ice = false;
};

class TerminalDisplay : public platform::Display {
 public:
  using Writer = std::function<void(std::string_view)>;
  using NowNs = std::function<uint64_t()>;
  // `write` sends bytes to the terminal; `now_ns` is the host's steady clock.
  TerminalDisplay(Writer write, NowNs now_ns, TerminalDisplayOptions options);

  // The terminal's size (after a resize, or a stop): everything is redrawn. Below 80x25 the frame
  // is cut to fit and the top line says, for a while, how large it must be.
  void set_terminal_size(int cols, int rows);
  // A source of size changes polled at each frame (true: the size changed).
  void set_resize_source(std::function<bool(int& cols, int& rows)> source) {
    resize_source_ = std::move(source);
  }
  void set_recorder(CastRecorder* recorder) { recorder_ = recorder; }
  // The blink bit as a bright background from the next frame on.
  void set_ice(bool ice) { options_.ice = ice; }
  // Called with the composed PC screen (every cell shown) after each frame.
  void set_frame_listener(std::function<void(const TermFrame&)> listener) {
    listener_ = std::move(listener);
  }

  // The rows that scrolled off, for scroll(); null: none to look back at.
  void set_scrollback(const Scrollback* rows) { scrollback_ = rows; }
  // The mouse wheel's `notches` (away from the user positive): the view
  // moves through the rows that scrolled off, drawn at the next frame; the
  // PC never sees it.
  void scroll(int notches);
  size_t scrolled_back();

  void present(const platform::Machine& m) override;
  void finish(const platform::Machine& m) override;

  // While the machine waits: draws a frame that present() had to hold back
  // for being too soon, the next blink phase once the rate allows, or the
  // whole screen after a resize.
  void refresh(uint64_t now_ns);
  // The host time at which refresh() will have something to draw; UINT64_MAX
  // for none.
  uint64_t next_refresh_ns(uint64_t now_ns) const;

  // The PC screen of the last frame with every cell shown (the live screen
  // however far back the view is).
  const TermFrame& screen() const { return composed_; }

 private:
  void draw(const platform::Machine& m, uint64_t now, bool blink_on);

  Writer write_;
  NowNs now_ns_;
  TerminalDisplayOptions options_;
  CastRecorder* recorder_ = nullptr;
  std::function<bool(int&, int&)> resize_source_;
  std::function<void(const TermFrame&)> listener_;
  int term_cols_ = kTermCols;
  int term_rows_ = kScreenRows;
  bool size_changed_ = true;
  uint64_t note_until_ns_ = 0;
  bool note_shown_ = false;
  bool note_pending_ = false;
  bool drawn_ = false;
  bool behind_ = false;  // a present() was held back
  bool shown_blink_on_ = true;
  const platform::Machine* machine_ = nullptr;  // the machine being shown
  uint64_t last_frame_ns_ = 0;
  TermFrame composed_;
  TermFrame shown_;
  TermState state_;
  const Scrollback* scrollback_ = nullptr;
  ScrollPosition position_;
  bool view_moved_ = false;  // scrolled since the last frame
};

}  // namespace host
