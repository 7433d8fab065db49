// The window on a real X server (Xvfb, skipped without one): where it opens
// and what it shows, as another client sees it; its title; what other
// clients do to it.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/media/pc_font.h"
#include "host/media/picture.h"
#include "host/window/window.h"
#include "platform/machine.h"
#include "tests/support/host/font_fixture.h"
#include "tests/support/host/module_fixture.h"
#include "tests/support/scoped_env.h"

// Last: its macros (None, KeyPress, Status) would clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using hosttest::ScopedEnv;

using fonttest::TestFont;

// An X server of the test's own (Xvfb on a free display), stopped at the end;
// display() is empty when there is none to start. One that said its display
// but takes no client (servers started at once on one machine can fail after
// choosing theirs) is stopped and another started.
class PrivateXServer {
 public:
  explicit PrivateXServer(const char* screen = "800x600x24") {
    for (int attempt = 0; attempt < 5 && display_.empty(); ++attempt) {
      if (!start(screen)) return;
      if (display_.empty()) continue;
      Display* d = XOpenDisplay(display_.c_str());
      if (d) {
        XCloseDisplay(d);
      } else {
        stop();
      }
    }
  }
  ~PrivateXServer() { stop(); }
  const std::string& display() const { return display_; }

 private:
  // Starts a server; false when none can be run at all.
  bool start(const char* screen) {
    const char* xvfb = "/usr/bin/Xvfb";
    int fds[2];
    if (!std::filesystem::exists(xvfb) || ::pipe(fds) != 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      // Quiet, and gone with the test should the test end early.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::string fd = std::to_string(fds[1]);
      ::execl(xvfb, xvfb, "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", screen,
              nullptr);
      ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number once it takes clients.
    char buf[16] = {};
    ssize_t n = pid_ > 0 ? ::read(fds[0], buf, sizeof buf - 1) : 0;
    ::close(fds[0]);
    if (n > 0) display_ = ":" + std::string(buf, size_t(n)).substr(0, std::strcspn(buf, "\n"));
    return pid_ > 0;
  }
  void stop() {
    display_.clear();
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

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
  no_font = 16,
};

// A window of the window module on the X server `display_name` (SDL's X11
// driver, for the scope of the object) in `font`; open() says on stderr why
// it could not open.
struct XWindow {
  XWindow(const std::string& display_name, host::PsfFont font)
      : display("DISPLAY", display_name.c_str()),
        driver("SDL_VIDEODRIVER", "x11"),
        window(hosttest::BuiltModule().window(), std::move(font), false),
        name(display_name) {}
  bool open(const std::string& title) {
    std::string error;
    if (window.open(title, error)) return true;
    std::fprintf(stderr, "no window on %s: %s\n", name.c_str(), error.c_str());
    return false;
  }
  ScopedEnv display;
  ScopedEnv driver;
  host::WindowDisplay window;
  std::string name;
};

// Opens a window on `display`, has another client destroy it and draws on.
Outcome RunDestroyedWindow(const std::string& display_name) {
  XWindow x(display_name, TestFont());
  host::WindowDisplay& w = x.window;
  uint64_t ms = 0;
  w.set_ms_clock([&] { return ms += 100; });  // every present draws
  if (!x.open("destroyed")) return Outcome::no_window;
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

// `run` on a server of its own (`screen`), in a child process, so that an
// Xlib error exit shows as a status and what SDL's X11 libraries keep until
// the process ends is not the test's to check; the exit status, or -1 when
// there was no Xvfb. A busy machine now and then has a fresh server refuse
// the first window: further servers are asked before that counts.
int RunOnServer(const char* screen, const std::function<Outcome(const std::string&)>& run) {
  int rc = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    PrivateXServer server(screen);
    if (server.display().empty()) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
      Outcome outcome = run(server.display());
      SDL_Quit();
      ::_exit(int(outcome));
    }
    if (pid < 0 || ::waitpid(pid, &rc, 0) != pid) return -2;
    if (!WIFEXITED(rc) || WEXITSTATUS(rc) != int(Outcome::no_window)) break;
  }
  return rc;
}

TEST(WindowDisplay, ADestroyRequestFromAnotherClientEndsTheShowAsACloseDoes) {
  int rc = RunOnServer("800x600x24", RunDestroyedWindow);
  if (rc == -1) GTEST_SKIP() << "no Xvfb";
  ASSERT_GE(rc, 0);
  ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << WTERMSIG(rc);
  EXPECT_EQ(WEXITSTATUS(rc), int(Outcome::ended_as_closed));
}

// On a 1024x768 screen the 640x400 frame opens 640x480 (scale 1 in the
// monitor's shape; 1280 would not fit) at the screen's centre; the window's
// pixels are the frame's, each scanline shown once or twice, evenly; made
// wider than it is high, the picture keeps its shape, letterboxed in black;
// the title reaches other clients as UTF-8 in the C locale. (Window rows map
// to frame rows as the 4:3 pictures' rows do.)
Outcome RunShapeAndTitle(const std::string& display_name) {
  std::setlocale(LC_ALL, "C");
  XWindow x(display_name, TestFont());
  host::WindowDisplay& w = x.window;
  if (!x.open("fenwax: caf\u00e9 \u2665")) return Outcome::no_window;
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
  // The picture: window row y shows the frame's row that row y of the 4:3
  // pictures shows (the row under its centre).
  auto matches = [&](int px, int py, int pw, int ph) {
    XImage* img = XGetImage(other, win, px, py, unsigned(pw), unsigned(ph), AllPlanes, ZPixmap);
    if (!img) return false;
    bool same = true;
    for (int y = 0; y < ph && same; ++y)
      for (int x = 0; x < pw && same; ++x) {
        uint32_t want = w.frame().pixel(x * 640 / pw, host::SourceRow(y, 400, ph));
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

TEST(WindowDisplay, OpensCentredInTheMonitorsShapeAndKeepsItWithAUtf8Title) {
  int rc = RunOnServer("1024x768x24", RunShapeAndTitle);
  if (rc == -1) GTEST_SKIP() << "no Xvfb";
  ASSERT_GE(rc, 0);
  ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << WTERMSIG(rc);
  EXPECT_EQ(WEXITSTATUS(rc), int(Outcome::ended_as_closed));
}

// The one top-level window on the display, as another client sees it.
Window OnlyWindow(Display* other) {
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  XQueryTree(other, DefaultRootWindow(other), &root, &parent, &children, &count);
  Window win = count == 1 ? children[0] : 0;
  if (children) XFree(children);
  return win;
}

// Whether the window shows the frame in the 4:3 picture at scale 1 (640x480
// for the 640x400 frame), read back from the server.
bool ShowsFrame(Display* other, Window win, const host::WindowDisplay& w, int top = 0) {
  XImage* img = XGetImage(other, win, 0, top, 640, 480, AllPlanes, ZPixmap);
  if (!img) return false;
  bool same = true;
  for (int y = 0; y < 480 && same; ++y)
    for (int x = 0; x < 640 && same; ++x)
      same = (uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF) ==
             w.frame().pixel(x, host::SourceRow(y, 400, 480));
  XDestroyImage(img);
  return same;
}

// The mouse wheel of the X server, as it comes from a mouse: ten rows went
// by; a notch up shows the last three of them above the live screen while
// the PC goes on changing it underneath; a notch down, the live screen again
// with the change.
Outcome RunWheel(const std::string& display_name) {
  XWindow x(display_name, TestFont());
  host::WindowDisplay& w = x.window;
  uint64_t ms = 0;
  w.set_ms_clock([&] { return ms += 100; });  // every present draws
  if (!x.open("wheel")) return Outcome::no_window;
  platform::MachineConfig config;
  config.clock = platform::ClockKind::fast;
  platform::Devices devices;
  devices.display = &w;
  devices.observers.push_back(&w.scrollback());
  platform::Machine m(config, devices);
  m.bios().set_cursor_shape(0x20, 0);  // no cursor
  const host::PcScreen before = host::ReadScreen(m);
  for (int i = 0; i < 10; ++i) {  // rows "A" to "J" go off the top
    m.poke8(0xB8000, uint8_t('A' + i));
    m.scrolling(0, 0, 24, 1);
  }
  for (uint32_t i = 0; i < 80 * 25; ++i) {  // the live screen
    m.poke8(0xB8000 + 2 * i, uint8_t(i * 7));
    m.poke8(0xB8001 + 2 * i, uint8_t(i | 0x08) & 0x7F);
  }
  w.present(m);
  Display* other = XOpenDisplay(display_name.c_str());
  if (!other) return Outcome::no_second_client;
  Window win = OnlyWindow(other);
  if (!win) return Outcome::not_one_window;
  int failures = 0;
  auto expect = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "not so: %s\n", what);
      ++failures;
    }
  };
  auto notch = [&](unsigned button) {
    XEvent ev{};
    ev.xbutton.display = other;
    ev.xbutton.window = win;
    ev.xbutton.root = DefaultRootWindow(other);
    ev.xbutton.x = ev.xbutton.y = 100;
    ev.xbutton.button = button;
    ev.xbutton.same_screen = True;
    ev.type = ButtonPress;
    XSendEvent(other, win, True, ButtonPressMask, &ev);
    ev.type = ButtonRelease;
    XSendEvent(other, win, True, ButtonReleaseMask, &ev);
    XSync(other, False);
  };
  auto settle = [&](size_t back) {
    for (int i = 0; i < 400 && w.scrolled_back() != back; ++i) w.wait(5);
    w.present(m);
    XSync(other, False);
    return w.scrolled_back() == back;
  };
  notch(Button4);
  expect(settle(3), "three rows up");
  // The PC plays on: its last row changes, out of view.
  m.poke8(0xB8000 + 2 * 24 * 80, 'Z');
  w.present(m);
  host::PcScreen live = host::ReadScreen(m);
  host::PcScreen view = live;
  for (int r = 24; r >= 3; --r)
    for (int c = 0; c < 80; ++c) view.set(r, c, live.ch(r - 3, c), live.attr(r - 3, c));
  for (int r = 0; r < 3; ++r) {  // rows "H", "I", "J": the first row as it was then
    for (int c = 0; c < 80; ++c) view.set(r, c, before.ch(0, c), before.attr(0, c));
    view.set(r, 0, uint8_t('H' + r), before.attr(0, 0));
  }
  expect(w.frame().rgb == host::RenderScreen(view, TestFont(), {}).rgb, "the older rows drawn");
  expect(ShowsFrame(other, win, w), "the older rows shown");
  notch(Button5);
  expect(settle(0), "back at the bottom");
  expect(w.frame().rgb == host::RenderScreen(live, TestFont(), {}).rgb, "the live screen drawn");
  expect(ShowsFrame(other, win, w), "the live screen shown");
  XCloseDisplay(other);
  return failures ? Outcome::bad_status : Outcome::ended_as_closed;
}

TEST(WindowDisplay, TheMouseWheelScrollsBackAndDownToTheLiveScreen) {
  int rc = RunOnServer("1024x768x24", RunWheel);
  if (rc == -1) GTEST_SKIP() << "no Xvfb";
  ASSERT_GE(rc, 0);
  ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << WTERMSIG(rc);
  EXPECT_EQ(WEXITSTATUS(rc), int(Outcome::ended_as_closed));
}

// The SAUCE line under the screen: not in a window of the monitor's shape
// alone; made taller, the picture moves up and the line shows below it.
Outcome RunCaption(const std::string& display_name) {
  XWindow x(display_name, TestFont());
  host::WindowDisplay& w = x.window;
  uint64_t ms = 0;
  w.set_ms_clock([&] { return ms += 100; });
  w.set_caption("A \xDB\xDD by A");  // glyphs the test font has
  if (!x.open("caption")) return Outcome::no_window;
  platform::MachineConfig config;
  config.clock = platform::ClockKind::fast;
  platform::Devices devices;
  devices.display = &w;
  platform::Machine m(config, devices);
  m.bios().set_cursor_shape(0x20, 0);
  for (uint32_t i = 0; i < 80 * 25; ++i) {
    m.poke8(0xB8000 + 2 * i, uint8_t(i * 7));
    m.poke8(0xB8001 + 2 * i, uint8_t(i | 0x08) & 0x7F);
  }
  w.present(m);
  Display* other = XOpenDisplay(display_name.c_str());
  if (!other) return Outcome::no_second_client;
  Window win = OnlyWindow(other);
  if (!win) return Outcome::not_one_window;
  int failures = 0;
  auto expect = [&](bool ok, const char* what) {
    if (!ok) {
      std::fprintf(stderr, "not so: %s\n", what);
      ++failures;
    }
  };
  expect(w.caption().width == 640 && w.caption().height == 16, "a strip of one row of cells");
  expect(ShowsFrame(other, win, w), "no room: the picture alone");
  XResizeWindow(other, win, 640, 560);
  XSync(other, False);
  XWindowAttributes a{};
  for (int i = 0; i < 200 && a.height != 560; ++i) {
    w.wait(5);
    w.present(m);
    XGetWindowAttributes(other, win, &a);
  }
  for (int i = 0; i < 20; ++i) w.wait(5);  // the new size's events
  w.present(m);
  XSync(other, False);
  expect(ShowsFrame(other, win, w, 32), "the picture moved up");
  XImage* img = XGetImage(other, win, 0, 512, 640, 16, AllPlanes, ZPixmap);
  bool same = img != nullptr, ink = false;
  for (int y = 0; same && y < 16; ++y)
    for (int x = 0; same && x < 640; ++x) {
      uint32_t px = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
      same = px == w.caption().pixel(x, y);
      ink = ink || px != 0;
    }
  if (img) XDestroyImage(img);
  expect(same && ink, "the line below it");
  XCloseDisplay(other);
  return failures ? Outcome::bad_status : Outcome::ended_as_closed;
}

TEST(WindowDisplay, TheSauceLineShowsUnderTheScreenWhereThereIsRoom) {
  int rc = RunOnServer("1024x768x24", RunCaption);
  if (rc == -1) GTEST_SKIP() << "no Xvfb";
  ASSERT_GE(rc, 0);
  ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << WTERMSIG(rc);
  EXPECT_EQ(WEXITSTATUS(rc), int(Outcome::ended_as_closed));
}

// A PNG read back as 8-bit RGB; empty when it cannot be.
std::vector<uint8_t> ReadPng(const std::string& path, int& width, int& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  width = int(image.width);
  height = int(image.height);
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

// The snapshot of a moment and the window at that moment, in an adapter's
// own font at 4:3, on a screen that takes the window at twice the
// picture's size: every window pixel is the snapshot's pixel under it.
Outcome RunSnapshotAndWindow(const std::string& display_name, host::PcFont which,
                             platform::Adapter adapter) {
  host::PsfFont font;
  std::string error;
  if (!host::LoadPcFont(which, font, error)) return Outcome::no_font;
  XWindow x(display_name, font);
  host::WindowDisplay& w = x.window;
  w.set_ms_clock([] { return uint64_t(0); });  // the blink's on phase, as in the pictures
  if (!x.open("same")) return Outcome::no_window;
  platform::MachineConfig config;
  config.clock = platform::ClockKind::fast;
  config.adapter = adapter;
  platform::Devices devices;
  devices.display = &w;
  platform::Machine m(config, devices);
  m.bios().set_cursor_shape(0x20, 0);  // the pictures draw no cursor
  const uint32_t base = m.active_page_addr();
  for (uint32_t i = 0; i < 80 * 25; ++i) {  // every glyph, the line-drawing ones among them
    m.poke8(base + 2 * i, uint8_t(i * 7 + i / 80));
    m.poke8(base + 2 * i + 1, uint8_t(i * 13 + 1) & 0x7F);
  }
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("fenwax-same-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "moment.png").string();
  {
    host::PictureObserver snapshot(path, font, false);
    snapshot.set_look(font, true);
    w.present(m);  // the same moment, in the window and in the snapshot
    snapshot.moment(m);
    if (snapshot.pictures() != 1 || !snapshot.error().empty()) return Outcome::bad_status;
  }
  int pw = 0, ph = 0;
  std::vector<uint8_t> picture = ReadPng(path, pw, ph);
  std::filesystem::remove_all(dir);
  if (picture.empty()) return Outcome::bad_status;
  Display* other = XOpenDisplay(display_name.c_str());
  if (!other) return Outcome::no_second_client;
  Window win = OnlyWindow(other);
  if (!win) return Outcome::not_one_window;
  XWindowAttributes a{};
  XGetWindowAttributes(other, win, &a);
  std::fprintf(stderr, "%s: snapshot %dx%d, window %dx%d\n", host::FaceOf(which).name, pw, ph,
               a.width, a.height);
  Outcome result = Outcome::ended_as_closed;
  if (a.width != 2 * pw || a.height != 2 * ph) {
    std::fprintf(stderr, "not so: the window at twice the snapshot\n");
    result = Outcome::bad_status;
  } else {
    XImage* img =
        XGetImage(other, win, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    if (!img) return Outcome::bad_status;
    int wrong = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const uint8_t* p = &picture[(size_t(y / 2) * size_t(pw) + size_t(x / 2)) * 3];
        uint32_t want = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        if ((uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF) != want && wrong++ == 0)
          std::fprintf(stderr, "not so: window pixel %d,%d\n", x, y);
      }
    XDestroyImage(img);
    if (wrong) result = Outcome::bad_status;
  }
  XCloseDisplay(other);
  return result;
}

TEST(WindowDisplay, AWindowIsItsSnapshotEnlargedInEachAdaptersFontAtFourThree) {
  struct Case {
    host::PcFont font;
    platform::Adapter adapter;
  } cases[] = {{host::PcFont::cga, platform::Adapter::color},
               {host::PcFont::mda, platform::Adapter::mono},
               {host::PcFont::vga9, platform::Adapter::color}};
  for (const Case& c : cases) {
    SCOPED_TRACE(host::FaceOf(c.font).name);
    int rc = RunOnServer("1600x1200x24", [&](const std::string& d) {
      return RunSnapshotAndWindow(d, c.font, c.adapter);
    });
    if (rc == -1) GTEST_SKIP() << "no Xvfb";
    ASSERT_GE(rc, 0);
    ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << WTERMSIG(rc);
    if (WEXITSTATUS(rc) == int(Outcome::no_font)) GTEST_SKIP() << "no fonts-pc";
    EXPECT_EQ(WEXITSTATUS(rc), int(Outcome::ended_as_closed));
  }
}

}  // namespace
