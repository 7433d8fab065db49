/*
 * Reads the screen at each marked moment and writes its cells out, counting good writes and
 * keeping the first error.
 */
#include "host/media/dump.h"

#include "host/core/pc_screen.h"
#include "platform/machine.h"

namespace host {

std::vector<uint8_t> ActivePageBytes(const platform::Machine& m) {
  PcScreen s = ReadScreen(m);
  // The offset of the row after the last is the page's length in bytes.
  return std::vector<uint8_t>(s.cells.begin(), s.cells.begin() + s.offset(PcScreen::kRows, 0));
}

void DumpObserver::moment(const platform::Machine& m) {
  std::vector<uint8_t> bytes = ActivePageBytes(m);
  std::string error;
  if (!file_.write(bytes.data(), bytes.size(), error)) {
    if (error_.empty()) error_ = error;
    return;
  }
  ++dumps_;
}

}  // namespace host
