/*
 * Writes output either as a stream or as whole files that replace one another. A stream keeps its
 * first error, refuses writes after it, and cuts a regular file back to its last complete write. A
 * whole file goes to a ".part" file beside its target and is renamed over it, while a FIFO or
 * device is opened once and takes the writes one after another. CheckOutputPath tries a path
 * beforehand without changing an existing file's contents, following links as the whole-file write
 * does.
 */
#include "host/media/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // A bare name lies in ".", and "/a" in "/" rather than in an empty path.
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Reason(const std::string& path, int err) {
  return "cannot write " + path + ": " + std::strerror(err);
}

// Writes all of [data, data + n) to `fd`; false with errno set on a failure.
bool WriteAll(int fd, const void* data, size_t n, uint64_t& written) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // No progress and no errno: EIO gives the caller a reason and keeps the loop from running for
    // ever.
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    n -= size_t(w);
    written += uint64_t(w);
  }
  return true;
}

// A scratch file made and removed in `folder`: the folder lets files be created.
bool FolderTakesFiles(const std::string& folder, const std::string& name, int& err) {
  // "out/a.ans" gives "out/.a.ans.XXXXXX"; mkstemp fills in the X's in place, hence the writable,
  // null-ended copy.
  std::string scratch = folder + "/." + name + ".XXXXXX";
  std::vector<char> buf(scratch.begin(), scratch.end());
  buf.push_back('\0');
  int fd = ::mkstemp(buf.data());
  if (fd < 0) {
    err = errno;
    return false;
  }
  ::close(fd);
  ::unlink(buf.data());
  return true;
}

}  // namespace

// Follows links by hand so that a later rename replaces the file a link points to, not the link. A
// link to a file that does not exist yet still gives that file's name.
std::string ResolveOutputPath(const std::string& path) {
  // A FIFO or a device is opened by its own name (/dev/stdout's link may
  // name a pipe, which no path reaches).
  struct stat target{};
  if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) return path;
  std::string p = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // Some file systems report a link's size as 0, so 4096 is used then. The extra byte shows a
    // cut-off name: a result that fills the buffer is not used.
    std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1);
    ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0 || size_t(n) >= target.size()) break;
    std::string t(target.data(), size_t(n));
    // A relative link counts from its own folder: "out/a" pointing to "b" becomes "out/b".
    p = (t.empty() || t[0] == '/') ? t : FolderOf(p) + "/" + t;
  }
  return p;
}

bool CheckOutputPath(const std::string& path, bool beside, std::string& error) {
  if (path == "-") return true;
  std::string target = ResolveOutputPath(path);
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error = Reason(path, EISDIR);
      return false;
    }
    // A FIFO is not opened: its reader would see the end of its input.
    if (S_ISFIFO(st.st_mode)) {
      if (::access(target.c_str(), W_OK) == 0) return true;
      error = Reason(path, errno);
      return false;
    }
    // Opened without truncating, and without waiting on a device.
    int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      error = Reason(path, errno);
      return false;
    }
    ::close(fd);
    // With `beside` the output is made next to the target, so a writable file is not enough: its
    // folder must take new files too. A target that does not exist always needs this.
    if (!S_ISREG(st.st_mode) || !beside) return true;
  } else if (errno != ENOENT) {
    error = Reason(path, errno);
    return false;
  }
  int err = 0;
  if (!FolderTakesFiles(FolderOf(target), NameOf(target), err)) {
    error = Reason(path, err);
    return false;
  }
  return true;
}

OutputStream::~OutputStream() {
  close();
}

bool OutputStream::open(const std::string& path, std::string& error) {
  close();
  error_.clear();
  size_ = 0;
  if (path == "-") {
    fd_ = 1;
    owned_ = false;
    name_ = "the standard output";
  } else {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      error = Reason(path, errno);
      return false;
    }
    owned_ = true;
    name_ = path;
  }
  struct stat st{};
  seekable_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  // Standard output sent to a file may start part-way in, say after 100 bytes from another
  // program; size_ then begins at 100.
  if (seekable_ && !owned_) size_ = uint64_t(::lseek(fd_, 0, SEEK_CUR));
  return true;
}

void OutputStream::fail(const std::string& message) {
  if (error_.empty()) error_ = message;
}

void OutputStream::fail_errno() {
  fail(Reason(name_, errno));
}

bool OutputStream::write(const void* data, size_t n) {
  if (fd_ < 0 || failed()) return false;
  // If size_ is 1000 and 300 of 500 bytes go out before a failure, it reaches 1300 and the file is
  // cut back to 1000. On a pipe the 300 bytes stay sent and counted.
  uint64_t start = size_;
  if (WriteAll(fd_, data, n, size_)) return true;
  fail_errno();
  // A file ends with its last whole write (a whole line, a whole block).
  if (seekable_ && size_ != start && ::ftruncate(fd_, off_t(start)) == 0) {
    // ftruncate leaves the file offset where it was, so it is moved back as well.
    size_ = start;
    ::lseek(fd_, off_t(start), SEEK_SET);
  }
  return false;
}

// Overwrites bytes at a given offset; pwrite leaves the stream's position alone, and size_ is not
// changed. A stream that cannot seek returns false without recording an error.
bool OutputStream::write_at(uint64_t offset, const void* data, size_t n) {
  if (fd_ < 0 || !seekable_) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    ssize_t w = ::pwrite(fd_, p, n, off_t(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      fail_errno();
      return false;
    }
    p += w;
    n -= size_t(w);
    offset += uint64_t(w);
  }
  return true;
}

bool OutputStream::close() {
  if (fd_ < 0) return !failed();
  // A delayed write error may first show at close, so it counts as a failure. Standard output is
  // left open.
  if (owned_ && ::close(fd_) != 0) fail_errno();
  fd_ = -1;
  owned_ = false;
  return !failed();
}

bool WholeFile::write(const void* data, size_t n, std::string& error) {
  // An open stream means an earlier call found a FIFO or device; keeping it open spares a FIFO's
  // reader an end of input between writes.
  if (stream_.is_open()) {
    if (stream_.write(data, n)) return true;
    error = stream_.error();
    return false;
  }
  std::string target = ResolveOutputPath(path_);
  struct stat st{};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      error = Reason(path_, EISDIR);
      return false;
    }
    // A FIFO or a device: one stream for all the writes.
    if (!stream_.open(target, error) || !stream_.write(data, n)) {
      if (error.empty()) error = stream_.error();
      stream_.close();
      return false;
    }
    return true;
  }
  // In the target's own folder, so the rename stays on one file system and readers see the old
  // file or the whole new one.
  std::string part = target + ".part";
  int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = Reason(path_, errno);
    return false;
  }
  uint64_t written = 0;
  bool ok = WriteAll(fd, data, n, written);
  // Saved before close, which may overwrite errno; a write error also takes precedence over a
  // close error.
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(part.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  // The unfinished part is removed, and the earlier target remains as it was.
  if (!ok) {
    ::unlink(part.c_str());
    error = Reason(path_, err);
  }
  return ok;
}

}  // namespace host
