// The terminal back end as the launcher wires it: the session (raw mode, the
// alternate screen, restoring), the display and the keyboard on one terminal.
#pragma once

#include <memory>
#include <string>

#include "host/options.h"
#include "host/terminal_display.h"
#include "host/terminal_keys.h"
#include "host/terminal_session.h"

namespace host {

// The depth for --colors: auto asks the environment (COLORTERM, TERM).
TermColors ColorsFor(ColorDepth depth, const char* colorterm, const char* term);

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

  TerminalDisplay& display() { return *display_; }
  TerminalKeys& keys() { return *keys_; }
  int input_fd() const { return session_.in_fd(); }  // for SteadyClock::set_input_fd
  TerminalSession& session() { return session_; }

  // Gives the terminal back, leaving the PC's last screen on the normal screen.
  void close();

 private:
  TerminalSession session_;
  std::unique_ptr<TerminalDisplay> display_;
  std::unique_ptr<TerminalKeys> keys_;
};

}  // namespace host
