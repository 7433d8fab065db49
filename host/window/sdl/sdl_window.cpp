/*
 * Puts an RGB frame on the screen through SDL's window surface and turns SDL's events into window
 * events. open() starts the video, sizes the window and resets the kept frame, so it comes before
 * the drawing calls. show() compares a new frame with the kept copy and hands the changed box to
 * paint(), while a new layout, caption or exposure goes through paint_all(), which works out the
 * placement and pixel maps that both painters read. next_event() draws nothing itself: it sets
 * relayout_, and the next show() then draws the whole window.
 */
#include "host/window/sdl/sdl_window.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/core/pc_keys.h"
#include "host/window/sdl/quiet_stderr.h"
#include "host/window/sdl/window_layout.h"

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

// The tables and ranges are tried in turn and the first match wins; `out` is written only when the
// result is true.
bool PcKeyOfKeycode(int32_t key, bool ctrl, platform::KeyPress& out) {
  // SDL's letter key codes are the lower-case ASCII values, so the distance from SDLK_a plus one
  // is the control code: Ctrl+C gives 2 + 1 = 3.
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
  // SDL numbers F1 to F10 consecutively, so the offset gives the key: SDLK_F1 + 4 becomes
  // FunctionKey(5). F11 and F12 were matched in the table above.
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
  // find() gives npos at the last name, which min() turns into the list's length. For
  // "x11,offscreen" the names are [0, 3) and [4, 13); pos then becomes 14, past the size of 13,
  // and the loop ends.
  for (size_t pos = 0; pos <= asked.size();) {
    size_t end = std::min(asked.find(',', pos), asked.size());
    if (SDL_strcasecmp(asked.substr(pos, end - pos).c_str(), d.c_str()) == 0) return true;
    pos = end + 1;
  }
  return false;
}

// Closing the last window can make SDL send a quit as well, so a caller may be told of one close
// twice.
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
      // Printable keys without Control are refused here and arrive through SDL_TEXTINPUT, so a
      // character isn't delivered twice. Repeats of a held key pass like first presses.
      if (!PcKeyOfKeycode(e.key.keysym.sym, ctrl, out.key)) return false;
      out.kind = WindowEvent::Kind::key;
      return true;
    }
    case SDL_TEXTINPUT:
      // With Control held the key went as a control code already.
      if (SDL_GetModState() & (KMOD_CTRL | KMOD_ALT)) return false;
      out.kind = WindowEvent::Kind::text;
      // The copy is cut to the size of out.text and ends in a zero byte.
      SDL_strlcpy(out.text, e.text.text, sizeof out.text);
      return true;
    case SDL_MOUSEWHEEL: {
      int notches = e.wheel.y;
      // A flipped wheel reports its values with the opposite sign; negating them gives the same
      // direction for both settings.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches == 0) return false;  // sideways only
      out.kind = WindowEvent::Kind::wheel;
      out.wheel = notches;
      return true;
    }
    default:
      return false;
  }
}

