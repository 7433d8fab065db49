/*
 * Gives monotonic time in nanoseconds and sleeps until such a time, in ppoll while there is a
 * descriptor to watch, else in nanosleep.
 */
#include "host/host_clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>

namespace host {

uint64_t SteadyClock::now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

void SteadyClock::wait_until_ns(uint64_t t_ns) {
  uint64_t now = now_ns();
  if (t_ns <= now) return;
  uint64_t left_ns = t_ns - now;
  if (input_fd_ >= 0) {
    pollfd p{input_fd_, POLLIN, 0};
    timespec ts{time_t(left_ns / 1000000000ull), long(left_ns % 1000000000ull)};
    if (ppoll(&p, 1, &ts, nullptr) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      input_fd_ = -1;  // gone: every later wait sleeps its whole time
    }
    // Waits once only: input or a signal can end it before t_ns.
    return;
  }
  timespec ts{time_t(left_ns / 1000000000ull), long(left_ns % 1000000000ull)};
  // nanosleep leaves the remaining time in ts, so a signal does not lengthen the sleep.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace host
