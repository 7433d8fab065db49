#include "host/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/media/output_file.h"

namespace host {

namespace {

// What the signal handlers need to put the terminal back. One terminal per
// process, so one copy; only async-signal-safe calls touch it there.
struct Saved {
  volatile sig_atomic_t active = 0;
  int in_fd = -1;
  int out_fd = -1;
  termios modes{};
  termios raw{};
  TermColors colors = TermColors::ansi16;
  volatile sig_atomic_t have_screen = 0;
  int cols = 0;
  int rows = 0;
  int cursor_row = 0;
  // The screen as last shown, kept before have_screen is set; left unbuilt
  // until then, so that a run without a terminal touches none of its pages.
  union Cells {
    Cells() {}
    TermCell at[kTermCols * kScreenRows];
  } cells;
  char row_text[RowTextCapacity(kTermCols)];
  // Our title, once set: the terminal's own is saved on its title stack.
  volatile sig_atomic_t pushed = 0;
  volatile sig_atomic_t title_len = 0;
  char title[TerminalSession::kMaxTitleBytes];
  // Stopped by SIGTSTP with the terminal given to the shell: the stop
  // handler takes it again when continued.
  volatile sig_atomic_t stopped = 0;
  // The terminal hung up: nothing more is written to it.
  volatile sig_atomic_t hung_up = 0;
  // The terminal reports the mouse's buttons and wheel while we have it.
  volatile sig_atomic_t mouse = 0;
};

Saved g_saved;
volatile sig_atomic_t g_resized = 0;
bool g_handlers_installed = false;

// Into the alternate screen with the host's cursor hidden and no autowrap;
// and out again: a sequence a signal cut off cancelled (CAN), an unfinished
// frame's synchronized update ended, then the normal screen as the shell left
// it, its cursor where it was.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr char kLeave[] = "\x18\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
// The mouse's buttons and wheel reported (X10 presses, SGR's form), and no more.
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";

// XTWINOPS: the window and icon titles pushed on the terminal's title stack,
// and popped back; OSC 0 sets both.
constexpr char kPushTitle[] = "\x1b[22;0t";
constexpr char kPopTitle[] = "\x1b[23;0t";
constexpr char kTitleStart[] = "\x1b]0;";
constexpr char kTitleEnd[] = "\x1b\\";

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGFPE,  SIGILL, SIGABRT};

void WriteAll(int fd, const char* p, size_t n) {
  if (g_saved.hung_up) return;
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w > 0) {
      p += w;
      n -= size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      pollfd pf{fd, POLLOUT, 0};
      if (::poll(&pf, 1, 1000) > 0) continue;
    }
    if (w < 0 && (errno == EIO || errno == ENXIO) && fd == g_saved.out_fd) g_saved.hung_up = 1;
    return;  // the terminal is gone
  }
}

void WriteStr(int fd, const char* s) {
  WriteAll(fd, s, std::strlen(s));
}

// Into our modes and out of them (async-signal-safe).
void WriteEnter(int fd) {
  WriteStr(fd, kEnter);
  if (g_saved.mouse) WriteStr(fd, kMouseOn);
}
void WriteLeave(int fd) {
  WriteStr(fd, kLeave);
  if (g_saved.mouse) WriteStr(fd, kMouseOff);
}

// Our title again, after a stop (async-signal-safe).
void WriteTitle(int fd) {
  WriteStr(fd, kTitleStart);
  WriteAll(fd, g_saved.title, size_t(g_saved.title_len));
  WriteStr(fd, kTitleEnd);
}

// Async-signal-safe: write(), tcsetattr() and plain memory only. With
// `keep_screen` (the program ended) the PC's last screen stays on the normal
// screen up to its cursor row, the shell going on below it; else (a signal,
// a crash) the normal screen is left exactly as the shell had it.
void RestoreNow(bool keep_screen) {
  if (!g_saved.active) return;
  g_saved.active = 0;
  g_saved.stopped = 0;
  int fd = g_saved.out_fd;
  if (g_saved.hung_up) return;  // nobody to give it back to
  WriteLeave(fd);
  if (keep_screen && g_saved.have_screen) {
    int last = g_saved.cursor_row;
    if (last >= g_saved.rows) last = g_saved.rows - 1;
    for (int r = 0; r <= last; ++r) {
      size_t n = FormatRowText(&g_saved.cells.at[r * g_saved.cols], g_saved.cols, g_saved.colors,
                               g_saved.row_text);
      WriteAll(fd, g_saved.row_text, n);
    }
  }
  if (g_saved.pushed) {
    g_saved.pushed = 0;
    WriteStr(fd, kPopTitle);
  }
  tcsetattr(g_saved.in_fd, TCSAFLUSH, &g_saved.modes);
}

