// The host's steady clock for the real machine clock: reads CLOCK_MONOTONIC
// and sleeps in poll(), waking early when the terminal has input.
#pragma once

#include "platform/devices.h"

namespace host {

class SteadyClock : public platform::HostClock {
 public:
  uint64_t now_ns() override;
  void wait_until_ns(uint64_t t_ns) override;
  // A file descriptor whose input ends a wait early (the terminal); -1 for none.
  // A descriptor that hangs up (POLLHUP, POLLERR) is let go: the waits sleep
  // again instead of waking at once, for ever.
  void set_input_fd(int fd) { input_fd_ = fd; }
  int input_fd() const { return input_fd_; }

 private:
  int input_fd_ = -1;
};

}  // namespace host
