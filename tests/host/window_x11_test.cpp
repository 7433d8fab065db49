// The window on a real X server (Xvfb, skipped without one): where it opens
// and what it shows, as another client sees it; its title; what other
// clients do to it.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/window.h"
#include "platform/machine.h"
#include "tests/host/font_fixture.h"
#include "tests/host/module_fixture.h"
#include "tests/host/scoped_env.h"

// Last: its macros (None, KeyPress, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using hosttest::ScopedEnv;

host::PsfFont TestFont() {
  host::PsfFont f;
  std::string error;
  EXPECT_TRUE(f.parse(fonttest::Psf2(fonttest::TestGlyphs(), 16), error)) << error;
  return f;
}

// An X server of the test's own (Xvfb on a free display), stopped at the end;
// display() is empty when there is none to start.
class PrivateXServer {
 public:
  explicit PrivateXServer(const char* screen = "800x600x24") {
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
              screen, nullptr);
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
  // further servers are asked before that counts.
  for (int attempt = 0; attempt < 4; ++attempt) {
    PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    rc = RunInChild(server.display());
    ASSERT_NE(rc, -1);
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != int(Outcome::no_window)) break;
  }
  ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << WTERMSIG(rc);
  EXPECT_EQ(WEXITSTATUS(rc), int(Outcome::ended_as_closed));
}

// On a 1024x768 screen the 640x400 frame opens 640x480 (scale 1 in the
// monitor's shape; 1280 would not fit) at the screen's centre; the window's
// pixels are the frame's, each scanline shown once or twice, evenly; made
// wider than it is high, the picture keeps its shape, letterboxed in black;
// the title reaches other clients as UTF-8 in the C locale.
Outcome RunShapeAndTitle(const std::string& display_name) {
  std::setlocale(LC_ALL, "C");
  ScopedEnv display("DISPLAY", display_name.c_str());
  ScopedEnv driver("SDL_VIDEODRIVER", "x11");
  host::WindowDisplay w(hosttest::BuiltModule().window(), TestFont(), false);
  std::string error;
  if (!w.open("fenwax: caf\u00e9 \u2665", error)) {
    std::fprintf(stderr, "no window: %s\n", error.c_str());
    return Outcome::no_window;
  }
  platform::MachineConfig config;
  config.clock = platform::ClockKind::fast;
  platform::Devices devices;
  devices.display = &w;
  platform::Machine m(config, devices);
  for (uint32_t i = 0; i < 80 * 25; ++i) {  // something different in every cell
    m.poke8(0xB8000 + 2 * i, uint8_t(i * 7));
    m.poke8(0xB8001 + 2 * i, uint8_t(i | 0x08) & 0x7F);
  }
  w.present(m);
  Display* other = XOpenDisplay(display_name.c_str());
  if (!other) return Outcome::no_second_client;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  XQueryTree(other, DefaultRootWindow(other), &root, &parent, &children, &count);
  if (count != 1) return Outcome::not_one_window;
  Window win = children[0];
  XFree(children);
  int failures = 0;
  auto expect = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "not so: %s\n", what);
      ++failures;
    }
  };
  XWindowAttributes a{};
  XGetWindowAttributes(other, win, &a);
  int wx = 0, wy = 0;
  Window child;
  XTranslateCoordinates(other, win, DefaultRootWindow(other), 0, 0, &wx, &wy, &child);
  std::fprintf(stderr, "window %dx%d at %d,%d\n", a.width, a.height, wx, wy);
  expect(a.width == 640 && a.height == 480, "640x480");
  expect(wx == 192 && wy == 144, "centred");
  // The picture: window row y shows frame row y * 400 / 480.
  auto matches = [&](int px, int py, int pw, int ph) {
    XImage* img = XGetImage(other, win, px, py, unsigned(pw), unsigned(ph), AllPlanes, ZPixmap);
    if (!img) return false;
    bool same = true;
    for (int y = 0; y < ph && same; ++y)
      for (int x = 0; x < pw && same; ++x) {
        uint32_t want = w.frame().pixel(x * 640 / pw, y * 400 / ph);
        same = (uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF) == want;
        if (!same) std::fprintf(stderr, "pixel %d,%d\n", x, y);
      }
    XDestroyImage(img);
    return same;
  };
  expect(matches(0, 0, 640, 480), "the frame in 4:3");
  // Wider: 1000x500 holds scale 1, 640x480, centred in black.
  XResizeWindow(other, win, 1000, 500);
  XSync(other, False);
  for (int i = 0; i < 200; ++i) {
    w.wait(5);
    w.present(m);
    XGetWindowAttributes(other, win, &a);
    if (a.width == 1000) break;
  }
  for (int i = 0; i < 20; ++i) w.wait(5);  // the new size's events
  w.present(m);
  XSync(other, False);
  expect(a.width == 1000 && a.height == 500, "resized");
  expect(matches(180, 10, 640, 480), "the frame letterboxed");
  XImage* corner = XGetImage(other, win, 0, 0, 180, 500, AllPlanes, ZPixmap);
  bool black = corner != nullptr;
  for (int y = 0; black && y < 500; y += 7)
    for (int x = 0; black && x < 180; x += 7) black = (XGetPixel(corner, x, y) & 0xFFFFFF) == 0;
  if (corner) XDestroyImage(corner);
  expect(black, "black beside");
  // The title as UTF-8, not through the C locale.
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(other, win, XInternAtom(other, "_NET_WM_NAME", False), 0, 1024, False,
                     AnyPropertyType, &type, &format, &n, &after, &data);
  std::string name = data ? std::string(reinterpret_cast<char*>(data), n) : "";
  if (data) XFree(data);
  expect(type == XInternAtom(other, "UTF8_STRING", False), "UTF8_STRING");
  expect(name == "fenwax: caf\u00e9 \u2665", "the title in UTF-8");
  w.set_title("fenwax: \u263a");
  XSync(other, False);
  data = nullptr;
  XGetWindowProperty(other, win, XInternAtom(other, "_NET_WM_NAME", False), 0, 1024, False,
                     AnyPropertyType, &type, &format, &n, &after, &data);
  name = data ? std::string(reinterpret_cast<char*>(data), n) : "";
  if (data) XFree(data);
  expect(name == "fenwax: \u263a", "a new title in UTF-8");
  XCloseDisplay(other);
  return failures ? Outcome::bad_status : Outcome::ended_as_closed;
}

int RunShapeInChild(const std::string& display) {
  pid_t pid = ::fork();
  if (pid == 0) {
    Outcome outcome = RunShapeAndTitle(display);
    SDL_Quit();
    ::_exit(int(outcome));
  }
  int rc = 0;
  if (pid < 0 || ::waitpid(pid, &rc, 0) != pid) return -1;
  return rc;
}

TEST(WindowDisplay, OpensCentredInTheMonitorsShapeAndKeepsItWithAUtf8Title) {
  int rc = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    PrivateXServer server("1024x768x24");
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    rc = RunShapeInChild(server.display());
    ASSERT_NE(rc, -1);
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != int(Outcome::no_window)) break;
  }
  ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << WTERMSIG(rc);
  EXPECT_EQ(WEXITSTATUS(rc), int(Outcome::ended_as_closed));
}

}  // namespace
