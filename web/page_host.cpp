/*
 * Connects a running machine to the browser through its display, keys, clock and speaker. The
 * machine's calls mostly just record state: a presented screen is drawn only when the page asks
 * for a frame, and typed keys stay queued until the machine collects them. The clock ties these
 * together, since its sleeps are where the browser gets to run, and it looks at the key queue to
 * end a wait early. The speaker reads the same clock, so pauses shift the sound along with the
 * program.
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

// Keeps only a pointer, so several presents between two frames cost one drawing, and that drawing
// shows the machine as it is then.
void CanvasDisplay::present(const platform::Machine& m) {
  machine_ = &m;
  have_screen_ = true;
  dirty_ = true;
}

// The copy has to be made here, while the machine still exists; from now on frame() draws kept_
// because machine_ is null.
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
  // Compared with the phases of the last drawing, and only if that drawing had something that
  // blinks; a still screen is not drawn again at each phase change.
  bool phase_changed = animated_ && (blink_on != blink_on_ || cursor_on != cursor_on_);
  if (!dirty_ && !phase_changed) return nullptr;
  host::PcScreen s = host::ScrollbackView(
      scrollback_.rows(), machine_ ? host::ReadScreen(*machine_) : kept_, scrolled_back());
  host::RenderOptions o;
  o.ice = ice_;
  o.four_three = four_three_;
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
  // The pixels belong to rgba_ and are overwritten by the next drawing, so the caller has to use
  // them before it asks for another frame.
  return rgba_.data();
}

bool CanvasDisplay::scroll(int rows) {
  if (!position_.scroll(rows, rows_kept())) return false;
  dirty_ = true;
  return true;
}

void PageKeys::start(std::vector<Timed> replay, platform::Cycles moment,
                     std::function<void()> reached, bool scripted) {
  keys_.clear();
  scripted_ = scripted;
  replay_ = std::move(replay);
  next_replay_ = 0;
  moment_ = moment;
  reached_ = std::move(reached);
  taken_.clear();
}

// Typed keys are not counted here, as they have no time set in advance; PageClock::wait_until_ns
// notices them through waiting().
platform::Cycles PageKeys::next_due() const {
  platform::Cycles due = moment_;
  if (next_replay_ < replay_.size()) due = std::min(due, replay_[next_replay_].at);
  return due;
}

// Unplayed replay keys earlier than the last key taken are left out, which keeps the list in time
// order, as collect() needs when it is replayed.
std::vector<PageKeys::Timed> PageKeys::show_keys() const {
  std::vector<Timed> keys = taken_;
  platform::Cycles after = keys.empty() ? 0 : keys.back().at;
  for (size_t i = next_replay_; i < replay_.size(); ++i)
    if (replay_[i].at >= after) keys.push_back(replay_[i]);
  return keys;
}

// With replay keys at 100 and 200 and the moment at 150, a call at 150 hands out the first key,
// then calls reached_, and leaves the second for later. Typed keys come last and are recorded at
// `now`, when the PC got them, not when they were pressed.
void PageKeys::collect(platform::Cycles now, std::vector<platform::KeyPress>& out) {
  for (; next_replay_ < replay_.size() && replay_[next_replay_].at <= now; ++next_replay_) {
    out.push_back(replay_[next_replay_].key);
    taken_.push_back(replay_[next_replay_]);
  }
  if (now >= moment_) {
    // Cleared before the call, so that reached_ runs once and next_due() stops reporting this
    // time.
    moment_ = platform::kNever;
    if (reached_) reached_();
  }
  while (!keys_.empty()) {
    out.push_back(keys_.front());
    taken_.push_back({now, keys_.front()});
    keys_.pop_front();
  }
}

// Paused at 1000 and resumed at 1400, the clock reads 1000 throughout the pause and 1100 at 1500.
double PageClock::ms() const {
  return (paused_ ? paused_at_ms_ : emscripten_get_now()) - paused_ms_;
}

void PageClock::pause(bool paused) {
  // A repeated pause would otherwise move the start of the pause, and a repeated resume would
  // subtract the same pause twice.
  if (paused == paused_) return;
  double now = emscripten_get_now();
  if (paused)
    paused_at_ms_ = now;
  else
    paused_ms_ += now - paused_at_ms_;
  paused_ = paused;
}

uint64_t PageClock::now_ns() {
  double raw = emscripten_get_now();
  // Measured on the browser's time, not ms(), so a program still working during a pause goes on
  // giving the page its turns.
  if (raw - last_break_ms_ >= kWorkSliceMs) {
    emscripten_sleep(0);
    last_break_ms_ = emscripten_get_now();
  }
  return uint64_t(ms() * 1e6);
}

void PageClock::wait_until_ns(uint64_t t_ns) {
  for (;;) {
    // Tested before the pause, so that a paused program can be stopped too.
    if (stopping_) throw platform::InputEnded{};
    if (paused_) {
      emscripten_sleep(unsigned(kWaitSliceMs));
      continue;
    }
    double left_ms = double(t_ns) / 1e6 - ms();
    if (left_ms <= 0 || keys_.waiting()) break;
    // Rounded up, because 0.3 ms cut to 0 would spin through empty sleeps; it becomes 1, and 3.2
    // becomes 4.
    emscripten_sleep(unsigned(left_ms < kWaitSliceMs ? left_ms + 0.999 : kWaitSliceMs));
  }
  last_break_ms_ = emscripten_get_now();
}

void PageSpeaker::speaker(platform::Cycles at, bool on, uint32_t divisor) {
  if (silent_) return;
  // A divisor of 0 counts as 65536 in the PC's timer chip, its lowest tone, about 18.2 Hz.
  double freq_hz = double(platform::kPitHz) / double(divisor == 0 ? 65536 : divisor);
  double at_s = double(at) / double(platform::kPitHz);
  // performance.now() of the switching: as far from now as on the page's clock.
  double host_ms = emscripten_get_now() + (start_ms_ + at_s * 1000 - clock_.ms());
  PageSpeakerEvent(at_s, host_ms, on, freq_hz);
}

// Sets the clock time at which machine time was 0: with the clock at 5000 ms and at_s = 2 that is
// 3000, so a switching at 2.5 s falls at 5500.
void PageSpeaker::power_on(double at_s) {
  start_ms_ = clock_.ms() - at_s * 1000;
}

void PageSpeaker::finish(platform::Cycles at) {
  speaker(at, false, 0);
}

}  // namespace web
