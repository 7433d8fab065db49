/*
 * Reads and writes byte streams straight through file descriptors, with "-" for standard input or
 * output. Each object closes only a descriptor it marked as owned. Writes go out unbuffered, while
 * reads are served byte by byte from a 64 KiB buffer.
 */
#include "host/streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

FileSink::~FileSink() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool FileSink::open(const std::string& path, std::string& error) {
  if (path == "-") {
    fd_ = 1;
    return true;
  }
  // An existing file is emptied at once, and programs started later don't inherit the descriptor.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  owned_ = true;
  return true;
}

void FileSink::write(const uint8_t* data, size_t n) {
  while (n > 0 && fd_ >= 0) {
    ssize_t w = ::write(fd_, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A pipe may take less than asked: after 4 of 10 bytes, the loop goes on with the other 6.
    data += w;
    n -= size_t(w);
  }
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
  owned_ = true;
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
    if (r <= 0) {
      // A read error counts as the end too. The end is remembered, so a terminal is not asked
      // again.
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
