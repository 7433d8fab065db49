// Quiet runs: the stretch of a file played with the Console's own screen state
// and file position, and its accounting to the machine at its end.
#include <algorithm>
#include <exception>

#include "console/console.h"

namespace console {

QuietRun::QuietRun(Console& con, int number, platform::Cycles byte_cycles)
    : m_(con.machine()),
      screen_(con.s_),
      byte_cycles_(byte_cycles),
      exceptions_(std::uncaught_exceptions()) {
  ConsoleState& h = con.s_;
  if (!h.direct || !h.keyboard || unsigned(number - 1) >= 255u) return;
  FileBuffer& f = h.files[size_t(number)];
  if (f.pos >= f.eof || m_.keyboard().waiting()) return;
  batch_ = m_.begin_quiet();
  if (batch_.left() < 2) return;
  // Reading never passes a 1Ah.
  uint32_t bytes = std::min(f.eof - f.pos, batch_.left() / 2);
  if (byte_cycles_ != 0) {
    // Byte i of the run is polled i * byte_cycles after its start.
    const platform::Cycles until = m_.quiet_until(), now = m_.now();
    if (until <= now) return;
    if (until != platform::kNever) {
      const platform::Cycles polls = (until - now - 1) / byte_cycles_ + 1;
      if (polls < bytes) bytes = uint32_t(polls);
    }
  }
  bytes_.file_ = &f;
  cell_ = screen_.Cell();
  page_ = h.page;
  key_buffer_ends_ = m_.keyboard().ends();
  bytes_.buf_ = f.buf;
  bytes_.end_ = f.pos + bytes;
}

QuietRun::~QuietRun() {
  if (bytes_.file_ == &bytes_.none_) return;
  if (batch_.calls() != 0)
    batch_.cursor_left(page_, uint8_t(screen_.row - 1), uint8_t(screen_.col - 1));
  const uint32_t played = bytes_.taken();
  batch_.poll(played);
  m_.end_quiet(batch_);
  // A runtime error comes from the last byte read, whose play it cuts short: as
  // on the full path, that byte costs no time.
  const uint32_t timed = played - (std::uncaught_exceptions() > exceptions_ ? 1 : 0);
  if (timed != 0 && byte_cycles_ != 0) m_.compute(timed * byte_cycles_);
}

bool QuietRun::Reserve(unsigned calls) {
  // The bytes read so far have had their polls and calls, but for the one call of
  // the byte being played; every byte after it keeps room for two. Ending the run
  // a byte sooner frees two more.
  const uint32_t left = bytes_.count();
  const unsigned kept = 2 * left;
  if (batch_.left() - bytes_.taken() >= kept + 1 + calls) return true;
  const uint32_t sooner = (calls + 1) / 2;
  if (left < sooner) return false;
  bytes_.end_ -= sooner;
  return true;
}

}  // namespace console
