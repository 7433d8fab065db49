/*
 * Shows the PC screen in an SDL window and turns SDL's events into PC key presses. Events pass
 * through handle, which only queues keys and sets flags; pump drains them and redraws when a held
 * frame or a blink phase is due. The display keeps a pointer to the machine from present until
 * finish, since pump draws from it between presents. The key source and the clock work on the same
 * window: the clock's waits end early on a queued key, which the key source then hands over.
 */
#include "host/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/core/pc_keys.h"
#include "host/core/utf8.h"
#include "platform/machine.h"

namespace host {

namespace {

constexpr int kScale = 2;
constexpr uint64_t kFrameMs = 16;  // at most 60 frames a second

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
  // Tested before the tables, so Control with a letter gives its control code: Ctrl+C is 'c' - 'a'
  // + 1 = 3.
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
  // Keys that type ordinary text end here; their characters come with SDL_TEXTINPUT, so a letter
  // is not queued twice.
  return false;
}

WindowDisplay::WindowDisplay(PsfFont font, bool ice) : font_(std::move(font)), ice_(ice) {}

// Goes from the dependent object to its owner: texture, renderer, window, and the video subsystem
// last. Each test also covers an open that stopped half way.
WindowDisplay::~WindowDisplay() {
  if (texture_) SDL_DestroyTexture(texture_);
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  x11_.settle();
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

uint64_t WindowDisplay::now_ms() const {
  if (ms_clock_) return ms_clock_();
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

namespace {

// Standard error sent nowhere for a scope: the libraries SDL probes for a
// screen (Wayland's, X's) write their complaints there themselves.
class QuietStderr {
 public:
  QuietStderr() {
    // Flushed before the switch so that text already buffered still reaches the real standard
    // error; the destructor flushes before switching back so that text buffered meanwhile does
    // not.
    std::fflush(stderr);
    saved_ = dup(2);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Switched only when the old descriptor could be saved, as there would be no way back
    // otherwise.
    if (saved_ >= 0 && null >= 0) dup2(null, 2);
    if (null >= 0) close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      dup2(saved_, 2);
      close(saved_);
    }
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace

// True for a named driver that puts up a real window, or for one of the three windowless ones if
// it was asked for by name. With "x11,dummy" asked for, the loop compares "x11", then "dummy", so
// the driver "dummy" passes; with nothing naming it, it fails.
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

bool WindowDisplay::open(const std::string& title, std::string& error) {
  if (!font_.loaded()) {
    error = "no font for the window";
    return false;
  }
  // SDL's own messages stay off the terminal.
  SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
  x11_.install();
  int started;
  {
    QuietStderr quiet;
    started = SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  if (started != 0) {
    error = std::string("no window: ") + SDL_GetError();
    return false;
  }
  video_started_ = true;
  // SDL falls back to drivers that show nothing: as good as no screen at all.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!VideoDriverShowsAWindow(driver, std::getenv("SDL_VIDEODRIVER"))) {
    error = std::string("no window: no screen to show one on (SDL found only its ") +
            (driver ? driver : "unknown") + " driver)";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // Cleared so that the destructor does not quit the subsystem a second time and pump stays
    // idle.
    video_started_ = false;
    return false;
  }
  // The texture holds one texel per PC pixel; the window opens at kScale times that, and the
  // logical size lets the renderer fit the picture when the window is resized.
  int w = PcScreen::kMaxColumns * font_.width(), h = PcScreen::kRows * font_.height();
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             w * kScale, h * kScale, SDL_WINDOW_RESIZABLE);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_ && window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (renderer_) {
    // SDL reads this hint when a texture is created, so it has to be set before SDL_CreateTexture.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");  // sharp pixels
    SDL_RenderSetLogicalSize(renderer_, w, h);
    texture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
  }
  if (!texture_) {
    error = std::string("no window: ") + SDL_GetError();
    return false;
  }
  SDL_StartTextInput();
  x11_.watch(window_);
  return true;
}

void WindowDisplay::set_title(const std::string& utf8) {
  if (window_) SDL_SetWindowTitle(window_, utf8.c_str());
}

std::string WindowDisplay::title() const {
  return window_ ? SDL_GetWindowTitle(window_) : "";
}

void WindowDisplay::draw(const platform::Machine& m, uint64_t now) {
  RenderOptions o;
  o.ice = ice_;
  o.blink_on = BlinkOn(now);
  o.cursor = true;
  o.cursor_on = CursorOn(now);
  PcScreen s = ReadScreen(m);
  image_ = RenderScreen(s, font_, o);
  // The phases just drawn are kept so that pump can tell when the clock has moved to another one;
  // animated_ spares a still screen those redraws.
  blink_on_ = o.blink_on;
  cursor_on_ = o.cursor_on;
  animated_ = s.cursor_visible || s.blinks(ice_);
  if (texture_ && !x11_.gone()) {  // a window destroyed takes no drawing
    SDL_UpdateTexture(texture_, nullptr, image_.rgb.data(), image_.width * 3);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }
  last_draw_ms_ = now;
  pending_ = false;
  ++frames_;
}

// Draws at once unless the last frame is younger than kFrameMs. With a frame drawn at 1000 ms, a
// present at 1010 only sets pending_, and a pump from 1016 on draws the machine as it is then. May
// throw ProgramExit once the window is closed.
void WindowDisplay::present(const platform::Machine& m) {
  machine_ = &m;
  pump();
  uint64_t now = now_ms();
  if (frames_ > 0 && now - last_draw_ms_ < kFrameMs) {
    pending_ = true;  // drawn at the next pump after the frame time
  } else {
    draw(m, now);
  }
  end_if_closed();
}

void WindowDisplay::finish(const platform::Machine& m) {
  // Set before pump so that pump leaves the drawing to the next line, which ignores the frame
  // limit and so gets the last screen shown.
  finishing_ = true;
  pump();
  if (!closed_) draw(m, now_ms());
  machine_ = nullptr;  // the machine ends with the program
}

// Returns true only when a key was queued. Closing just sets closed_; the throw is left to
// end_if_closed, so handle can also serve the waiting loops.
bool WindowDisplay::handle(const SDL_Event& e) {
  platform::KeyPress k;
  switch (e.type) {
    case SDL_QUIT:
      closed_ = true;
      return false;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) pending_ = true;
      return false;
    case SDL_KEYDOWN: {
      bool ctrl = e.key.keysym.mod & KMOD_CTRL;
      if (!PcKeyOfKeycode(e.key.keysym.sym, ctrl, k)) return false;
      keys_.push_back(k);
      return true;
    }
    case SDL_TEXTINPUT: {
      // With Control held the key went as a control code already.
      if (SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) return false;
      bool any = false;
      const char* p = e.text.text;
      for (size_t n = std::strlen(p); n > 0;) {
        char32_t cp = 0;
        int len = DecodeUtf8(p, n, cp);
        // A sequence cut off at the end stops the loop, while a bad byte (-1) is skipped alone and
        // reading goes on behind it.
        if (len == 0) break;
        size_t step = len < 0 ? 1 : size_t(len);
        p += step;
        n -= step;
        if (len > 0 && KeyOfTyped(cp, k)) {
          keys_.push_back(k);
          any = true;
        }
      }
      return any;
    }
    default:
      return false;
  }
}

void WindowDisplay::pump() {
  if (!video_started_) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) handle(e);
  if (x11_.gone()) closed_ = true;
  if (!machine_ || finishing_ || closed_) return;  // blink and held frames need the machine
  uint64_t now = now_ms();
  bool phase_changed = animated_ && BlinkOn(now) != blink_on_;
  phase_changed = phase_changed || (animated_ && CursorOn(now) != cursor_on_);
  if ((pending_ || phase_changed) && now - last_draw_ms_ >= kFrameMs) draw(*machine_, now);
}

// Keeps the last picture up until a new key or a close. Keys typed earlier are dropped first, as
// one left in the queue would end the wait at once.
void WindowDisplay::linger() {
  if (!is_open()) return;
  keys_.clear();
  while (!closed_ && keys_.empty()) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 100)) handle(e);
    if (pending_ && texture_ && !closed_) {
      // Shown again from the last frame: the machine may be gone by now.
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      SDL_RenderPresent(renderer_);
      pending_ = false;
    }
  }
}

