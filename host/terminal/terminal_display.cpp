/*
 * Turns the machine's screen into terminal output. Frames start in present() when the machine
 * offers one, or in refresh() while it waits, and both go through draw(), which sends only the
 * difference from the last picture shown. Work put off by the rate limit, a resize or the wheel is
 * kept in flags that draw() clears. refresh() draws nothing before the first present() or after
 * finish(), since it needs the machine pointer kept between them.
 */
#include "host/terminal/terminal_display.h"

#include "host/terminal/cast.h"

namespace host {

namespace {

// How long the note about a small terminal stays in the top line.
constexpr uint64_t kNoteNs = 3'000'000'000ull;

}  // namespace

TerminalDisplay::TerminalDisplay(Writer write, NowNs now_ns, TerminalDisplayOptions options)
    : write_(std::move(write)), now_ns_(std::move(now_ns)), options_(options) {}

void TerminalDisplay::set_terminal_size(int cols, int rows) {
  term_cols_ = cols;
  term_rows_ = rows;
  size_changed_ = true;
  // Only marked here; draw() starts the three seconds, so they count from the first frame that
  // carries the note.
  note_pending_ = cols < kTermCols || rows < kScreenRows;
  if (!note_pending_) note_until_ns_ = 0;  // large enough now: the note goes at once
}

void TerminalDisplay::scroll(int notches) {
  if (!scrollback_) return;
  if (position_.scroll(notches * ScrollPosition::kRowsPerNotch, scrollback_->size()))
    view_moved_ = true;
}

size_t TerminalDisplay::scrolled_back() {
  return scrollback_ ? position_.back(scrollback_->size()) : 0;
}

void TerminalDisplay::present(const platform::Machine& m) {
  int cols = 0, rows = 0;
  if (resize_source_ && resize_source_(cols, rows)) set_terminal_size(cols, rows);
  // Kept past this call: refresh() reads the machine again, so it must stay alive until finish()
  // or a present() with another one.
  machine_ = &m;
  uint64_t now = now_ns_();
  bool forced = !drawn_ || size_changed_;
  if (!forced && now - last_frame_ns_ < kFrameIntervalNs) {
    // No copy is kept; the later refresh() composes from the machine's state at that time.
    behind_ = true;
    return;
  }
  draw(m, now, BlinkOnAt(now));
}

void TerminalDisplay::refresh(uint64_t now) {
  if (!machine_) return;
  int cols = 0, rows = 0;
  if (resize_source_ && resize_source_(cols, rows)) set_terminal_size(cols, rows);
  bool phase_change = composed_.has_blink && BlinkOnAt(now) != shown_blink_on_;
  bool note_done = note_shown_ && now >= note_until_ns_;
  if (!behind_ && !phase_change && !size_changed_ && !note_done && !view_moved_) return;
  // A resize skips the rate limit, while other reasons wait for the interval to pass.
  if (!size_changed_ && now - last_frame_ns_ < kFrameIntervalNs) return;
  draw(*machine_, now, BlinkOnAt(now));
}

uint64_t TerminalDisplay::next_refresh_ns(uint64_t now) const {
  if (!machine_) return UINT64_MAX;
  uint64_t next = UINT64_MAX;
  if (behind_ || size_changed_ || view_moved_) next = last_frame_ns_ + kFrameIntervalNs;
  if (note_shown_ && note_until_ns_ < next) next = note_until_ns_;
  if (composed_.has_blink) {
    // The next multiple strictly after `now`: with a phase of 100, 250 gives 300 and 300 gives
    // 400.
    uint64_t phase_end = (now / kBlinkPhaseNs + 1) * kBlinkPhaseNs;
    if (phase_end < next) next = phase_end;
  }
  return next;
}

void TerminalDisplay::finish(const platform::Machine& m) {
  int cols = 0, rows = 0;
  if (resize_source_ && resize_source_(cols, rows)) set_terminal_size(cols, rows);
  // Cleared after the size poll, which may have just asked for the note, so that the last picture
  // goes without it.
  note_until_ns_ = 0;
  note_pending_ = false;
  draw(m, now_ns_(), true);  // the last picture shows every cell
  machine_ = nullptr;
}

void TerminalDisplay::draw(const platform::Machine& m, uint64_t now, bool blink_on) {
  PcScreen live = ReadScreen(m);
  // Stays the live screen even when the view is scrolled back, because screen() and the listener
  // use it.
  composed_ = ComposeFrame(live, options_.ice);
  size_t back = scrolled_back();
  view_moved_ = false;
  TermFrame shown = ClipFrame(
      BlinkPhase(
          back ? ComposeFrame(ScrollbackView(*scrollback_, live, back), options_.ice) : composed_,
          blink_on),
      term_cols_, term_rows_);
  if (note_pending_) {
    note_pending_ = false;
    note_until_ns_ = now + kNoteNs;
  }
  note_shown_ = now < note_until_ns_;
  if (note_shown_) {
    // Short, so that it fits in narrow terminals too.
    OverlayNote(shown, "Terminal " + std::to_string(term_cols_) + "x" + std::to_string(term_rows_) +
                           ", needs " + std::to_string(kTermCols) + "x" +
                           std::to_string(kScreenRows));
  }
  // Ahead of the early return below, so the listener hears of frames that send nothing too.
  if (listener_) listener_(composed_);
  behind_ = false;
  shown_blink_on_ = blink_on;
  if (drawn_ && !size_changed_ && shown == shown_) {
    last_frame_ns_ = now;
    return;
  }
  // With no previous frame to compare against, the whole picture is rendered; `shown_` may be
  // replaced only afterwards.
  std::string bytes =
      RenderFrame(drawn_ && !size_changed_ ? &shown_ : nullptr, shown, options_.colors, state_);
  shown_ = std::move(shown);
  drawn_ = true;
  size_changed_ = false;
  last_frame_ns_ = now;
  if (bytes.empty()) return;
  write_(bytes);
  // Stamped with the machine's time, not the host's.
  if (recorder_) recorder_->output(m.now(), bytes);
}

}  // namespace host
