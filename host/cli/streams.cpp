/*
 * Carries bytes between the PC program's redirected streams and the host: output passes on to the
 * stream object, input fills a 64 KiB buffer and leaves one byte a call.
 */
#include "host/cli/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

bool FileSink::open(const std::string& path, std::string& error) {
  return out_.open(path, error);
}

void FileSink::write(const uint8_t* data, size_t n) {
  out_.write(data, n);
}

FileSource::~FileSource() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool FileSource::open(const std::string& path, std::string& error) {
  if (path == "-") {
    fd_ = 0;
    return true;
  }
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Set before the folder check, so the destructor still closes the descriptor of a refused
  // folder.
  owned_ = true;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    error = "cannot read " + path + ": " + std::strerror(EISDIR);
    return false;
  }
  return true;
}

bool FileSource::read(uint8_t& byte) {
  if (pos_ >= buf_.size()) {
    if (eof_ || fd_ < 0) return false;
    buf_.resize(65536);
    ssize_t r;
    do {
      r = ::read(fd_, buf_.data(), buf_.size());
    } while (r < 0 && errno == EINTR);
    // End of file and a failed read both end the input for good: eof_ keeps later calls from
    // reading again.
    if (r <= 0) {
      eof_ = true;
      buf_.clear();
      return false;
    }
    buf_.resize(size_t(r));
    pos_ = 0;
  }
  byte = buf_[pos_++];
  return true;
}

}  // namespace host