void OnFatalSignal(int sig) {
  int saved_errno = errno;
  RestoreNow(false);
  RemoveTemporaryFiles();  // no half-written file left beside its target
  // Then as if we had never caught it: the default action, the status a
  // shell expects.
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved_errno;
}

void OnResize(int) {
  g_resized = 1;
}

// Back from a stop: raw mode and the alternate screen again, all redrawn,
// our title pushed again over the shell's (popped at the stop).
void Resume() {
  if (!g_saved.active || g_saved.hung_up) return;
  tcsetattr(g_saved.in_fd, TCSANOW, &g_saved.raw);
  WriteEnter(g_saved.out_fd);
  if (g_saved.pushed) {
    WriteStr(g_saved.out_fd, kPushTitle);
    WriteTitle(g_saved.out_fd);
  }
  g_resized = 1;
}

// Continued. After SIGTSTP the stop handler, still inside its raise(),
// takes the terminal again; after a stop we never saw (SIGSTOP) the
// terminal was never given away, so only its modes are set again (the shell
// may have reset them) and the screen redrawn.
void OnContinue(int) {
  int saved_errno = errno;
  if (g_saved.active && !g_saved.stopped && !g_saved.hung_up &&
      tcgetpgrp(g_saved.in_fd) == getpgrp()) {  // never stopped again for it (SIGTTOU)
    tcsetattr(g_saved.in_fd, TCSANOW, &g_saved.raw);
    g_resized = 1;
  }
  errno = saved_errno;
}

// SIGTSTP from outside (Ctrl-Z is a PC key in raw mode): the shell gets its
// terminal back while we are stopped.
void OnStop(int sig) {
  int saved_errno = errno;
  bool gave_back = g_saved.active && !g_saved.hung_up;
  if (gave_back) {
    g_saved.stopped = 1;
    WriteLeave(g_saved.out_fd);
    if (g_saved.pushed) WriteStr(g_saved.out_fd, kPopTitle);
    tcsetattr(g_saved.in_fd, TCSADRAIN, &g_saved.modes);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine {};
  sigaction(sig, &dfl, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);  // stops here until SIGCONT
  sigaction(sig, &mine, nullptr);
  if (gave_back && g_saved.stopped) {
    g_saved.stopped = 0;
    Resume();
  }
  errno = saved_errno;
}

void AtExit() {
  RestoreNow(true);
}

void InstallHandlers() {
  if (g_handlers_installed) return;
  g_handlers_installed = true;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnFatalSignal;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : kFatalSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    // A signal the parent told us to ignore stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction winch {};
  sigemptyset(&winch.sa_mask);
  winch.sa_handler = OnResize;
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, nullptr);
  struct sigaction cont {};
  sigemptyset(&cont.sa_mask);
  cont.sa_handler = OnContinue;
  cont.sa_flags = SA_RESTART;
  sigaction(SIGCONT, &cont, nullptr);
  struct sigaction stop {};
  sigemptyset(&stop.sa_mask);
  stop.sa_handler = OnStop;
  stop.sa_flags = SA_RESTART;
  struct sigaction old_stop {};
  sigaction(SIGTSTP, nullptr, &old_stop);
  if (old_stop.sa_handler != SIG_IGN) sigaction(SIGTSTP, &stop, nullptr);
  std::atexit(AtExit);
}

// The terminal to take: the host's standard output when it is one, else
// /dev/tty (`own`: opened here); its input opened anew, so that the host's
// standard input may be anything (-1 when none can be had).
bool FindTerminal(int& out, int& in, bool& own, std::string& error) {
  out = -1;
  own = false;
  if (isatty(STDOUT_FILENO)) {
    out = STDOUT_FILENO;
  } else {
    out = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (out < 0 || !isatty(out)) {
      if (out >= 0) ::close(out);
      error = "no terminal";
      return false;
    }
    own = true;
  }
  in = -1;
  if (own) {
    in = out;
  } else {
    const char* name = ttyname(out);
    if (name) in = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (in < 0 && isatty(STDIN_FILENO)) in = STDIN_FILENO;
  }
  return true;
}

