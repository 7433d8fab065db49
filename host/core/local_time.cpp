/*
 * Converts the host's local wall-clock time into BIOS timer ticks since midnight.
 */
#include "host/core/local_time.h"

#include <time.h>

#include "platform/machine.h"

namespace host {

uint32_t LocalTicksSinceMidnight() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ts.tv_nsec / 1e9;
  auto ticks = uint32_t(seconds * double(platform::kPitHz) / double(platform::kTickCycles));
  // A leap second (tm_sec 60) can push the count past a day; the remainder wraps it.
  return ticks % platform::kTicksPerDay;
}

}  // namespace host
