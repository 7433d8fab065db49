// The window on a real X server (Xvfb, skipped without one): what other
// clients do to it.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/window/window.h"
#include "platform/machine.h"
#include "tests/support/host/font_fixture.h"
#include "tests/support/host/module_fixture.h"
#include "tests/support/scoped_env.h"

// Last: its macros (None, KeyPress, Status) would clash with the names above.
#include <X11/Xlib.h>

namespace {

using hosttest::ScopedEnv;

using fonttest::TestFont;

// An X server of the test's own (Xvfb on a free display), stopped at the end;
// display() is empty when there is none to start.
class PrivateXServer {
 public:
  PrivateXServer() {
    const char* xvfb = "/usr/bin/Xvfb";
    int fds[2];
    if (!std::filesystem::exists(xvfb) || ::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      // Quiet, and gone with the test should the test end early.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      ::execl(xvfb, xvfb, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
              "800x600x24", nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number once it takes clients.
    char buf[16];
    ssize_t n = pid_ > 0 ? ::read(fds[0], buf, sizeof buf - 1) : 0;
    ::close(fds[0]);
    if (n > 0) display_ = ":" + std::string(buf, size_t(n)).substr(0, std::strcspn(buf, "\n"));
  }
  ~PrivateXServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// What a run in a window did when another client destroyed the window.
enum class Outcome : int {
  ended_as_closed = 0,  // Xlib's default handler would have exited with 1
  no_window = 10,
  no_second_client = 11,
  not_one_window = 12,
  bad_status = 13,
  not_closed = 14,
  never_ended = 15,
};

// Opens a window on `display`, has another client destroy it and draws on.
Outcome RunDestroyedWindow(const std::string& display_name) {
  ScopedEnv display("DISPLAY", display_name.c_str());
  ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  host::WindowDisplay w(hosttest::BuiltModule().window(), TestFont(), false);
  uint64_t ms = 0;
  w.set_ms_clock([&] { return ms += 100; });  // every present draws
  std::string error;
  if (!w.open("destroyed", error)) {
    std::fprintf(stderr, "no window: %s\n", error.c_str());
    return Outcome::no_window;
  }
  platform::MachineConfig config;
  config.clock = platform::ClockKind::fast;
  platform::Devices devices;
  devices.display = &w;
  platform::Machine m(config, devices);
  // Another client destroys the window, as a window manager or xkill would.
  Display* other = XOpenDisplay(display_name.c_str());
  if (!other) return Outcome::no_second_client;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  XQueryTree(other, DefaultRootWindow(other), &root, &parent, &children, &count);
  if (count != 1) return Outcome::not_one_window;
  XDestroyWindow(other, children[0]);
  XFree(children);
  XSync(other, False);
  XCloseDisplay(other);
  // A program that draws on.
  int presented = 0;
  int status = m.run([&] {
    for (; presented < 100000; ++presented) {
      m.poke8(0xB8000, uint8_t(presented));
      w.present(m);
    }
  });
  w.linger();  // returns at once: the window is gone
  if (status != 0) return Outcome::bad_status;
  if (!w.closed()) return Outcome::not_closed;
  if (presented >= 100000) return Outcome::never_ended;
  return Outcome::ended_as_closed;
}

// The run in a child process: an Xlib error exit shows as a status, and what
// SDL's X11 libraries keep until the process ends is not this test's to check.
int RunInChild(const std::string& display) {
  pid_t pid = ::fork();
  if (pid == 0) {
    Outcome outcome = RunDestroyedWindow(display);
    SDL_Quit();
    ::_exit(int(outcome));
  }
  int rc = 0;
  if (pid < 0 || ::waitpid(pid, &rc, 0) != pid) return -1;
  return rc;
}

TEST(WindowDisplay, ADestroyRequestFromAnotherClientEndsTheShowAsACloseDoes) {
  int rc = 0;
  // A busy machine now and then has a fresh server refuse the first window;
  // a second server is asked before that counts.
  for (int attempt = 0; attempt < 2; ++attempt) {
    PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    rc = RunInChild(server.display());
    ASSERT_NE(rc, -1);
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != int(Outcome::no_window)) break;
  }
  ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << WTERMSIG(rc);
  EXPECT_EQ(WEXITSTATUS(rc), int(Outcome::ended_as_closed));
}

}  // namespace
