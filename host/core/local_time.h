// The host's time of day as the PC's BIOS counts it, for the tick counter at
// power-on.
#pragma once

#include <cstdint>

namespace host {

// Ticks since midnight of the host's local time (18.2 a second, as the BIOS counts them).
uint32_t LocalTicksSinceMidnight();

}  // namespace host
