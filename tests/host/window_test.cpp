#include "host/window/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "host/core/pc_keys.h"
#include "host/window/sdl/sdl_window.h"
#include "host/window/sdl/window_layout.h"
#include "platform/machine.h"
#include "tests/support/host/font_fixture.h"
#include "tests/support/host/module_fixture.h"
#include "tests/support/scoped_env.h"

namespace {

using fonttest::TestFont;

using hosttest::ScopedEnv;

// The picture in the monitor's shape: a whole number of pixels across for
// each, 3/4 as high, the largest that fits, centred; below the frame's own
// width, the largest 4:3 that fits.
TEST(WindowLayout, TheMonitorsShapeAtTheLargestWholeScaleThatFits) {
  struct Case {
    int fw, fh, aw, ah;
    host::PictureRect want;
  } cases[] = {
      {640, 400, 1024, 768, {192, 144, 640, 480}},  // 1280 does not fit
      {640, 400, 1920, 1080, {320, 60, 1280, 960}},
      {640, 400, 1280, 800, {320, 160, 640, 480}},  // 1280x960 is too high
      {640, 400, 1280, 960, {0, 0, 1280, 960}},
      {720, 350, 1920, 1080, {240, 0, 1440, 1080}},  // the MDA's raster
      {640, 200, 1000, 500, {180, 10, 640, 480}},    // CGA's 200 lines, letterboxed
      {640, 400, 600, 400, {33, 0, 533, 400}},       // smaller than the frame
      {640, 400, 0, 400, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + " in " + std::to_string(c.aw) +
                 "x" + std::to_string(c.ah));
    host::PictureRect r = host::FitPicture(c.fw, c.fh, c.aw, c.ah);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
  // The first window: the same fit of the screen's usable area.
  host::PictureRect first = host::FirstWindowSize(640, 400, 1024, 768);
  EXPECT_EQ(first.w, 640);
  EXPECT_EQ(first.h, 480);
  EXPECT_EQ(first.x, 192);
  EXPECT_EQ(first.y, 144);
}

// Nearest neighbour, spread evenly: every pixel of the frame shown, each as
// often as another within one, in order.
TEST(WindowLayout, PixelsRepeatedEvenly) {
  for (auto [from, to] : {std::pair{400, 480}, {640, 1280}, {350, 1080}, {200, 960}, {400, 400}}) {
    SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to));
    std::vector<int> map = host::PixelMap(from, to);
    ASSERT_EQ(map.size(), size_t(to));
    std::vector<int> times(static_cast<size_t>(from), 0);
    for (size_t i = 0; i < map.size(); ++i) {
      ASSERT_GE(map[i], 0);
      ASSERT_LT(map[i], from);
      if (i > 0) {
        ASSERT_LE(map[i - 1], map[i]);
      }
      ++times[size_t(map[i])];
    }
    int least = *std::min_element(times.begin(), times.end());
    int most = *std::max_element(times.begin(), times.end());
    EXPECT_GE(least, to / from);
    EXPECT_LE(most - least, 1);
  }
}

// At a whole-number scale the window is the 4:3 picture the snapshots have,
// each of its pixels a square of the scale: window row y shows the scanline
// that picture row y / scale shows.
TEST(WindowLayout, AtAWholeScaleTheRowsAreThePicturesRowsRepeated) {
  struct Case {
    int fw, fh;
  } cases[] = {{640, 200}, {720, 350}, {720, 400}, {640, 400}};
  for (const Case& c : cases) {
    const int picture_h = host::FourThreeRows(c.fh, c.fh, c.fw);
    for (int scale : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + " at " +
                   std::to_string(scale));
      host::PictureRect r{0, 0, scale * c.fw, scale * picture_h};
      std::vector<int> rows = host::ScanlineMap(c.fw, c.fh, r);
      ASSERT_EQ(rows.size(), size_t(r.h));
      for (int y = 0; y < r.h; ++y)
        ASSERT_EQ(rows[size_t(y)], host::SourceRow(y / scale, c.fh, picture_h)) << y;
    }
  }
  // Smaller than the frame: scanlines dropped evenly, under each row's centre.
  host::PictureRect small{0, 0, 533, 400};
  EXPECT_EQ(host::ScanlineMap(640, 400, small), host::PixelMap(400, 400));
}

