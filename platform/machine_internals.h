// The inside of the PC stand-in shared by its sources: the kinds of poll and the
// display's timing. Only platform/ sources include this.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace platform {

// What a run of polls looked at; the wait that ends the run moves the clock
// to the next event of these kinds.
namespace poll_kind {
constexpr unsigned keys = Machine::kKeysPoll;  // INT 16h, INT 21h keyboard input
constexpr unsigned clock = 2;                  // INT 1Ah, INT 21h AH=2Ch, HLT
constexpr unsigned retrace = 4;                // port 3DAh / 3BAh
}  // namespace poll_kind

// Display status port timing: 60 Hz frames, vertical retrace for the first
// millisecond of each, 76-cycle scan lines with the last 14 cycles blanked.
constexpr Cycles kFrameCycles = kPitHz / 60;  // 19886
constexpr Cycles kVerticalRetraceCycles = 1193;
constexpr Cycles kLineCycles = 76;
constexpr Cycles kLineBlankCycles = 14;

// Status byte of 3DAh at machine time `t` (bit 0 blanking, bit 3 vertical retrace).
uint8_t DisplayStatusAt(Cycles t);
// The first time after `t` at which the status byte may change.
Cycles NextDisplayEdge(Cycles t);

}  // namespace platform