// The window goes before the video subsystem that owns it, and the subsystem is quit only if this
// object still holds a start of it.
SdlWindow::~SdlWindow() {
  if (window_) SDL_DestroyWindow(window_);
  x11_.settle();
  if (video_started_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A failure leaves its reason in error_. Once video_started_ is set, later failures leave the
// window and the subsystem to the destructor, except for a refused driver, which is shut down on
// the spot.
bool SdlWindow::open(const char* title, int w, int h, int scale) {
  // SDL's own messages stay off the terminal.
  SDL_LogSetOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
  // The window's surface straight to the display (X11's shared memory), not
  // through an OpenGL texture: no GL driver loaded, no threads of its own.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  x11_.install();
  int started;
  {
    // The inner scope gives standard error back as soon as SDL's start returns; the result is
    // declared outside to outlive it.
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
    // SDL counts subsystem starts, so the flag is cleared to keep the destructor from quitting a
    // second time.
    video_started_ = false;
    return false;
  }
  // The first size and place: the largest whole-number scale that fits the
  // usable area (the screen less its panels) of the first screen, at its centre.
  PictureRect first = FitPicture(w, h, w * std::max(scale, 1), h * std::max(scale, 1) * 2);
  // For a given scale the doubled height leaves room for the 4:3 shape: 320x200 at scale 2 is
  // fitted into 640x800 and gives 640x480. This size also serves, at scale 1, when the usable area
  // can't be read.
  int x = int(SDL_WINDOWPOS_CENTERED), y = int(SDL_WINDOWPOS_CENTERED);
  SDL_Rect usable{};
  if (scale <= 0 && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    // The fitted x and y are margins inside the usable area, so its origin is added. A 320x200
    // frame in 1920x1040 gets scale 4, 1280x960, with margins 320 and 40.
    first = FirstWindowSize(w, h, usable.w, usable.h);
    x = usable.x + first.x;
    y = usable.y + first.y;
  }
  window_ = SDL_CreateWindow(title, x, y, first.w, first.h, SDL_WINDOW_RESIZABLE);
  if (!window_) {
    error_ = std::string("no window: ") + SDL_GetError();
    return false;
  }
  SDL_SetWindowMinimumSize(window_, 160, 120);
  width_ = w;
  height_ = h;
  frame_.assign(size_t(w) * size_t(h) * 3, 0);
  have_frame_ = false;
  relayout_ = true;
  // Asking for the surface now lets open() report a failure; paint_all() would just return without
  // drawing.
  if (!SDL_GetWindowSurface(window_)) {
    error_ = std::string("no window: ") + SDL_GetError();
    return false;
  }
  x11_.title(window_, title);
  SDL_StartTextInput();
  x11_.watch(window_);
  return true;
}

void SdlWindow::set_title(const char* utf8) {
  if (!window_) return;
  SDL_SetWindowTitle(window_, utf8);
  x11_.title(window_, utf8);
}

const char* SdlWindow::title() const {
  return window_ ? SDL_GetWindowTitle(window_) : "";
}

// `rgb` must hold width_ * height_ * 3 bytes. An unchanged frame sends nothing to the screen.
void SdlWindow::show(const uint8_t* rgb) {
  if (!window_ || x11_.gone()) return;  // a window destroyed takes no drawing
  size_t row_bytes = size_t(width_) * 3;
  if (!have_frame_ || relayout_) {
    std::memcpy(frame_.data(), rgb, frame_.size());
    have_frame_ = true;
    paint_all();
    return;
  }
  // Only the rows and columns that changed are drawn and sent.
  int top = height_, bottom = 0, left = width_, right = 0;
  for (int y = 0; y < height_; ++y) {
    const uint8_t* a = rgb + size_t(y) * row_bytes;
    uint8_t* b = frame_.data() + size_t(y) * row_bytes;
    if (std::memcmp(a, b, row_bytes) == 0) continue;
    // The rows differ, so both scans stop with l < r. Changes at pixels 10 and 14 give [10, 15).
    int l = 0, r = width_;
    while (l < r && std::memcmp(a + l * 3, b + l * 3, 3) == 0) ++l;
    while (r > l && std::memcmp(a + (r - 1) * 3, b + (r - 1) * 3, 3) == 0) --r;
    std::memcpy(b, a, row_bytes);
    top = std::min(top, y);
    bottom = y + 1;
    // One box covers the changes of all rows, so two distant changes also redraw what lies between
    // them.
    left = std::min(left, l);
    right = std::max(right, r);
  }
  if (top < bottom) paint(top, bottom, left, right);
}

// The strip is width_ pixels wide, so the window must have been opened first. One set before the
// first frame is kept and drawn with that frame.
void SdlWindow::set_caption(const uint8_t* rgb, int height) {
  if (!rgb || height <= 0) {
    caption_.clear();
    caption_h_ = 0;
  } else {
    caption_.assign(rgb, rgb + size_t(width_) * size_t(height) * 3);
    caption_h_ = height;
  }
  relayout_ = true;  // the picture moves up for it, or back
  if (window_ && !x11_.gone() && have_frame_) paint_all();
}

void SdlWindow::show_again() {
  if (!window_ || x11_.gone() || !have_frame_) return;
  paint_all();
}

void SdlWindow::paint_all() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  if (relayout_ || surface->w != area_w_ || surface->h != area_h_) {
    relayout_ = false;
    area_w_ = surface->w;
    area_h_ = surface->h;
    PictureRect r = FitPicture(width_, height_, area_w_, area_h_);
    // PlaceStrip moves r up to make room, so r.y is read only afterwards. A 320x200 frame with a
    // 10-row strip in 700x520 starts as 640x480 at y 20; the picture moves to y 10 and the strip
    // takes 20 rows from y 490.
    PictureRect strip = PlaceStrip(width_, caption_h_, r, area_h_);
    cap_x_ = strip.x;
    cap_y_ = strip.y;
    cap_w_ = strip.w;
    cap_h_ = strip.h;
    pic_x_ = r.x;
    pic_y_ = r.y;
    pic_w_ = r.w;
    pic_h_ = r.h;
    col_of_ = PixelMap(width_, pic_w_);
    row_of_ = ScanlineMap(width_, height_, r);
  }
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));  // the letterbox
  paint_caption(surface);
  paint(0, height_, 0, width_);
  // paint() sent only the picture's rectangle; this sends the letterbox and the strip too.
  SDL_UpdateWindowSurface(window_);
}

