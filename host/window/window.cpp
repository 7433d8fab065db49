/*
 * Shows the PC's screen in the module's window and turns the window's events into keys, scrolling
 * and the program's end. present() draws at once or, too soon after the last frame, leaves the
 * drawing to a later pump(). WindowKeys and WindowClock drive the same display through pump() and
 * wait(), so blinking goes on while the program polls keys or sleeps. Events mostly set flags that
 * the drawing code acts on later; a close becomes an exception only in end_if_closed(). After
 * finish() has let go of the machine, linger() works from the saved screen and frame.
 */
#include "host/window/window.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/core/pc_keys.h"
#include "host/text/utf8.h"
#include "platform/machine.h"

namespace host {

namespace {

// The module sizes the window itself: the largest whole-number scale of
// the monitor's shape that fits the screen.
constexpr int kScaleToFit = 0;
constexpr uint64_t kFrameMs = 16;  // at most 60 frames a second

}  // namespace

WindowDisplay::WindowDisplay(std::unique_ptr<ModuleWindow> window, PsfFont font, bool ice)
    : window_(std::move(window)), font_(std::move(font)), ice_(ice) {}

WindowDisplay::~WindowDisplay() = default;

uint64_t WindowDisplay::now_ms() const {
  if (ms_clock_) return ms_clock_();
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

bool WindowDisplay::open(const std::string& title, std::string& error) {
  if (!font_.loaded()) {
    error = "no font for the window";
    return false;
  }
  int w = PcScreen::kMaxColumns * font_.width(), h = PcScreen::kRows * font_.height();
  if (!window_->open(title.c_str(), w, h, kScaleToFit)) {
    error = window_->error();
    return false;
  }
  open_ = true;
  // A caption set before the window was open was only rendered and stored; it is handed over here.
  if (!caption_.rgb.empty()) window_->set_caption(caption_.rgb.data(), caption_.height);
  return true;
}

void WindowDisplay::set_caption(const std::string& cp437) {
  caption_ = RgbImage{};
  if (!cp437.empty() && font_.loaded()) {
    // One row of cells, grey on black, the text in the middle of it.
    const int cols = PcScreen::kMaxColumns;
    std::vector<uint8_t> cells(2 * size_t(cols));
    const size_t n = std::min(cp437.size(), size_t(cols));
    // Text longer than the row is cut; an odd space goes to the right: 75 characters in 80 columns
    // start at column 2 and leave 3 after them.
    const size_t first = (size_t(cols) - n) / 2;
    for (size_t c = 0; c < size_t(cols); ++c) {
      cells[2 * c] = c >= first && c < first + n ? uint8_t(cp437[c - first]) : uint8_t(' ');
      cells[2 * c + 1] = 0x07;
    }
    caption_.width = cols * CellWidth(font_, cols);
    caption_.height = CellHeight(font_);
    std::vector<uint8_t> index(size_t(caption_.width) * size_t(caption_.height));
    DrawRowCells(RowMode{}, cells.data(), 0, cols, font_, RenderOptions{}, index.data(),
                 size_t(caption_.width));
    caption_.rgb.resize(index.size() * 3);
    for (size_t i = 0; i < index.size(); ++i) {
      uint32_t rgb = PcColor(index[i]);
      caption_.rgb[3 * i] = uint8_t(rgb >> 16);
      caption_.rgb[3 * i + 1] = uint8_t(rgb >> 8);
      caption_.rgb[3 * i + 2] = uint8_t(rgb);
    }
  }
  if (open_)
    window_->set_caption(caption_.rgb.empty() ? nullptr : caption_.rgb.data(), caption_.height);
}

void WindowDisplay::set_title(const std::string& utf8) {
  if (open_) window_->set_title(utf8.c_str());
}

std::string WindowDisplay::title() const {
  return window_->title();
}

void WindowDisplay::draw(const platform::Machine& m, uint64_t now) {
  draw_screen(ReadScreen(m), now);
}

void WindowDisplay::draw_screen(const PcScreen& live, uint64_t now) {
  RenderOptions o;
  o.ice = ice_;
  o.blink_on = BlinkOn(now);
  o.cursor = true;
  o.cursor_on = CursorOn(now);
  live_ = live;
  PcScreen s = ScrollbackView(scrollback_.rows(), live, scrolled_back());
  last_draw_ms_ = now;
  pending_ = false;
  view_moved_ = false;
  // While the PC waits the same screen comes again and again: drawn once,
  // and again only when a phase it shows (blink, cursor) turns.
  bool same = frames_ > 0 && ice_ == drawn_ice_ && SameScreen(s, screen_) &&
              (!s.blinks(ice_) || o.blink_on == blink_on_) &&
              (!s.shows_cursor() || o.cursor_on == cursor_on_);
  // Neither rendered nor counted; only an uncovered window gets the last frame again. The phases
  // are stored all the same, since pump() compares against them and would otherwise ask for a
  // redraw at each frame time.
  if (same) {
    blink_on_ = o.blink_on;  // the picture is the same in either phase
    cursor_on_ = o.cursor_on;
    if (exposed_ && open_) window_->show_again();
    exposed_ = false;
    return;
  }
  image_ = RenderScreen(s, font_, o);
  blink_on_ = o.blink_on;
  cursor_on_ = o.cursor_on;
  drawn_ice_ = ice_;
  animated_ = s.cursor_visible || s.blinks(ice_);
  screen_ = s;
  if (open_) window_->show(image_.rgb.data());
  exposed_ = false;
  ++frames_;
}

void WindowDisplay::present(const platform::Machine& m) {
  machine_ = &m;
  pump();
  uint64_t now = now_ms();
  // With the last frame at 1000 ms, a present at 1010 is held and a pump from 1016 on draws it,
  // reading the machine's memory as it is by then.
  if (frames_ > 0 && now - last_draw_ms_ < kFrameMs) {
    pending_ = true;  // drawn at the next pump after the frame time
  } else {
    draw(m, now);
  }
  end_if_closed();
}

void WindowDisplay::finish(const platform::Machine& m) {
  // Set before pump(), so that it only handles events and the last screen is drawn below, whatever
  // the frame limit says.
  finishing_ = true;
  pump();
  if (!closed_) draw(m, now_ms());
  machine_ = nullptr;  // the machine ends with the program
}

bool WindowDisplay::handle(const WindowEvent& e) {
  switch (e.kind) {
    case WindowEvent::Kind::close:
      closed_ = true;
      return false;
    case WindowEvent::Kind::exposed:
      pending_ = true;
      exposed_ = true;
      return false;
    case WindowEvent::Kind::key:
      keys_.push_back(e.key);
      return true;
    case WindowEvent::Kind::wheel:
      // Input the PC never sees: the view moves, drawn at the next frame.
      if (position_.scroll(e.wheel * ScrollPosition::kRowsPerNotch, scrollback_.rows().size()))
        view_moved_ = pending_ = true;
      return false;
    case WindowEvent::Kind::text: {
      bool any = false;
      const char* p = e.text;
      // strnlen keeps the scan inside the array even when the text fills it without a terminator.
      for (size_t n = strnlen(p, sizeof e.text); n > 0;) {
        char32_t cp = 0;
        int len = DecodeUtf8(p, n, cp);
        if (len == 0) break;
        // A negative length skips one byte and decoding goes on behind it; a length of 0 has ended
        // the loop above.
        size_t step = len < 0 ? 1 : size_t(len);
        p += step;
        n -= step;
        platform::KeyPress k;
        if (len > 0 && KeyOfTyped(cp, k)) {
          keys_.push_back(k);
          any = true;
        }
      }
      return any;
    }
  }
  return false;
}

void WindowDisplay::pump() {
  if (!open_) return;
  WindowEvent e;
  while (window_->next_event(e, 0)) handle(e);
  if (window_->gone()) closed_ = true;
  // Events are handled even without a machine; only the drawing below is left out.
  if (!machine_ || finishing_ || closed_) return;  // blink and held frames need the machine
  uint64_t now = now_ms();
  bool phase_changed = animated_ && BlinkOn(now) != blink_on_;
  phase_changed = phase_changed || (animated_ && CursorOn(now) != cursor_on_);
  // Blink changes obey the frame limit too; a held frame stays pending until its time has come.
  if ((pending_ || phase_changed) && now - last_draw_ms_ >= kFrameMs) draw(*machine_, now);
}

void WindowDisplay::wait(int ms) {
  if (!open_) return;
  WindowEvent e;
  // Only this first event is waited for; pump() then takes the others already queued and draws
  // what is due.
  if (window_->next_event(e, ms)) handle(e);
  pump();
}

void WindowDisplay::linger() {
  if (!is_open()) return;
  // Keys typed before the program ended must not dismiss its last screen.
  keys_.clear();
  while (!closed_ && keys_.empty()) {
    WindowEvent e;
    // The wait is limited to 100 ms so that gone() is checked even when no event comes.
    if (window_->next_event(e, 100)) handle(e);
    if (window_->gone()) closed_ = true;
    if (view_moved_ && !closed_) {
      // The machine may be gone by now: drawn from the last screen it showed.
      draw_screen(live_, now_ms());
      view_moved_ = pending_ = false;
    }
    if (pending_ && !closed_) {
      // Shown again from the last frame: the machine may be gone by now.
      window_->show_again();
      pending_ = false;
    }
  }
}

void WindowDisplay::end_if_closed() {
  if (open_ && window_->gone()) closed_ = true;
  // Thrown once at most, so calls made while the program is ending do not throw again, and not at
  // all after finish().
  if (closed_ && !end_thrown_ && !finishing_) {
    end_thrown_ = true;
    throw platform::ProgramExit{0};
  }
}

void WindowKeys::collect(platform::Cycles, std::vector<platform::KeyPress>& out) {
  // Pumping first lets keys that have just arrived go out in this call, in the order typed; if the
  // window was closed, the next line throws before any are handed over.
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

void WindowClock::wait_until_ns(uint64_t t_ns) {
  if (!window_.is_open()) {
    uint64_t now = now_ns();
    if (t_ns > now) std::this_thread::sleep_for(std::chrono::nanoseconds(t_ns - now));
    return;
  }
  for (;;) {
    uint64_t now = now_ns();
    // May return before `t_ns`: a key or a close ends the wait early, and the key stays queued for
    // collect().
    if (now >= t_ns || window_.closed() || !window_.keys().empty()) return;
    // Wake at least every frame, for the blink.
    uint64_t ms = (t_ns - now + 999999) / 1000000;
    // The milliseconds were rounded up, so 1 ns left still waits 1 ms instead of spinning with 0;
    // 40 ms left is waited in steps of at most 16, with the time read anew before each.
    if (ms > kFrameMs) ms = kFrameMs;
    window_.wait(int(ms));
  }
}

}  // namespace host
