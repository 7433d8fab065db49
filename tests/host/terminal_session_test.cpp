// The terminal given back on every way out: a child process on a pseudo
// terminal takes it, then ends normally, by exit(), by a signal or by a crash;
// the terminal's modes must be as before, the alternate screen left, the
// terminal's own title back, and the PC screen up to the cursor's row written
// on the normal screen after an end, never after a signal or a crash.
#include "host/terminal_session.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

enum class End : uint8_t {
  restore = 0,
  exit_call = 1,
  sigterm = 2,
  sigint = 3,
  sighup = 4,
  abort_call = 5,
  segv = 6,
  untitled = 7  // restore() without a title ever set
};

// A title with controls that must not reach the terminal as such: ESC, BEL,
// a C1 string terminator in UTF-8.
const char kTitle[] = "fenwax: HONEY.ANS \x1b]2;EVIL\x07 \u009c\u263a";
const char kTitleSent[] = "\x1b]0;fenwax: HONEY.ANS  ]2;EVIL   \u263a\x1b\\";

// How often `what` occurs in `s`.
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t i = s.find(what); i != std::string::npos; i = s.find(what, i + 1)) ++n;
  return n;
}

host::TermFrame Screen() {
  host::TermFrame f(80, 25);
  const char* rows[] = {"Hello", "World", "Gone"};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; rows[r][c]; ++c) f.at(r, c).glyph = char32_t(rows[r][c]);
  for (int c = 0; c < 5; ++c) f.at(1, c).fg = 12;
  f.cursor_row = 1;  // the rows up to here stay
  return f;
}

[[noreturn]] void Child(int slave, End end) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(slave, 2);
  host::TerminalSession s;
  std::string error;
  if (!s.open(host::TermColors::ansi16, error)) _exit(3);
  if (end != End::untitled) s.set_title("fenwax: FIRST.ANS");
  s.write("PLAYING");
  if (end != End::untitled) s.set_title(kTitle);
  s.set_screen(Screen());
  switch (end) {
    case End::restore:
    case End::untitled:
      s.restore();
      _exit(0);
    case End::exit_call:
      std::exit(0);
    case End::sigterm:
      raise(SIGTERM);
      break;
    case End::sigint:
      raise(SIGINT);
      break;
    case End::sighup:
      raise(SIGHUP);
      break;
    case End::abort_call:
      std::abort();
    case End::segv:
      raise(SIGSEGV);
      break;
  }
  _exit(4);
}

// Reads the pty's output until the child `pid` is gone and nothing more
// comes; `status` gets its exit status.
void DrainUntilExit(int master, pid_t pid, std::string& out, int& status) {
  bool exited = false;
  for (int idle = 0; idle < 3;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) {
        out.append(buf, size_t(n));
        continue;
      }
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    if (exited) ++idle;
  }
  if (!exited) waitpid(pid, &status, 0);
}

struct Outcome {
  std::string out;
  int status = 0;
  termios before{};
  termios after{};
};

Outcome RunOnPty(End end) {
  Outcome o;
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  tcgetattr(slave, &o.before);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    Child(slave, end);
  }
  DrainUntilExit(master, pid, o.out, o.status);
  tcgetattr(slave, &o.after);
  close(slave);
  close(master);
  return o;
}

