#include "host/window/sdl/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/core/pc_keys.h"
#include "host/window/sdl/quiet_stderr.h"

namespace host {

namespace {

// The host keys that give a PC extended key (F1-F10 go by their range).
struct SdlExtendedKey {
  int32_t sdl;
  ExtendedKey pc;
};
constexpr SdlExtendedKey kSdlExtendedKeys[] = {
    {SDLK_UP, ExtendedKey::up},          {SDLK_DOWN, ExtendedKey::down},
    {SDLK_LEFT, ExtendedKey::left},      {SDLK_RIGHT, ExtendedKey::right},
    {SDLK_HOME, ExtendedKey::home},      {SDLK_END, ExtendedKey::end},
    {SDLK_PAGEUP, ExtendedKey::page_up}, {SDLK_PAGEDOWN, ExtendedKey::page_down},
    {SDLK_INSERT, ExtendedKey::insert},  {SDLK_DELETE, ExtendedKey::del},
    {SDLK_F11, FunctionKey(11)},         {SDLK_F12, FunctionKey(12)},
};

// The host keys that type an ASCII control byte.
struct SdlAsciiKey {
  int32_t sdl;
  uint8_t ascii;
};
constexpr SdlAsciiKey kSdlAsciiKeys[] = {
    {SDLK_ESCAPE, 0x1B},    {SDLK_RETURN, 0x0D}, {SDLK_KP_ENTER, 0x0D},
    {SDLK_BACKSPACE, 0x08}, {SDLK_TAB, 0x09},
};

}  // namespace

bool PcKeyOfKeycode(int32_t key, bool ctrl, platform::KeyPress& out) {
  if (ctrl && key >= SDLK_a && key <= SDLK_z) {
    out = KeyOfAscii(uint8_t(key - SDLK_a + 1));
    return true;
  }
  for (const SdlAsciiKey& k : kSdlAsciiKeys) {
    if (k.sdl == key) {
      out = KeyOfAscii(k.ascii);
      return true;
    }
  }
  for (const SdlExtendedKey& k : kSdlExtendedKeys) {
    if (k.sdl == key) {
      out = ExtendedKeyPress(k.pc);
      return true;
    }
  }
  if (key >= SDLK_F1 && key <= SDLK_F10) {
    out = ExtendedKeyPress(FunctionKey(1 + int(key - SDLK_F1)));
    return true;
  }
  return false;
}

bool VideoDriverShowsAWindow(const char* driver, const char* asked_for) {
  std::string d = driver ? driver : "";
  if (d != "offscreen" && d != "dummy" && d != "evdev") return !d.empty();
  // Taken only when SDL_VIDEODRIVER names it (one of a comma-separated list).
  std::string asked = asked_for ? asked_for : "";
  for (size_t pos = 0; pos <= asked.size();) {
    size_t end = std::min(asked.find(',', pos), asked.size());
    if (SDL_strcasecmp(asked.substr(pos, end - pos).c_str(), d.c_str()) == 0) return true;
    pos = end + 1;
  }
  return false;
}

bool WindowEventOf(const SDL_Event& e, WindowEvent& out) {
  switch (e.type) {
    case SDL_QUIT:
      out.kind = WindowEvent::Kind::close;
      return true;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        out.kind = WindowEvent::Kind::close;
        return true;
      }
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
        out.kind = WindowEvent::Kind::exposed;
        return true;
      }
      return false;
    case SDL_KEYDOWN: {
      bool ctrl = e.key.keysym.mod & KMOD_CTRL;
      if (!PcKeyOfKeycode(e.key.keysym.sym, ctrl, out.key)) return false;
      out.kind = WindowEvent::Kind::key;
      return true;
    }
    case SDL_TEXTINPUT:
      // With Control held the key went as a control code already.
      if (SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) return false;
      out.kind = WindowEvent::Kind::text;
      SDL_strlcpy(out.text, e.text.text, sizeof out.text);
      return true;
    default:
      return false;
  }
}

SdlWindow::~SdlWindow() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  x11_.settle();
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool SdlWindow::open(const char* title, int w, int h, int scale) {
  // SDL's own messages stay off the terminal.
  SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
  x11_.install();
  int started;
  {
    QuietStderr quiet;
    started = SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  if (started != 0) {
    error_ = std::string("no window: ") + SDL_GetError();
    return false;
  }
  video_started_ = true;
  // SDL falls back to drivers that show nothing: as good as no screen at all.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!VideoDriverShowsAWindow(driver, std::getenv("SDL_VIDEODRIVER"))) {
    error_ = std::string("no window: no screen to show one on (SDL found only its ") +
             (driver ? driver : "unknown") + " driver)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started_ = false;
    return false;
  }
  window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w * scale,
                             h * scale, SDL_WINDOW_RESIZABLE);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_ && window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // sharp pixels
    SDL_RenderSetLogicalSize(renderer_, w, h);
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
  }
  if (!texture_) {
    error_ = std::string("no window: ") + SDL_GetError();
    return false;
  }
  width_ = w;
  SDL_StartTextInput();
  x11_.watch(window_);
  return true;
}

void SdlWindow::set_title(const char* utf8) {
  if (window_) SDL_SetWindowTitle(window_, utf8);
}

const char* SdlWindow::title() const {
  return window_ ? SDL_GetWindowTitle(window_) : "";
}

void SdlWindow::show(const uint8_t* rgb) {
  if (!texture_ || x11_.gone()) return;  // a window destroyed takes no drawing
  SDL_UpdateTexture(texture_, nullptr, rgb, width_ * 3);
  show_again();
}

void SdlWindow::show_again() {
  if (!texture_ || x11_.gone()) return;
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
}

bool SdlWindow::next_event(WindowEvent& out, int wait_ms) {
  if (!video_started_) return false;
  SDL_Event e;
  // Events that are none of the window's are passed over; a wait ends at any event.
  if (wait_ms > 0) return SDL_WaitEventTimeout(&e, wait_ms) && WindowEventOf(e, out);
  while (SDL_PollEvent(&e))
    if (WindowEventOf(e, out)) return true;
  return false;
}

}  // namespace host
