/*
 * Opens and gives back the terminal for the launcher: open() picks the colour depth, lets the
 * session take the terminal, then joins display and keyboard to it. The display reaches the
 * session through callbacks that hold this object's address: bytes go out through them, resizes
 * come in, and each frame it reports is kept as the screen to leave behind.
 */
#include "host/terminal_host.h"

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
  // On failure display_ and keys_ are not created, so display() and keys() must not be used.
  if (!session_.open(colors, error)) return false;
  TerminalDisplayOptions dopt;
  dopt.colors = colors;
  dopt.ice = options.ice;
  display_ = std::make_unique<TerminalDisplay>(
      [this](std::string_view bytes) { session_.write(bytes); }, SteadyNowNs, dopt);
  // These defaults are used only as storage: an unknown size leaves the display's own setting
  // alone.
  int cols = kTermCols, rows = kScreenRows;
  if (session_.size(cols, rows)) display_->set_terminal_size(cols, rows);
  display_->set_resize_source([this](int& c, int& r) { return session_.take_resize(c, r); });
  display_->set_frame_listener([this](const TermFrame& f) { session_.set_screen(f); });
  keys_ = std::make_unique<TerminalKeys>(session_.in_fd());
  return true;
}

void TerminalHost::close() {
  session_.restore();
}

}  // namespace host