// The strip under the picture, at the picture's scale, where there is room
// below it; the two centred together.
TEST(WindowLayout, TheStripGoesUnderThePictureWhereThereIsRoom) {
  struct Case {
    const char* what;
    int fw, strip_h, area_w, area_h;
    host::PictureRect picture, strip;
  } cases[] = {
      {"no room: none", 640, 16, 640, 480, {0, 0, 640, 480}, {0, 0, 0, 0}},
      {"room", 640, 16, 640, 560, {0, 32, 640, 480}, {0, 512, 640, 16}},
      {"just room", 640, 16, 640, 496, {0, 0, 640, 480}, {0, 480, 640, 16}},
      {"at twice", 720, 14, 1600, 1200, {80, 46, 1440, 1080}, {80, 1126, 1440, 28}},
      {"smaller than the frame: none", 640, 16, 600, 560, {0, 55, 600, 450}, {0, 0, 0, 0}},
      {"no strip", 640, 0, 640, 560, {0, 40, 640, 480}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::PictureRect picture = host::FitPicture(c.fw, 400, c.area_w, c.area_h);
    host::PictureRect strip = host::PlaceStrip(c.fw, c.strip_h, picture, c.area_h);
    EXPECT_EQ(std::vector({picture.x, picture.y, picture.w, picture.h}),
              std::vector({c.picture.x, c.picture.y, c.picture.w, c.picture.h}));
    EXPECT_EQ(std::vector({strip.x, strip.y, strip.w, strip.h}),
              std::vector({c.strip.x, c.strip.y, c.strip.w, c.strip.h}));
  }
}

// A module window of the test's own: events given in order to the waits for
// one (none to a look at what is pending), frames counted.
class ScriptedWindow : public host::ModuleWindow {
 public:
  explicit ScriptedWindow(std::vector<host::WindowEvent> events) : events_(std::move(events)) {}
  bool open(const char*, int, int, int) override { return true; }
  const char* error() const override { return ""; }
  void set_title(const char*) override {}
  const char* title() const override { return ""; }
  void show(const uint8_t*) override { ++*shown_; }
  void show_again() override {}
  void set_caption(const uint8_t*, int height) override { caption_height_ = height; }
  bool next_event(host::WindowEvent& e, int wait_ms) override {
    if (wait_ms == 0 || next_ >= events_.size()) return false;
    e = events_[next_++];
    return true;
  }
  bool gone() const override { return false; }
  std::shared_ptr<int> shown_ = std::make_shared<int>(0);
  int caption_height_ = -1;

 private:
  std::vector<host::WindowEvent> events_;
  size_t next_ = 0;
};

// After the program the window still scrolls back: drawn from the last
// screen and the rows kept, the machine gone; a key then ends the wait.
TEST(WindowDisplay, TheWheelScrollsBackAfterTheProgramFromTheLastScreen) {
  host::WindowEvent up;
  up.kind = host::WindowEvent::Kind::wheel;
  up.wheel = 1;
  host::WindowEvent key;
  key.kind = host::WindowEvent::Kind::key;
  key.key = host::KeyOfAscii(0x0D);
  auto module_window = std::make_unique<ScriptedWindow>(std::vector{up, key});
  std::shared_ptr<int> shown = module_window->shown_;
  host::WindowDisplay w(std::move(module_window), TestFont(), false);
  w.set_ms_clock([] { return uint64_t(0); });
  std::string error;
  ASSERT_TRUE(w.open("t", error));
  host::PcScreen live;
  {
    platform::MachineConfig config;
    config.clock = platform::ClockKind::fast;
    platform::Devices devices;
    devices.display = &w;
    devices.observers.push_back(&w.scrollback());
    platform::Machine m(config, devices);
    m.bios().set_cursor_shape(0x20, 0);  // no cursor
    for (int i = 0; i < 5; ++i) {
      m.poke8(0xB8000, uint8_t('A' + i));
      m.scrolling(0, 0, 24, 1);
    }
    m.poke8(0xB8000, 'L');
    live = host::ReadScreen(m);
    w.finish(m);
  }
  int before = *shown;
  w.linger();
  EXPECT_EQ(*shown, before + 1) << "the view drawn once";
  EXPECT_EQ(w.scrolled_back(), 3u);
  host::PcScreen view = live;
  view.cursor_visible = false;
  for (int r = 24; r >= 3; --r)
    for (int c = 0; c < 80; ++c) view.set(r, c, live.ch(r - 3, c), live.attr(r - 3, c));
  for (int r = 0; r < 3; ++r) {  // the rows that went by: row 0 as it was then
    for (int c = 0; c < 80; ++c) view.set(r, c, live.ch(0, c), live.attr(0, c));
    view.set(r, 0, uint8_t('C' + r), live.attr(0, 0));
  }
  EXPECT_TRUE(w.frame().rgb == host::RenderScreen(view, TestFont(), {}).rgb);
}

TEST(WindowKeys, HostKeysBecomePcKeys) {
  struct Case {
    int32_t key;
    bool ctrl;
    uint8_t ascii, scan;
  };
  const Case cases[] = {
      {SDLK_ESCAPE, false, 0x1B, 0x01},   {SDLK_RETURN, false, 0x0D, 0x1C},
      {SDLK_KP_ENTER, false, 0x0D, 0x1C}, {SDLK_BACKSPACE, false, 0x08, 0x0E},
      {SDLK_TAB, false, 0x09, 0x0F},      {SDLK_LEFT, false, 0x00, 75},
      {SDLK_RIGHT, false, 0x00, 77},      {SDLK_UP, false, 0x00, 0x48},
      {SDLK_DOWN, false, 0x00, 0x50},     {SDLK_HOME, false, 0x00, 0x47},
      {SDLK_PAGEDOWN, false, 0x00, 0x51}, {SDLK_DELETE, false, 0x00, 0x53},
      {SDLK_F1, false, 0x00, 0x3B},       {SDLK_F10, false, 0x00, 0x44},
      {SDLK_F12, false, 0x00, 0x86},      {SDLK_c, true, 0x03, 0x2E},
      {SDLK_a, true, 0x01, 0x1E},         {SDLK_z, true, 0x1A, 0x2C},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    platform::KeyPress k;
    ASSERT_TRUE(host::PcKeyOfKeycode(c.key, c.ctrl, k));
    EXPECT_EQ(k.ascii, c.ascii);
    EXPECT_EQ(k.scan, c.scan);
  }
  platform::KeyPress k;
  EXPECT_FALSE(host::PcKeyOfKeycode(SDLK_a, false, k));  // comes as text
  EXPECT_FALSE(host::PcKeyOfKeycode(SDLK_LSHIFT, false, k));

  struct Text {
    char32_t cp;
    uint8_t ascii, scan;
  };
  const Text texts[] = {
      {U'x', 'x', 0x2D}, {U'X', 'X', 0x2D}, {U' ', ' ', 0x39},       {U'1', '1', 0x02},
      {U'!', '!', 0x02}, {U'~', '~', 0x29}, {U'\u00E9', 0x82, 0x00},  // é in CP437
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(uint32_t(t.cp));
    ASSERT_TRUE(host::KeyOfTyped(t.cp, k));
    EXPECT_EQ(k.ascii, t.ascii);
    EXPECT_EQ(k.scan, t.scan);
  }
  EXPECT_FALSE(host::KeyOfTyped(U'\u4E00', k));  // not on the PC
}

TEST(WindowDisplay, WithoutAVideoDeviceOpenFailsWithAMessage) {
  ScopedEnv driver("SDL_VIDEODRIVER", "no-such-driver");
  host::WindowDisplay w(hosttest::BuiltModule().window(), TestFont(), false);
  std::string error;
  EXPECT_FALSE(w.open("test", error));
  EXPECT_FALSE(w.is_open());
  EXPECT_NE(error.find("no window"), std::string::npos);
}

TEST(WindowDisplay, DriversThatShowNothingCountOnlyWhenAskedFor) {
  struct Case {
    const char* driver;
    const char* asked_for;  // SDL_VIDEODRIVER
    bool window;
  };
  const Case cases[] = {
      {"x11", nullptr, true},           {"wayland", nullptr, true}, {"kmsdrm", "kmsdrm", true},
      {"offscreen", nullptr, false},    {"dummy", nullptr, false},  {"offscreen", "x11", false},
      {"offscreen", "offscreen", true}, {"dummy", "DUMMY", true},   {"dummy", "x11,dummy", true},
      {"dummy", "dummyx", false},       {nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::VideoDriverShowsAWindow(c.driver, c.asked_for), c.window)
        << (c.driver ? c.driver : "(none)") << " asked " << (c.asked_for ? c.asked_for : "(none)");
  }
}

// Without X or Wayland SDL falls back to its off-screen driver: that is no window,
// and neither SDL nor the libraries it probes say so on the terminal.
TEST(WindowDisplay, OffscreenFallbackIsNoWindowAndQuiet) {
  ScopedEnv driver("SDL_VIDEODRIVER", nullptr);
  ScopedEnv x("DISPLAY", nullptr);
  ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
  host::WindowDisplay w(hosttest::BuiltModule().window(), TestFont(), false);
  std::string error;
  testing::internal::CaptureStderr();
  bool opened = w.open("test", error);
  std::string said = testing::internal::GetCapturedStderr();
  if (opened) {
    std::string found = SDL_GetCurrentVideoDriver();
    ASSERT_NE(found, "offscreen");
    ASSERT_NE(found, "dummy");
    GTEST_SKIP() << "a screen without X or Wayland: " << found;
  }
  EXPECT_FALSE(w.is_open());
  EXPECT_EQ(error.rfind("no window: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_EQ(said, "");
  // SDL is left as it was: the asked-for dummy driver opens afterwards.
  ScopedEnv dummy("SDL_VIDEODRIVER", "dummy");
  EXPECT_TRUE(w.open("test", error)) << error;
}

// The dummy video driver gives a window without a screen: enough to run the
// display and its keyboard headless.
TEST(WindowDisplay, ShowsTheScreenAndFeedsTheKeyboard) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  host::WindowDisplay w(hosttest::BuiltModule().window(), TestFont(), false);
  std::string error;
  ASSERT_TRUE(w.open("test", error)) << error;
  host::WindowKeys keys(w);
  platform::MachineConfig config;
  platform::Devices devices;
  devices.display = &w;
  devices.keys = &keys;
  platform::Machine m(config, devices);

  m.poke8(0xB8000, 0xDB);
  m.poke8(0xB8001, 0x1E);
  w.present(m);
  ASSERT_EQ(w.frames_drawn(), 1u);
  EXPECT_EQ(w.frame().width, 640);
  EXPECT_EQ(w.frame().pixel(0, 0), 0xFFFF55u);

  // Keys typed into the window, in order.
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_RIGHT;
  SDL_PushEvent(&e);
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, "x\xc3\xa9", sizeof e.text.text);
  SDL_PushEvent(&e);
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&e);
  std::vector<platform::KeyPress> got;
  keys.collect(m.now(), got);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].scan, 77);
  EXPECT_EQ(got[1].ascii, 'x');
  EXPECT_EQ(got[2].ascii, 0x82);
  EXPECT_EQ(got[3].ascii, 0x1B);
  got.clear();
  keys.collect(m.now(), got);
  EXPECT_TRUE(got.empty());

  // After the program the last screen stays until a key comes.
  m.poke8(0xB8001, 0x1C);
  w.finish(m);
  EXPECT_EQ(w.frame().pixel(0, 0), 0xFF5555u);
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = SDLK_RETURN;
  SDL_PushEvent(&e);
  w.linger();
  EXPECT_FALSE(w.closed());
}

