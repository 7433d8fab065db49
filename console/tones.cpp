// Tones: the speaker on timer channel 2, timed by the fast timer the tone player
// runs on.
#include <cmath>

#include "console/console.h"
#include "platform/ports.h"
#include "platform/rounding.h"

namespace console {

namespace {

namespace port = platform::port;

}  // namespace

// --- Tones.
void ConsoleState::SpeakerOff() {
  // The port's other bits are read and written back unchanged.
  m.out(platform::port::speaker_gate,
        uint8_t(m.in(platform::port::speaker_gate) & ~platform::port::speaker_on));
}

void ConsoleState::TimerNormal() {
  m.out(platform::port::pit_control, platform::port::pit0_square_wave);
  m.out(platform::port::pit0, 0x00);
  m.out(platform::port::pit0, 0x00);  // divisor 0: 65536, the BIOS tick
  timer_fast = false;
}

void ConsoleState::TimerFast() {
  m.out(platform::port::pit_control, platform::port::pit0_square_wave);
  m.out(platform::port::pit0, 0x00);
  m.out(platform::port::pit0, 0x08);  // divisor 2048: 32 interrupts a tick
  timer_fast = true;
  // The next BIOS tick comes a full 1 << kFastShift interrupts after the switch.
  fast_phase = 0;
}

void ConsoleState::Silence() {
  if (tone_left == 0 && !timer_fast) return;
  tone_left = 0;
  SpeakerOff();
  TimerNormal();
}

// INT 08h while the console runs: the tone player.
void ConsoleState::OnTimer() {
  if (!timer_fast) {
    m.bios_timer_tick();
    return;
  }
  bool chain = ++fast_phase == (1u << kFastShift);
  if (chain) fast_phase = 0;
  // The tone's last interrupt restores the normal rate, yet still passes on a BIOS tick if one was
  // due.
  if (tone_left > 0 && --tone_left == 0) {
    SpeakerOff();
    TimerNormal();
  }
  if (chain) m.bios_timer_tick();
}

void Console::PlayTone(double freq_hz, double duration_ticks, const Loc& where) {
  ConsoleState& s = s_;
  // The negated range also refuses NaN, which fails every comparison.
  if (!(freq_hz >= 37 && freq_hz <= 32767)) Fail(ErrorNumber::illegal_function_call, where);
  if (!(duration_ticks >= 0 && duration_ticks <= 65535))
    Fail(ErrorNumber::illegal_function_call, where);
  // Zero cuts off a sounding tone at once; other durations wait for it to end.
  if (duration_ticks == 0) {
    s.Silence();
    return;
  }
  while (s.tone_left > 0) m_.halt();
  // Length in fast interrupts: 1 tick gives 22 + 11 = 33, while 0.02 rounds to 0 and starts no
  // tone.
  auto n = uint32_t(platform::RoundHalfEven(duration_ticks * 22));
  uint32_t interrupts = n + n / 2;
  if (interrupts == 0) return;
  // At the lowest pitch, 37 Hz, this is about 32248, so it fits the two bytes sent.
  auto divisor = uint32_t(platform::RoundHalfAway(double(platform::kPitHz) / freq_hz));
  m_.out(port::pit_control, port::pit2_square_wave);
  m_.out(port::pit2, uint8_t(divisor));
  m_.out(port::pit2, uint8_t(divisor >> 8));
  s.tone_left = interrupts;
  s.TimerFast();
  // The call returns with the tone sounding; OnTimer counts it down and ends it.
  m_.out(port::speaker_gate, uint8_t(m_.in(port::speaker_gate) | port::speaker_on));
}

}  // namespace console
