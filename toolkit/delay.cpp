// Tick delays: the BIOS time-of-day count (INT 1Ah) steps 18.2 times a second;
// a delay polls it and counts how often its low word has changed.
#include "toolkit/toolkit.h"

namespace toolkit {

namespace {

// Polls INT 1Ah AH=00h until the low word of the tick count has changed
// `changes` times. The first change can come at any moment after the call.
void CountTickChanges(platform::Machine& m, uint32_t changes) {
  if (changes == 0) return;
  uint16_t last = uint16_t(m.bios().read_ticks().ticks);
  uint32_t seen = 0;
  while (seen < changes) {
    uint16_t now = uint16_t(m.bios().read_ticks().ticks);
    if (now != last) {
      last = now;
      ++seen;
    }
  }
}

}  // namespace

void Toolkit::DelaySeconds(uint16_t& n) {
  CountTickChanges(m_, uint32_t{n} * 18u);
}

void Toolkit::DelayTicks(uint16_t& n) {
  CountTickChanges(m_, n);
}

}  // namespace toolkit