// The piece playing in the title bar; iCE colours switched while it shows.
TEST(WindowDisplay, TitleAndIceChangeWhileItShows) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  host::WindowDisplay w(hosttest::BuiltModule().window(), TestFont(), false);
  uint64_t now_ms = 1000;
  w.set_ms_clock([&] { return now_ms; });
  std::string error;
  ASSERT_TRUE(w.open("fenwax", error)) << error;
  EXPECT_EQ(w.title(), "fenwax");
  w.set_title("fenwax: HONEY.ANS - Honey \u2665 Blunt");
  EXPECT_EQ(w.title(), "fenwax: HONEY.ANS - Honey \u2665 Blunt");

  platform::MachineConfig config;
  platform::Devices devices;
  platform::Machine m(config, devices);
  m.poke8(0xB8000, 0x20);
  m.poke8(0xB8001, 0x9F);  // blinking white on blue
  w.present(m);
  EXPECT_EQ(w.frame().pixel(0, 0), 0x0000AAu);
  w.set_ice(true);
  now_ms += 100;
  w.present(m);
  EXPECT_EQ(w.frame().pixel(0, 0), 0x5555FFu);  // a bright background
  w.set_ice(false);
  now_ms += 100;
  w.present(m);
  EXPECT_EQ(w.frame().pixel(0, 0), 0x0000AAu);
}

