// Helpers for tests of the files the host writes: a reader at the other end
// of a FIFO, and a file system that is full at a given size (a file size
// limit, which needs no privileges).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

namespace outtest {

// Everything a FIFO's writers send until the last one closes, read by a thread.
class FifoReader {
 public:
  explicit FifoReader(const std::filesystem::path& fifo)
      : thread_([this, fifo] {
          int fd = ::open(fifo.c_str(), O_RDONLY);
          char buf[4096];
          for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) bytes_.append(buf, size_t(n));
          ::close(fd);
        }) {}
  std::string join() {
    thread_.join();
    return bytes_;
  }

 private:
  std::string bytes_;
  std::thread thread_;
};

// A file size limit for this process (a file system that is full at `bytes`,
// made without privileges), lifted again at the end of the scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit r = old_;
    r.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

}  // namespace outtest
