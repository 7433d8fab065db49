/*
 * Copies the active text page straight from video memory at each marked moment and writes it out.
 */
#include "host/dump.h"

#include "platform/machine.h"

namespace host {

namespace {
constexpr unsigned kRows = 25;
}

std::vector<uint8_t> ActivePageBytes(const platform::Machine& m) {
  unsigned cols = m.columns() <= 40 ? 40 : 80;
  const uint8_t* p = m.memory() + m.active_page_addr();
  // 25 x 80 x 2 = 4000 bytes, or 2000 at 40 columns.
  return std::vector<uint8_t>(p, p + kRows * cols * 2);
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
