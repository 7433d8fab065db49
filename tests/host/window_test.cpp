#include "host/window/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/core/pc_keys.h"
#include "host/window/sdl/sdl_window.h"
#include "platform/machine.h"
#include "tests/support/host/font_fixture.h"
#include "tests/support/host/module_fixture.h"
#include "tests/support/scoped_env.h"

namespace {

using fonttest::TestFont;

using hosttest::ScopedEnv;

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
