#include "host/dump.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine.h"

namespace host {

namespace {
constexpr unsigned kRows = 25;
}

std::vector<uint8_t> ActivePageBytes(const platform::Machine& m) {
  unsigned cols = m.columns() <= 40 ? 40 : 80;
  const uint8_t* p = m.memory() + m.active_page_addr();
  return std::vector<uint8_t>(p, p + kRows * cols * 2);
}

void DumpObserver::moment(const platform::Machine& m) {
  std::vector<uint8_t> bytes = ActivePageBytes(m);
  // Written beside and renamed over, so that the file is always a whole dump.
  std::string part = path_ + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    error_ = path_ + ": " + std::strerror(errno);
    return;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(part.c_str(), path_.c_str()) != 0) {
    error_ = path_ + ": " + std::strerror(errno);
    std::remove(part.c_str());
    return;
  }
  ++dumps_;
}

}  // namespace host