// Raw mode: bytes as typed, none echoed, no signals from keys, output as sent.
termios RawModes(const termios& modes) {
  termios raw = modes;
  raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

bool TerminalSession::open(TermColors colors, std::string& error, bool mouse) {
  if (active_) return true;
  int out = -1, in = -1;
  bool own = false;
  if (!FindTerminal(out, in, own, error)) return false;
  termios modes{};
  if (in >= 0 && tcgetpgrp(in) >= 0 && tcgetpgrp(in) != getpgrp()) {
    // In the background: raw mode would stop us (SIGTTOU); run without.
    error = "not in the terminal's foreground";
    if (in != out && in != STDIN_FILENO) ::close(in);
    if (own) ::close(out);
    return false;
  }
  if (in < 0 || tcgetattr(in, &modes) != 0) {
    error = "cannot read the terminal's modes";
    if (in >= 0 && in != out && in != STDIN_FILENO) ::close(in);
    if (own) ::close(out);
    return false;
  }
  termios raw = RawModes(modes);
  g_saved.in_fd = in;
  g_saved.out_fd = out;
  g_saved.modes = modes;
  g_saved.raw = raw;
  g_saved.colors = colors;
  g_saved.have_screen = 0;
  g_saved.pushed = 0;
  g_saved.title_len = 0;
  g_saved.stopped = 0;
  g_saved.hung_up = 0;
  g_saved.mouse = mouse;
  InstallHandlers();
  g_saved.active = 1;
  if (tcsetattr(in, TCSANOW, &raw) != 0) {
    g_saved.active = 0;
    error = "cannot put the terminal in raw mode";
    return false;
  }
  active_ = true;
  out_fd_ = out;
  in_fd_ = in;
  own_out_ = own;
  // The alternate screen, the host's cursor hidden, no autowrap.
  WriteEnter(out);
  write("\x1b[H\x1b[2J");
  return true;
}

bool TerminalSession::Available() {
  int out = -1, in = -1;
  bool own = false;
  std::string error;
  if (!FindTerminal(out, in, own, error)) return false;
  bool ok = in >= 0 && tcgetpgrp(in) == getpgrp();
  if (in >= 0 && in != out && in != STDIN_FILENO) ::close(in);
  if (own) ::close(out);
  return ok;
}

bool TerminalSession::size(int& cols, int& rows) const {
  winsize ws{};
  if (out_fd_ < 0 || ioctl(out_fd_, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0)
    return false;
  cols = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

bool TerminalSession::take_resize(int& cols, int& rows) {
  if (!g_resized) return false;
  g_resized = 0;
  return size(cols, rows);
}

void TerminalSession::write(std::string_view bytes) {
  if (out_fd_ >= 0) WriteAll(out_fd_, bytes.data(), bytes.size());
}

void TerminalSession::set_screen(const TermFrame& screen) {
  if (!active_) return;
  int cols = screen.cols < kTermCols ? screen.cols : kTermCols;
  int rows = screen.rows < kScreenRows ? screen.rows : kScreenRows;
  g_saved.have_screen = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) g_saved.cells.at[r * cols + c] = screen.at(r, c);
  g_saved.cols = cols;
  g_saved.rows = rows;
  g_saved.cursor_row = screen.cursor_row;
  g_saved.have_screen = rows > 0 && cols > 0;
}

void TerminalSession::set_title(std::string_view utf8) {
  if (!active_) return;
  // One line of text: a control character (C0, DEL, C1 as UTF-8) becomes a
  // blank, so that nothing in it can end the sequence early or start another.
  std::string text;
  for (size_t i = 0; i < utf8.size(); ++i) {
    uint8_t c = uint8_t(utf8[i]);
    if (c == 0xC2 && i + 1 < utf8.size() && uint8_t(utf8[i + 1]) >= 0x80 &&
        uint8_t(utf8[i + 1]) <= 0x9F) {
      text += ' ';
      ++i;
    } else {
      text += c < 0x20 || c == 0x7F ? ' ' : char(c);
    }
  }
  // Cut at a character's start.
  if (text.size() > kMaxTitleBytes) {
    size_t n = kMaxTitleBytes;
    while (n > 0 && (uint8_t(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
  }
  std::string bytes;
  if (!g_saved.pushed) bytes += kPushTitle;
  bytes += kTitleStart;
  bytes += text;
  bytes += kTitleEnd;
  // The handlers write the title again after a stop: never half of one.
  g_saved.title_len = 0;
  std::memcpy(g_saved.title, text.data(), text.size());
  g_saved.title_len = sig_atomic_t(text.size());
  g_saved.pushed = 1;
  write(bytes);
}

void TerminalSession::hang_up() {
  g_saved.hung_up = 1;
}

bool TerminalSession::hung_up() const {
  return g_saved.hung_up != 0 && out_fd_ >= 0;
}

void TerminalSession::restore() {
  if (!active_) return;
  RestoreNow(true);
  active_ = false;
  if (in_fd_ >= 0 && in_fd_ != out_fd_ && in_fd_ != STDIN_FILENO) ::close(in_fd_);
  if (own_out_ && out_fd_ >= 0) ::close(out_fd_);
  in_fd_ = out_fd_ = -1;
  own_out_ = false;
}

}  // namespace host