TEST(WindowDisplay, BlinksAtThePcRateAndKeepsToSixtyFrames) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  host::WindowDisplay w(hosttest::BuiltModule().window(), TestFont(), false);
  uint64_t ms = 1000 * 267 * 2;  // the start of an on phase
  w.set_ms_clock([&] { return ms; });
  std::string error;
  ASSERT_TRUE(w.open("test", error)) << error;
  platform::MachineConfig config;
  platform::Devices devices;
  platform::Machine m(config, devices);
  m.bios().set_cursor_shape(0x20, 0x00);  // no cursor: only the character blinks
  m.poke8(0xB8000, 0xDB);
  m.poke8(0xB8001, 0x9E);  // blinking yellow on blue
  w.present(m);
  EXPECT_EQ(w.frame().pixel(0, 0), 0xFFFF55u);
  // A second screen within the same frame time waits for the next frame.
  m.poke8(0xB8001, 0x9C);
  ms += 5;
  w.present(m);
  EXPECT_EQ(w.frames_drawn(), 1u);
  ms += 12;
  w.pump();
  EXPECT_EQ(w.frames_drawn(), 2u);
  EXPECT_EQ(w.frame().pixel(0, 0), 0xFF5555u);
  // Nothing changes within the phase; the off phase hides the character.
  ms += 100;
  w.pump();
  EXPECT_EQ(w.frames_drawn(), 2u);
  ms += 200;
  w.pump();
  EXPECT_EQ(w.frames_drawn(), 3u);
  EXPECT_EQ(w.frame().pixel(0, 0), 0x0000AAu);
  ms += 267;
  w.pump();
  EXPECT_EQ(w.frame().pixel(0, 0), 0xFF5555u);
}

