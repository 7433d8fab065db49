// The BIOS keyboard buffer in the data area: sixteen words from 0040:001Eh, a
// word of ASCII (low) and scan code (high) each, between the head and tail words
// at 0040:001Ah and 0040:001Ch. Kept in PC memory, so that a program that peeks
// it sees what a PC would show.
#pragma once

#include <cstdint>

#include "platform/bda.h"
#include "platform/devices.h"

namespace platform {

class KeyboardBuffer {
 public:
  explicit KeyboardBuffer(uint8_t* memory) : mem_(memory) {}

  // Empty, its head and tail at the start of the buffer.
  void reset() {
    set(bda::kbd_head, bda::kbd_buffer);
    set(bda::kbd_tail, bda::kbd_buffer);
  }
  // Whether a key waits (what INT 16h AH=01h answers).
  bool waiting() const { return waiting_at(ends()); }
  // The same from the head and tail words, for a caller that keeps their address.
  const uint8_t* ends() const { return mem_ + bda::addr(bda::kbd_head); }
  static bool waiting_at(const uint8_t* ends) {
    static_assert(bda::kbd_tail == bda::kbd_head + 2);
    return (ends[0] | ends[1] << 8) != (ends[2] | ends[3] << 8);
  }
  // The key at the head (when one waits).
  KeyPress front() const {
    const uint16_t word = get(get(bda::kbd_head));
    return {uint8_t(word), uint8_t(word >> 8)};
  }
  KeyPress pop() {
    const KeyPress k = front();
    set(bda::kbd_head, next(get(bda::kbd_head)));
    return k;
  }
  // False when the buffer is full: the PC beeps and drops the key.
  bool push(KeyPress k) {
    const uint16_t tail = get(bda::kbd_tail);
    const uint16_t after = next(tail);
    if (after == get(bda::kbd_head)) return false;
    set(tail, uint16_t(k.ascii | (k.scan << 8)));
    set(bda::kbd_tail, after);
    return true;
  }
  void clear() { set(bda::kbd_head, get(bda::kbd_tail)); }

 private:
  static uint16_t next(uint16_t at) {
    at = uint16_t(at + 2);
    return at >= bda::kbd_buffer_end ? bda::kbd_buffer : at;
  }
  uint16_t get(uint16_t offset) const {
    const uint8_t* p = mem_ + bda::addr(offset);
    return uint16_t(p[0] | p[1] << 8);
  }
  void set(uint16_t offset, uint16_t v) {
    uint8_t* p = mem_ + bda::addr(offset);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  }

  uint8_t* mem_;
};

}  // namespace platform
