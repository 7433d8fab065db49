// The terminal back end as the launcher wires it: the session (raw mode, the
// alternate screen, restoring), the display and the keyboard on one terminal.
#pragma once

#include <memory>
#include <string>

#include "host/cli/host_clock.h"
#include "host/cli/options.h"
#include "host/terminal/terminal_display.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_session.h"
#include "platform/machine.h"

namespace host {

// The depth for --colors: auto asks the environment (COLORTERM, TERM).
TermColors ColorsFor(ColorDepth depth, const char* colorterm, const char* term);

// The host clock as the machine sees it while the terminal shows its screen:
// an idle wait also draws the frame the display held back for the rate, and
// the blink phases, so that the picture is never left behind during a wait.
class TerminalClock : public platform::HostClock {
 public:
  // `keys` (may be null) is told when a wait ended on terminal input at `input_fd`.
  TerminalClock(platform::HostClock& inner, TerminalDisplay& display, TerminalKeys* keys = nullptr,
                int input_fd = -1)
      : inner_(inner), display_(display), keys_(keys), input_fd_(input_fd) {}
  uint64_t now_ns() override { return inner_.now_ns(); }
  void wait_until_ns(uint64_t t_ns) override;

 private:
  void note_input();
  platform::HostClock& inner_;
  TerminalDisplay& display_;
  TerminalKeys* keys_;
  int input_fd_;
};

class TerminalHost {
 public:
  TerminalHost() = default;
  ~TerminalHost() { close(); }
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  // Takes the terminal; false with the reason when there is none (the caller
  // then runs without a display).
  bool open(const HostOptions& options, std::string& error);
  bool is_open() const { return session_.active(); }
  // The terminal hung up during the run (the show then ended as on Esc and
  // nothing more was written to it): the host's failure, status 1.
  bool hung_up() const { return session_.hung_up(); }

  TerminalDisplay& display() { return *display_; }
  // The terminal's title while the program runs (see TerminalSession::set_title).
  void set_title(const std::string& utf8) { session_.set_title(utf8); }

  // Puts the terminal into a machine's devices: the display, the keyboard when
  // `keyboard` (no key script) with `clock` waking on terminal input, and a
  // host clock over `clock` whose waits keep the picture up to date; with
  // --mouse, the observer of the rows the wheel scrolls back through.
  void attach(platform::Devices& devices, SteadyClock& clock, bool keyboard);

  // Gives the terminal back, leaving the PC's last screen on the normal screen.
  void close();

 private:
  TerminalSession session_;
  std::unique_ptr<TerminalDisplay> display_;
  std::unique_ptr<TerminalKeys> keys_;
  std::unique_ptr<TerminalClock> clock_;
  std::unique_ptr<ScrollbackObserver> scrollback_;  // with --mouse
};

}  // namespace host
