// The PC keyboard fed from a terminal in raw mode: the bytes a terminal sends
// for keys (CSI and SS3 sequences, control bytes, UTF-8) decoded into PC key
// presses, ASCII and scan code as INT 16h gives them, extended keys with 00h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/devices.h"

namespace host {

// Bytes to keys. A sequence cut off at the end of the bytes waits for more;
// flush() (the ESC timeout has passed) takes what waits as typed keys, a lone
// ESC as the Esc key. The terminal's mouse reports (SGR's form) are no keys:
// the wheel's notches add up for take_wheel(), the rest is dropped.
class KeyDecoder {
 public:
  void feed(std::string_view bytes, std::vector<platform::KeyPress>& out);
  void flush(std::vector<platform::KeyPress>& out);
  bool pending() const { return !buf_.empty(); }
  // The wheel's notches since the last call, away from the user positive.
  int take_wheel() { return std::exchange(wheel_, 0); }

 private:
  void decode(bool final, std::vector<platform::KeyPress>& out);
  std::string buf_;
  int wheel_ = 0;
};

// All keys of `bytes`, as if the timeout passed after them.
std::vector<platform::KeyPress> DecodeKeys(std::string_view bytes);

// How long a lone ESC waits for the rest of a sequence.
constexpr uint64_t kEscTimeoutNs = 50'000'000;
// The least host time between two looks at the terminal while the program works.
constexpr uint64_t kKeyReadIntervalNs = 1'000'000;

class TerminalKeys : public platform::KeySource {
 public:
  using NowNs = std::function<uint64_t()>;
  // `fd`: the terminal, in raw mode. `now_ns`: a cheap host clock (the coarse
  // monotonic clock by default, which needs no system call).
  explicit TerminalKeys(int fd, NowNs now_ns = nullptr);

  void collect(platform::Cycles now, std::vector<platform::KeyPress>& out) override;
  platform::Cycles next_due() const override;
  bool live() const override { return !closed_; }
  bool ended() const override { return closed_; }

  // Called once when the terminal hangs up (its input reads as ended, or
  // fails, or poll() says POLLHUP): the keys then give one Esc and end.
  void set_hang_up_listener(std::function<void()> f) { on_hang_up_ = std::move(f); }
  // Called with the mouse wheel's notches as they are read (see KeyDecoder).
  void set_wheel_listener(std::function<void(int)> f) { on_wheel_ = std::move(f); }

  // The host saw input at idle: the next collect() reads at once.
  void input_seen() { read_soon_ = true; }
  uint64_t reads() const { return reads_; }  // system calls made so far

 private:
  void read_input();
  void hang_up();
  void settle(platform::Cycles now, uint64_t t, std::vector<platform::KeyPress>& out);

  int fd_;
  NowNs now_ns_;
  KeyDecoder decoder_;
  std::vector<platform::KeyPress> ready_;
  bool first_ = true;
  bool read_soon_ = false;
  uint64_t last_read_ns_ = 0;
  uint64_t pending_since_ns_ = 0;
  platform::Cycles pending_since_ = 0;
  bool pending_ = false;
  bool closed_ = false;
  uint64_t reads_ = 0;
  std::function<void()> on_hang_up_;
  std::function<void(int)> on_wheel_;
};

uint64_t CoarseNowNs();

}  // namespace host