TEST(TerminalSession, RestoredOnEveryWayOut) {
  struct Case {
    End end;
    int signal;  // 0: a normal exit with status 0
  } cases[] = {{End::restore, 0},     {End::exit_call, 0},   {End::sigterm, SIGTERM},
               {End::sigint, SIGINT}, {End::sighup, SIGHUP}, {End::abort_call, SIGABRT},
               {End::segv, SIGSEGV}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.end));
    Outcome o = RunOnPty(c.end);
    if (c.signal) {
      // Re-raised with the default action: the parent sees the signal.
      ASSERT_TRUE(WIFSIGNALED(o.status)) << o.status;
      EXPECT_EQ(WTERMSIG(o.status), c.signal);
    } else {
      ASSERT_TRUE(WIFEXITED(o.status)) << o.status;
      EXPECT_EQ(WEXITSTATUS(o.status), 0);
    }
    // Raw mode while running, the old modes after.
    EXPECT_EQ(o.after.c_lflag & (ICANON | ECHO | ISIG), o.before.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(o.after.c_iflag, o.before.c_iflag);
    EXPECT_EQ(o.after.c_oflag, o.before.c_oflag);

    size_t enter = o.out.find("\x1b[?1049h");
    size_t playing = o.out.find("PLAYING");
    size_t leave = o.out.find("\x1b[?1049l");
    ASSERT_NE(enter, std::string::npos) << o.out;
    ASSERT_NE(leave, std::string::npos) << o.out;
    EXPECT_LT(enter, playing);
    EXPECT_LT(playing, leave);
    // The host cursor and autowrap back before leaving.
    EXPECT_NE(o.out.find("\x1b[?25h", playing), std::string::npos);
    EXPECT_NE(o.out.find("\x1b[?7h", playing), std::string::npos);
    std::string after = o.out.substr(leave);
    // A sequence a signal may have cut off is cancelled before leaving.
    EXPECT_EQ(o.out.rfind("\x18", leave), leave - std::string("\x18\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h").size());
    if (c.signal) {
      // Killed: the shell's screen as it was, nothing of the PC's on it.
      EXPECT_EQ(after.find("Hello"), std::string::npos) << after;
      EXPECT_EQ(after.find("World"), std::string::npos) << after;
    } else {
      // Ended: the PC screen up to the cursor row, in colour, then a new line.
      EXPECT_NE(after.find("Hello\x1b[0m\r\n"), std::string::npos) << after;
      EXPECT_NE(after.find("\x1b[0;91;40mWorld\x1b[0m\r\n"), std::string::npos) << after;
    }
    EXPECT_EQ(after.find("Gone"), std::string::npos);
    // Written once only, however many ways out were taken.
    EXPECT_EQ(after.find("Hello", after.find("Hello") + 1), std::string::npos);
    // The terminal's title saved once, before the first of ours; ours one line
    // of text; the saved one given back once, at the end.
    EXPECT_EQ(Count(o.out, "\x1b[22;0t"), 1u);
    EXPECT_LT(o.out.find("\x1b[22;0t"), o.out.find("\x1b]0;fenwax: FIRST.ANS\x1b\\"));
    EXPECT_LT(playing, o.out.find(kTitleSent)) << o.out;
    EXPECT_EQ(Count(o.out, "\x1b[23;0t"), 1u);
    EXPECT_LT(o.out.find(kTitleSent), o.out.find("\x1b[23;0t"));
    EXPECT_EQ(Count(o.out, "\x07"), 0u);
  }
}

// Runs `body` in a process of its own group on a new pseudo terminal: the
// group in the foreground, its parent (the session leader) in the same
// session, so that job control signals work. Returns the output and the exit
// status of the session leader, which runs `leader` on the child's pid.
struct JobOutcome {
  std::string out;
  int status = 0;
};

template <typename Body, typename Leader>
JobOutcome RunAsJob(Body body, Leader leader) {
  JobOutcome o;
  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(master);
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      tcsetpgrp(0, getpgrp());
      signal(SIGTTOU, SIG_DFL);
      body();
      _exit(0);
    }
    setpgid(job, job);
    tcsetpgrp(0, job);
    _exit(leader(job, slave));
  }
  close(slave);
  DrainUntilExit(master, pid, o.out, o.status);
  close(master);
  return o;
}

