// The PC's timer and the devices on its ports: the programmable interval timer
// (channel 0 the tick, channel 2 the speaker's tone), the speaker gate of port
// 61h, and the video adapter's CRTC registers. Each is a value the Machine owns,
// driven by its port accesses at the machine time they happen.
#pragma once

#include <cstdint>

#include "platform/devices.h"

namespace platform {

// The 8253/8254 timer: counts written and read a byte at a time as each
// channel's access mode says, latches, and channel 0's periods in machine time.
class Timer {
 public:
  // A count byte written to channel 0-2 (ports 40h-42h): true when it completes a
  // new count, which on channel 0 starts a new period at once.
  bool write_count(unsigned channel, uint8_t value, Cycles now);
  uint8_t read_count(unsigned channel, Cycles now);  // ports 40h-42h read
  void control(uint8_t value, Cycles now);           // port 43h: access mode or latch

  uint32_t divisor(unsigned channel) const { return channels_[channel].divisor; }
  Cycles next_tick() const { return next_tick_; }      // channel 0's next interrupt
  void tick() { next_tick_ += channels_[0].divisor; }  // it came: the next period begins
  void tick(Cycles n) { next_tick_ += n * channels_[0].divisor; }  // `n` of them came

 private:
  // Access mode (1 low, 2 high, 3 low then high), the low byte written, whether
  // the next byte is the high byte; the same for reading; a latched count.
  struct Channel {
    uint8_t access = 3;
    uint8_t low = 0;
    bool high_next = false;
    uint32_t divisor = 65536;
    bool read_high_next = false;
    uint16_t latch = 0;
    bool latched = false;
  };
  // The count of `channel` at machine time `now`.
  uint16_t count(unsigned channel, Cycles now) const;

  Channel channels_[3];
  Cycles next_tick_ = kTickCycles;
};

// Port 61h: bit 0 gates timer channel 2, bit 1 drives the speaker from it.
class SpeakerGate {
 public:
  void write(uint8_t value) { value_ = value; }
  // Bit 4 toggles with the memory refresh (every 15 us), bit 5 is timer 2's output.
  uint8_t read(Cycles now, uint32_t channel2_divisor) const;
  // Whether the speaker's sound differs from the one last told, for channel 2's
  // `divisor`; it is then the one told (on(), divisor()).
  bool changed(uint32_t divisor);
  bool on() const { return on_; }
  uint32_t divisor() const { return divisor_; }

 private:
  uint8_t value_ = 0;
  bool on_ = false;
  uint32_t divisor_ = 0;
};

// The CRTC's registers behind its index and data ports (3D4h/3D5h, 3B4h/3B5h).
class Crtc {
 public:
  void select(uint8_t index) { index_ = index & 31; }
  void write(uint8_t value) { regs_[index_] = value; }
  uint8_t read() const { return regs_[index_]; }

 private:
  uint8_t index_ = 0;
  uint8_t regs_[32] = {};
};

}  // namespace platform