void WindowDisplay::end_if_closed() {
  if (x11_.gone()) closed_ = true;
  // Throws at most once, so later calls while the program unwinds pass quietly, and not at all
  // after finish has begun.
  if (closed_ && !end_thrown_ && !finishing_) {
    end_thrown_ = true;
    throw platform::ProgramExit{0};
  }
}

void WindowKeys::collect(platform::Cycles, std::vector<platform::KeyPress>& out) {
  // Pumped first so that keys and a close that arrived since the last look count now; on a close
  // the throw comes before any key is handed over.
  window_.pump();
  window_.end_if_closed();
  auto& q = window_.keys();
  out.insert(out.end(), q.begin(), q.end());
  q.clear();
}

uint64_t WindowClock::now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

// Returns before t_ns when the window is closed or a key is waiting, so callers can't take a
// return as proof that the time has come.
void WindowClock::wait_until_ns(uint64_t t_ns) {
  if (!window_.is_open()) {
    uint64_t now = now_ns();
    if (t_ns > now) std::this_thread::sleep_for(std::chrono::nanoseconds(t_ns - now));
    return;
  }
  for (;;) {
    uint64_t now = now_ns();
    if (now >= t_ns || window_.closed() || !window_.keys().empty()) return;
    // Wake at least every frame, for the blink.
    uint64_t ms = (t_ns - now + 999999) / 1000000;
    if (ms > kFrameMs) ms = kFrameMs;
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, int(ms))) window_.handle(e);
    window_.pump();
  }
}

}  // namespace host