bool Canonical(int fd) {
  termios t{};
  tcgetattr(fd, &t);
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

// Two stops (SIGTSTP) and one stop the program never sees (SIGSTOP): each
// SIGTSTP gives the shell its modes, screen and title until continued; the
// title is pushed and popped in pairs, so the terminal's own comes back at the
// end whatever the stops.
TEST(TerminalSession, AStopGivesTheTerminalBackUntilContinued) {
  JobOutcome o = RunAsJob(
      [] {
        host::TerminalSession s;
        std::string error;
        if (!s.open(host::TermColors::ansi16, error)) _exit(3);
        s.write("BEFORE");
        s.set_title("fenwax: HONEY.ANS");
        bool ok = true;
        for (const char* mark : {"FIRST", "SECOND"}) {
          raise(SIGTSTP);
          // Continued: raw again, and a size change reported for a redraw.
          int cols = 0, rows = 0;
          ok = ok && s.take_resize(cols, rows) && !Canonical(0);
          s.write(mark);
        }
        raise(SIGSTOP);
        int cols = 0, rows = 0;
        ok = ok && s.take_resize(cols, rows) && !Canonical(0);
        s.write("AFTER");
        s.restore();
        _exit(ok ? 0 : 7);
      },
      [](pid_t job, int tty) {
        int st = 0;
        for (int stop = 0; stop < 3; ++stop) {
          if (waitpid(job, &st, WUNTRACED) != job || !WIFSTOPPED(st)) return 10;
          if (stop < 2 && !Canonical(tty)) return 11;  // the shell's modes while stopped
          tcsetpgrp(tty, job);
          kill(job, SIGCONT);
        }
        if (waitpid(job, &st, 0) != job || !WIFEXITED(st)) return 12;
        if (WEXITSTATUS(st) != 0) return WEXITSTATUS(st);
        return Canonical(tty) ? 0 : 13;
      });
  ASSERT_TRUE(WIFEXITED(o.status));
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
  size_t at = o.out.find("BEFORE");
  ASSERT_NE(at, std::string::npos);
  for (const char* mark : {"FIRST", "SECOND"}) {
    SCOPED_TRACE(mark);
    size_t left = o.out.find("\x1b[?1049l", at);
    size_t pop = o.out.find("\x1b[23;0t", at);
    size_t back = o.out.find("\x1b[?1049h", left);
    size_t push = o.out.find("\x1b[22;0t", pop);
    size_t next = o.out.find(mark, back);
    ASSERT_NE(next, std::string::npos);
    // The shell's title while stopped; ours again after.
    EXPECT_LT(left, back);
    EXPECT_LT(pop, back);
    EXPECT_LT(back, push);
    EXPECT_LT(push, o.out.find("\x1b]0;fenwax: HONEY.ANS\x1b\\", push));
    EXPECT_LT(o.out.find("\x1b]0;fenwax: HONEY.ANS\x1b\\", push), next);
    at = next;
  }
  // SIGSTOP: the terminal never left, nothing pushed again.
  size_t after = o.out.find("AFTER", at);
  ASSERT_NE(after, std::string::npos);
  EXPECT_EQ(o.out.substr(at, after - at).find("\x1b[22;0t"), std::string::npos);
  EXPECT_EQ(o.out.substr(at, after - at).find("\x1b[?1049"), std::string::npos);
  EXPECT_EQ(Count(o.out, "\x1b[22;0t"), 3u);
  EXPECT_EQ(Count(o.out, "\x1b[23;0t"), 3u);
  EXPECT_NE(o.out.find("\x1b[23;0t", after), std::string::npos);
}

TEST(TerminalSession, InTheBackgroundItStaysAway) {
  JobOutcome o = RunAsJob(
      [] {
        pid_t bg = fork();
        if (bg == 0) {
          setpgid(0, 0);  // a group of its own, not the terminal's foreground
          host::TerminalSession s;
          std::string error;
          bool ok = s.open(host::TermColors::ansi16, error);
          _exit(ok ? 1 : 0);
        }
        int st = 0;
        waitpid(bg, &st, WUNTRACED);
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 2);
      },
      [](pid_t job, int tty) {
        int st = 0;
        if (waitpid(job, &st, WUNTRACED) != job || !WIFEXITED(st)) return 20;
        if (WEXITSTATUS(st) != 0) return 21;
        return Canonical(tty) ? 0 : 22;
      });
  ASSERT_TRUE(WIFEXITED(o.status));
  EXPECT_EQ(WEXITSTATUS(o.status), 0);
  EXPECT_EQ(o.out.find("\x1b[?1049h"), std::string::npos);
}

TEST(TerminalSession, WithoutATitleOfOursTheTerminalsStaysUntouched) {
  Outcome o = RunOnPty(End::untitled);
  EXPECT_EQ(o.out.find("\x1b[22;0t"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("\x1b[23;0t"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find("\x1b]"), std::string::npos) << o.out;
}

TEST(TerminalSession, NoTerminalMeansNotAvailable) {
  pid_t pid = fork();
  if (pid == 0) {
    // A new session has no controlling terminal; standard output a pipe.
    setsid();
    int fds[2];
    if (pipe(fds) != 0) _exit(5);
    dup2(fds[1], 1);
    host::TerminalSession s;
    std::string error;
    bool ok = s.open(host::TermColors::ansi16, error);
    _exit(ok ? 1 : (error.empty() ? 2 : 0));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
