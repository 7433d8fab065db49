/*
 * Joins the terminal session, display and keyboard and plugs them into a machine. open() must
 * succeed before attach() has any effect; close() hands the terminal back. During a run the
 * machine waits through TerminalClock, which uses idle time to refresh the picture and to notice
 * typed input.
 */
#include "host/terminal/terminal_host.h"

#include <poll.h>
#include <time.h>

#include <cstdlib>

namespace host {

namespace {

uint64_t SteadyNowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

}  // namespace

// May return before `t_ns`: if the display is due at 5 ms and the machine at 20, it returns at
// about 5.
void TerminalClock::wait_until_ns(uint64_t t_ns) {
  uint64_t now = inner_.now_ns();
  display_.refresh(now);
  uint64_t wake = display_.next_refresh_ns(now);
  if (wake < t_ns) {
    // Wake for the display; the machine then waits again for the rest.
    inner_.wait_until_ns(wake);
    // The clock is read anew, since `now` dates from before the wait.
    display_.refresh(inner_.now_ns());
  } else {
    inner_.wait_until_ns(t_ns);
  }
  note_input();
}

// Polls with a zero timeout, so it never blocks. Input found makes the next collect() read at once
// instead of waiting out the read interval.
void TerminalClock::note_input() {
  if (!keys_ || input_fd_ < 0) return;
  pollfd p{input_fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) keys_->input_seen();
}

// An explicit depth wins; the environment's values count only for `automatic`.
TermColors ColorsFor(ColorDepth depth, const char* colorterm, const char* term) {
  switch (depth) {
    case ColorDepth::ansi16:
      return TermColors::ansi16;
    case ColorDepth::ansi256:
      return TermColors::ansi256;
    case ColorDepth::truecolor:
      return TermColors::truecolor;
    case ColorDepth::automatic:
      break;
  }
  return DetectTermColors(colorterm, term);
}

bool TerminalHost::open(const HostOptions& options, std::string& error) {
  TermColors colors = ColorsFor(options.colors, std::getenv("COLORTERM"), std::getenv("TERM"));
  if (!session_.open(colors, error, options.mouse)) return false;
  TerminalDisplayOptions dopt;
  dopt.colors = colors;
  dopt.ice = options.ice;
  display_ = std::make_unique<TerminalDisplay>(
      [this](std::string_view bytes) { session_.write(bytes); }, SteadyNowNs, dopt);
  int cols = kTermCols, rows = kScreenRows;
  if (session_.size(cols, rows)) display_->set_terminal_size(cols, rows);
  display_->set_resize_source([this](int& c, int& r) { return session_.take_resize(c, r); });
  // The session keeps a copy of each composed screen, which close() leaves on the normal screen.
  display_->set_frame_listener([this](const TermFrame& f) { session_.set_screen(f); });
  keys_ = std::make_unique<TerminalKeys>(session_.in_fd());
  // Once the keyboard finds the terminal gone, the session stops writing to it.
  keys_->set_hang_up_listener([this] { session_.hang_up(); });
  if (options.mouse) {
    scrollback_ = std::make_unique<ScrollbackObserver>();
    display_->set_scrollback(&scrollback_->rows());
    keys_->set_wheel_listener([this](int notches) { display_->scroll(notches); });
  }
  return true;
}

// The devices get plain pointers while this object keeps ownership, so it must outlive their use.
// Without `keyboard` the clock gets no keys and -1, which turns note_input() off.
void TerminalHost::attach(platform::Devices& devices, SteadyClock& clock, bool keyboard) {
  if (!is_open()) return;
  devices.display = display_.get();
  if (scrollback_) devices.observers.push_back(scrollback_.get());
  clock_ = std::make_unique<TerminalClock>(clock, *display_, keyboard ? keys_.get() : nullptr,
                                           keyboard ? session_.in_fd() : -1);
  devices.host_clock = clock_.get();
  if (keyboard) {
    devices.keys = keys_.get();
    clock.set_input_fd(session_.in_fd());
  }
}

// Harmless when repeated, as restore() returns at once if the session is inactive; the destructor
// relies on this after an explicit close.
void TerminalHost::close() {
  session_.restore();
}

}  // namespace host
