#include "host/media/font.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace host {

bool LoadFont(const std::string& path, PsfFont& font, std::string& error) {
  // A regular file only: a FIFO or a device could block or never end.
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  int fd = S_ISREG(st.st_mode) ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                               : -1;
  if (fd < 0 && S_ISREG(st.st_mode)) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    error = path + ": not a font file (not a regular file)";
    return false;
  }
  if (uint64_t(st.st_size) > kMaxFontFileBytes) {
    ::close(fd);
    error = path + ": larger than a console font can be";
    return false;
  }
  gzFile f = gzdopen(fd, "rb");  // reads plain files as they are
  if (!f) {
    ::close(fd);
    error = path + ": cannot open the font";
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[16384];
  int n;
  bool too_big = false;
  while ((n = gzread(f, chunk, sizeof chunk)) > 0) {
    if (bytes.size() + size_t(n) > kMaxFontBytes) {
      too_big = true;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  bool broken = n < 0;
  gzclose(f);
  if (too_big) {
    error = path + ": larger than a console font can be, uncompressed";
    return false;
  }
  if (broken) {
    error = path + ": cannot read the font";
    return false;
  }
  if (!font.parse(bytes, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace host
