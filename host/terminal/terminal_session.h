// The host terminal while a program runs: raw mode, the alternate screen, the
// host cursor hidden, a title of our own, the mouse reported when asked for;
// and its restoring on every way out, with the terminal's own modes and title
// back. When the program ends (its own end, a key, a runtime error, exit())
// the PC's last screen stays on the normal screen up to the cursor's row, as
// on a PC, and the shell goes on below it; when it is killed (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT) or crashes, the normal screen is exactly as the
// shell left it, to the cell.
#pragma once

#include <string>
#include <string_view>

#include "host/terminal/terminal_render.h"

namespace host {

class TerminalSession {
 public:
  TerminalSession() = default;
  ~TerminalSession() { restore(); }
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Takes the terminal: the host's standard output when it is one, else
  // /dev/tty. False (with the reason) when there is none; nothing is changed then.
  // `colors` is the depth the screen is left in on exit. With `mouse` the
  // terminal reports the mouse wheel (and buttons) as input, given back
  // with the other modes on every way out.
  bool open(TermColors colors, std::string& error, bool mouse = false);
  bool active() const { return active_; }
  // Whether open() would find a terminal in the foreground (nothing changed).
  static bool Available();
  int out_fd() const { return out_fd_; }
  int in_fd() const { return in_fd_; }  // raw mode input; the host clock waits on it

  // The terminal's size in cells; false when it cannot be known.
  bool size(int& cols, int& rows) const;
  // True once after the terminal was resized (SIGWINCH), with the new size.
  bool take_resize(int& cols, int& rows);

  // All of `bytes` to the terminal.
  void write(std::string_view bytes);
  // The PC screen to leave behind on exit (composed, every cell shown).
  void set_screen(const TermFrame& screen);
  // The terminal's title (window and icon, OSC 0) in UTF-8, cut to
  // kMaxTitleBytes. The title the terminal had is saved on its stack at the
  // first change (XTWINOPS 22) and given back on the way out (23).
  void set_title(std::string_view utf8);
  static constexpr size_t kMaxTitleBytes = 1024;

  // Leaves the alternate screen, writes the PC screen up to its cursor row,
  // restores the modes. Safe to call twice; the signal handlers do the same.
  void restore();

  // The terminal hung up (its input ended, or a write found it gone): from
  // now on nothing more is written to it, the restoring included.
  void hang_up();
  bool hung_up() const;

 private:
  bool active_ = false;
  int out_fd_ = -1;
  int in_fd_ = -1;
  bool own_out_ = false;
};

}  // namespace host
