// The clock: seconds since midnight from the DOS time of day.
#include "console/console.h"

namespace console {

float Console::SecondsSinceMidnight(const Loc&) {
  platform::DosTime t = m_.dos().get_time();
  return float((t.hour * 60 + t.minute) * 60 + t.second) + float(t.hundredths) / 100.0f;
}

}  // namespace console
