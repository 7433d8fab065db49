/*
 * Works counter values out from machine time when asked, so nothing counts down between calls.
 * Control words choose how bytes pair up, count writes build the divisor, and reads return the
 * latch or a fresh count. The speaker gate takes its changing status bits from the same clock.
 */
#include "platform/timer.h"

namespace platform {

uint16_t Timer::count(unsigned channel, Cycles now) const {
  const uint32_t divisor = channels_[channel].divisor;
  // Channel 0 counts from the start of its period; the others from power-on.
  const Cycles into = channel == 0 ? now + divisor - next_tick_ : now;
  // With divisor 100 and the next tick at 500, time 430 is 30 into the period and reads 70. A full
  // 65536 wraps to 0.
  return uint16_t(divisor - into % divisor);
}

bool Timer::write_count(unsigned channel, uint8_t value, Cycles now) {
  Channel& p = channels_[channel];
  uint32_t count = 0;
  if (p.access == 1) {
    count = value;
  } else if (p.access == 2) {
    count = uint32_t(value) << 8;
  } else if (!p.high_next) {
    p.low = value;
    p.high_next = true;
    return false;
  } else {
    p.high_next = false;
    count = p.low | (uint32_t(value) << 8);
  }
  // Zero means the longest period, and a divisor of 0 would break the modulo in count().
  if (count == 0) count = 65536;
  p.divisor = count;
  // A new count starts a new period at once (the control word reset the counter).
  if (channel == 0) next_tick_ = now + count;
  return true;
}

void Timer::control(uint8_t value, Cycles now) {
  const unsigned channel = value >> 6;
  if (channel == 3) return;  // read-back (8254): not kept
  Channel& p = channels_[channel];
  const uint8_t access = (value >> 4) & 3;
  p.read_high_next = false;
  if (access == 0) {  // counter latch
    p.latch = count(channel, now);
    p.latched = true;
    return;
  }
  p.access = access;
  p.high_next = false;
}

uint8_t Timer::read_count(unsigned channel, Cycles now) {
  Channel& p = channels_[channel];
  // A latch lasts until its final byte is read, so both halves come from one moment.
  const uint16_t c = p.latched ? p.latch : count(channel, now);
  if (p.access == 1 || p.access == 2) {
    p.latched = false;
    return p.access == 1 ? uint8_t(c) : uint8_t(c >> 8);
  }
  if (!p.read_high_next) {
    p.read_high_next = true;
    return uint8_t(c);
  }
  p.read_high_next = false;
  p.latched = false;
  return uint8_t(c >> 8);
}

uint8_t SpeakerGate::read(Cycles now, uint32_t channel2_divisor) const {
  uint8_t v = value_ & 0x0F;
  if ((now / 18) & 1) v |= 0x10;
  if (now % channel2_divisor < channel2_divisor / 2) v |= 0x20;
  return v;
}

bool SpeakerGate::changed(uint32_t divisor) {
  const bool on = (value_ & 3) == 3;
  divisor &= 0xFFFF;
  // While silent, a new divisor is no change; it is told when the sound starts.
  if (on == on_ && (!on || divisor == divisor_)) return false;
  on_ = on;
  divisor_ = divisor;
  return true;
}

}  // namespace platform