void SdlWindow::paint_caption(SDL_Surface* surface) {
  // The strip borrows the picture's column map, which fits only when both have the same width.
  if (cap_h_ <= 0 || caption_h_ <= 0 || pic_w_ != cap_w_) return;
  const int scale = cap_h_ / caption_h_;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const SDL_PixelFormat* f = surface->format;
  const int bpp = f->BytesPerPixel;
  for (int y = 0; y < cap_h_; ++y) {
    const uint8_t* src = caption_.data() + size_t(y / scale) * size_t(width_) * 3;
    uint8_t* dst = static_cast<uint8_t*>(surface->pixels) +
                   size_t(cap_y_ + y) * size_t(surface->pitch) + size_t(cap_x_) * size_t(bpp);
    for (int x = 0; x < cap_w_; ++x) {
      const uint8_t* p = src + size_t(col_of_[size_t(x)]) * 3;
      Uint32 px = SDL_MapRGB(f, p[0], p[1], p[2]);
      std::memcpy(dst + size_t(x) * size_t(bpp), &px, size_t(bpp));
    }
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
}

void SdlWindow::paint(int top, int bottom, int left, int right) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface || pic_w_ <= 0 || pic_h_ <= 0) return;
  // paint_all() records the new size before it calls back here, so the nested call finds the sizes
  // equal and draws.
  if (surface->w != area_w_ || surface->h != area_h_) {
    relayout_ = true;
    paint_all();
    return;
  }
  // The window's pixels that show the frame's rows [top, bottom) and
  // columns [left, right).
  int y0 = int(std::lower_bound(row_of_.begin(), row_of_.end(), top) - row_of_.begin());
  // The searches rely on maps that never decrease. Where each frame column fills two window
  // pixels, columns [10, 15) become window pixels [20, 30).
  int y1 = int(std::lower_bound(row_of_.begin(), row_of_.end(), bottom) - row_of_.begin());
  int x0 = int(std::lower_bound(col_of_.begin(), col_of_.end(), left) - col_of_.begin());
  int x1 = int(std::lower_bound(col_of_.begin(), col_of_.end(), right) - col_of_.begin());
  // A picture smaller than the frame drops some pixels; if only those changed, there is nothing to
  // draw.
  if (y0 >= y1 || x0 >= x1) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  const SDL_PixelFormat* f = surface->format;
  const int bpp = f->BytesPerPixel;
  std::vector<uint8_t> line(size_t(x1 - x0) * size_t(bpp));
  int drawn_row = -1;
  for (int y = y0; y < y1; ++y) {
    int src_y = row_of_[size_t(y)];
    if (src_y != drawn_row) {  // a scanline repeated is copied, not converted again
      drawn_row = src_y;
      const uint8_t* src = frame_.data() + size_t(src_y) * size_t(width_) * 3;
      for (int x = x0; x < x1; ++x) {
        const uint8_t* p = src + size_t(col_of_[size_t(x)]) * 3;
        Uint32 px = SDL_MapRGB(f, p[0], p[1], p[2]);
        std::memcpy(line.data() + size_t(x - x0) * size_t(bpp), &px, size_t(bpp));
      }
    }
    uint8_t* dst = static_cast<uint8_t*>(surface->pixels) +
                   size_t(pic_y_ + y) * size_t(surface->pitch) + size_t(pic_x_ + x0) * size_t(bpp);
    std::memcpy(dst, line.data(), line.size());
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_Rect rect{pic_x_ + x0, pic_y_ + y0, x1 - x0, y1 - y0};
  SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
}

// With a wait, one event at most is taken, so false may mean a timeout or an event of no interest.
// Without one, the queue is read until an event fits or it is empty.
bool SdlWindow::next_event(WindowEvent& out, int wait_ms) {
  if (!video_started_) return false;
  SDL_Event e;
  // A new size is a new layout, drawn whole at the next frame shown.
  auto take = [&] {
    // WindowEventOf() would refuse a size change, so it is caught first and reported as an
    // exposure.
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
      relayout_ = true;
      out.kind = WindowEvent::Kind::exposed;
      return true;
    }
    if (!WindowEventOf(e, out)) return false;
    // Without this, show() would find an unchanged frame equal to its copy and leave the exposed
    // area undrawn.
    if (out.kind == WindowEvent::Kind::exposed) relayout_ = true;
    return true;
  };
  // Events that are none of the window's are passed over; a wait ends at any event.
  if (wait_ms > 0) return SDL_WaitEventTimeout(&e, wait_ms) && take();
  while (SDL_PollEvent(&e))
    if (take()) return true;
  return false;
}

}  // namespace host