// While the PC waits it presents the same screen again and again: drawn once,
// then again only when the cursor's phase turns (and the new frame shows it).
TEST(WindowDisplay, TheSameScreenIsDrawnOnceUntilAPhaseItShowsTurns) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  host::WindowDisplay w(hosttest::BuiltModule().window(), TestFont(), false);
  uint64_t ms = 1000 * 133 * 2;  // the start of a cursor-on phase
  w.set_ms_clock([&] { return ms; });
  std::string error;
  ASSERT_TRUE(w.open("test", error)) << error;
  platform::MachineConfig config;
  platform::Devices devices;
  platform::Machine m(config, devices);
  m.poke8(0xB8000, 'A');
  m.poke8(0xB8001, 0x07);
  auto presented = [&](int times) {
    for (int i = 0; i < times; ++i) {
      ms += 17;
      w.present(m);
    }
  };
  m.bios().set_cursor_shape(0x20, 0x00);  // no cursor, nothing blinks
  presented(1);
  ASSERT_EQ(w.frames_drawn(), 1u);
  presented(100);
  EXPECT_EQ(w.frames_drawn(), 1u);
  m.poke8(0xB8002, 'B');  // a change is drawn at once
  presented(1);
  EXPECT_EQ(w.frames_drawn(), 2u);
  // A cursor: a frame at each turn of its phase, none between.
  m.bios().set_cursor_shape(0x06, 0x07);
  ms = 1000 * 133 * 4;
  w.present(m);
  uint64_t at = w.frames_drawn();
  for (int i = 0; i < 7; ++i) presented(1);  // 119 ms: the same phase
  EXPECT_EQ(w.frames_drawn(), at);
  presented(1);
  EXPECT_EQ(w.frames_drawn(), at + 1);
}

TEST(WindowDisplay, ClosingTheWindowEndsTheProgram) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  host::WindowDisplay w(hosttest::BuiltModule().window(), TestFont(), false);
  std::string error;
  ASSERT_TRUE(w.open("test", error)) << error;
  host::WindowKeys keys(w);
  platform::MachineConfig config;
  platform::Devices devices;
  devices.display = &w;
  devices.keys = &keys;
  platform::Machine m(config, devices);
  // A program that waits for keys for ever, the keys it gets written on screen.
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  SDL_strlcpy(e.text.text, "A", sizeof e.text.text);
  SDL_PushEvent(&e);
  SDL_zero(e);
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  int read = 0;
  int status = m.run([&] {
    for (;;) {
      platform::KeyPress k = m.bios().read_key();
      m.poke8(0xB8000 + 2 * uint32_t(read++), k.ascii);
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(w.closed());
  EXPECT_LE(read, 1);
  // The final screen was drawn at the end.
  EXPECT_GE(w.frames_drawn(), 1u);
}

}  // namespace
