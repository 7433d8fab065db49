/*
 * Carries the screen, keys, time and sound between a PC program and the page. Presenting only
 * marks the screen as changed; the page's next frame request reads and renders it, so several
 * presents between two requests cost one drawing. The program and the page share one thread, so
 * keys and frame requests get through only while the clock sleeps.
 */
#include "web/page_host.h"

#include <emscripten.h>

#include "platform/machine.h"

namespace web {

namespace {

// The longest the program works before the page gets its turn.
constexpr double kWorkSliceMs = 25;
// The longest slice of a wait: a key typed meanwhile ends the wait after it.
constexpr double kWaitSliceMs = 8;

// Hands a switching of the speaker to the page's audio graph (web/page/page.js).
EM_JS(void, PageSpeakerEvent, (double at_s, double host_ms, int on, double freq_hz),
      { Module.fenwaxSpeaker(at_s, host_ms, on, freq_hz); });

}  // namespace

void CanvasDisplay::present(const platform::Machine& m) {
  machine_ = &m;
  have_screen_ = true;
  dirty_ = true;
}

void CanvasDisplay::finish(const platform::Machine& m) {
  kept_ = host::ReadScreen(m);
  machine_ = nullptr;  // the machine ends with the program
  have_screen_ = true;
  dirty_ = true;
}

const uint8_t* CanvasDisplay::frame(double now_ms) {
  if (!have_screen_) return nullptr;
  bool blink_on = host::BlinkOn(uint64_t(now_ms));
  bool cursor_on = host::CursorOn(uint64_t(now_ms));
  bool phase_changed = animated_ && (blink_on != blink_on_ || cursor_on != cursor_on_);
  if (!dirty_ && !phase_changed) return nullptr;
  // Read live from the machine while it runs; after finish() only the kept copy may be used.
  host::PcScreen s = machine_ ? host::ReadScreen(*machine_) : kept_;
  host::RenderOptions o;
  o.blink_on = blink_on;
  o.cursor = true;
  o.cursor_on = cursor_on;
  image_ = host::RenderScreen(s, font_, o);
  animated_ = s.shows_cursor() || s.blinks(false);
  blink_on_ = blink_on;
  cursor_on_ = cursor_on;
  dirty_ = false;
  size_t pixels = size_t(image_.width) * size_t(image_.height);
  rgba_.resize(pixels * 4);
  const uint8_t* in = image_.rgb.data();
  uint8_t* out = rgba_.data();
  for (size_t i = 0; i < pixels; ++i, in += 3, out += 4) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    out[3] = 0xFF;
  }
  // Points into a buffer that the next drawn frame overwrites and may reallocate.
  return rgba_.data();
}

void PageKeys::collect(platform::Cycles, std::vector<platform::KeyPress>& out) {
  while (!keys_.empty()) {
    out.push_back(keys_.front());
    keys_.pop_front();
  }
}

uint64_t PageClock::now_ns() {
  double ms = emscripten_get_now();
  if (ms - last_break_ms_ >= kWorkSliceMs) {
    emscripten_sleep(0);
    // Read again after the sleep, so that the time returned includes what the page took.
    last_break_ms_ = ms = emscripten_get_now();
  }
  return uint64_t(ms * 1e6);
}

void PageClock::wait_until_ns(uint64_t t_ns) {
  for (;;) {
    double now_ms = emscripten_get_now();
    double left_ms = double(t_ns) / 1e6 - now_ms;
    if (left_ms <= 0 || keys_.waiting()) break;
    // The sleep takes whole milliseconds: 0.3 ms left becomes 1, not a busy loop of zero sleeps.
    emscripten_sleep(unsigned(left_ms < kWaitSliceMs ? left_ms + 0.999 : kWaitSliceMs));
  }
  last_break_ms_ = emscripten_get_now();
}

void PageSpeaker::speaker(platform::Cycles at, bool on, uint32_t divisor) {
  // A PIT divisor of 0 counts as 65536, which also avoids dividing by zero.
  double freq_hz = double(platform::kPitHz) / double(divisor == 0 ? 65536 : divisor);
  double at_s = double(at) / double(platform::kPitHz);
  // With power on at 5000 ms, a switching 2 s into machine time is due at 7000 ms.
  PageSpeakerEvent(at_s, start_ms_ + at_s * 1000, on, freq_hz);
}

void PageSpeaker::finish(platform::Cycles at) {
  speaker(at, false, 0);
}

}  // namespace web
