#include "host/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace host {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them

// "a.txt" gives ".", "/a.txt" gives "/" and "out/a.txt" gives "out", so the result can always take
// "/" and a name after it.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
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
    // A write of zero bytes sets no errno and would repeat forever, so it becomes an I/O error.
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    n -= size_t(w);
    // Counted per piece, so after a failure the caller still knows how much reached the file.
    written += uint64_t(w);
  }
  return true;
}

// A scratch file made and removed in `folder`: the folder lets files be created.
bool FolderTakesFiles(const std::string& folder, const std::string& name, int& err) {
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

// The temporary files open now, for RemoveTemporaryFiles(): fixed slots of
// paths (made with malloc) that a signal handler can take while other threads
// fill and empty theirs; whoever takes a path out of its slot owns it.
constexpr int kTemporarySlots = 64;
std::atomic<char*> g_temporary[kTemporarySlots];

void RemoveAndDie(int sig) {
  int saved_errno = errno;
  RemoveTemporaryFiles();
  ::raise(sig);  // the default action again (SA_RESETHAND), the status a shell expects
  errno = saved_errno;
}

// At exit, and on the signals that end a run from outside where nothing else
// of the host catches them (a run without a terminal), the temporary files go.
void RemoveTemporaryFilesOnTheWayOut() {
  std::atexit(RemoveTemporaryFiles);
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = RemoveAndDie;
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
        !(old.sa_flags & SA_SIGINFO))
      ::sigaction(sig, &sa, nullptr);
  }
}

// A slot holding `path`; -1 when none is free (the file is then only removed
// by its owner).
int RememberTemporary(const std::string& path) {
  static std::once_flag once;
  std::call_once(once, RemoveTemporaryFilesOnTheWayOut);
  char* copy = ::strdup(path.c_str());
  if (!copy) return -1;
  for (int i = 0; i < kTemporarySlots; ++i) {
    char* expected = nullptr;
    if (g_temporary[i].compare_exchange_strong(expected, copy)) return i;
  }
  std::free(copy);
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot >= 0) std::free(g_temporary[slot].exchange(nullptr));
}

// The permissions of a file made by open(): 0666 less the umask.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = ::umask(022);
    ::umask(mask);
    return mode_t(0666 & ~mask);
  }();
  return mode;
}

}  // namespace

void RemoveTemporaryFiles() {
  // Each path is taken out of its slot while it is used and put back for its
  // owner to free (free() is no call for a signal handler).
  for (std::atomic<char*>& slot : g_temporary) {
    char* path = slot.exchange(nullptr);
    if (!path) continue;
    ::unlink(path);
    char* empty = nullptr;
    slot.compare_exchange_strong(empty, path);
  }
}

std::string ResolveOutputPath(const std::string& path) {
  // A FIFO or a device is opened by its own name (/dev/stdout's link may
  // name a pipe, which no path reaches).
  struct stat target{};
  if (::stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode)) return path;
  std::string p = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // A link may report size 0, hence the 4096. The extra byte tells a whole target from a cut
    // one: a completely filled buffer ends the search.
    std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 4096) + 1);
    ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0 || size_t(n) >= target.size()) break;
    std::string t(target.data(), size_t(n));
    // A relative target counts from the link's own folder: "out/log" pointing to "run/log" becomes
    // "out/run/log".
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
    // A regular file rewritten in place needs nothing from its folder; with `beside`, the folder
    // must also accept a new file.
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
  discard();
}

bool OutputStream::open(const std::string& path, std::string& error) {
  discard();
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
  if (seekable_ && !owned_) size_ = uint64_t(::lseek(fd_, 0, SEEK_CUR));
  return true;
}

bool OutputStream::open_beside(const std::string& target, const std::string& shown,
                               std::string& error) {
  discard();
  error_.clear();
  size_ = 0;
  // Hidden, and short enough for the folder whatever the target's length.
  std::string name = NameOf(target).substr(0, 200);
  std::string path = FolderOf(target) + "/." + name + ".XXXXXX.part";
  std::vector<char> buf(path.begin(), path.end());
  buf.push_back('\0');
  // mkostemps: O_CREAT | O_EXCL with a name of its own, so that a link, a FIFO
  // or a file standing there is never opened.
  int fd = ::mkostemps(buf.data(), 5, O_CLOEXEC);
  if (fd < 0) {
    error = Reason(shown, errno);
    return false;
  }
  path.assign(buf.data());
  // As open() would have made it, not mkstemp's owner-only permissions.
  if (::fchmod(fd, NewFileMode()) != 0) {
    error = Reason(shown, errno);
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  fd_ = fd;
  owned_ = true;
  seekable_ = true;
  name_ = shown;
  target_ = target;
  temporary_ = path;
  slot_ = RememberTemporary(path);
  return true;
}

void OutputStream::forget_temporary() {
  ForgetTemporary(slot_);
  slot_ = -1;
  temporary_.clear();
  target_.clear();
}

bool OutputStream::commit(bool keep) {
  if (temporary_.empty()) return close();
  bool ok = close();
  bool renamed = false;
  if (ok || keep) {
    renamed = ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!renamed) {
      fail_errno();
      ok = false;
    }
  }
  if (!renamed) ::unlink(temporary_.c_str());
  forget_temporary();
  return ok;
}

void OutputStream::discard() {
  std::string error = error_;
  close();
  error_ = error;
  if (temporary_.empty()) return;
  ::unlink(temporary_.c_str());
  forget_temporary();
}

void OutputStream::fail(const std::string& message) {
  if (error_.empty()) error_ = message;
}

void OutputStream::fail_errno() {
  // Reads errno, so it must run before any other call that could change it.
  fail(Reason(name_, errno));
}

bool OutputStream::write(const void* data, size_t n) {
  if (fd_ < 0 || failed()) return false;
  uint64_t start = size_;
  if (WriteAll(fd_, data, n, size_)) return true;
  fail_errno();
  // A file ends with its last whole write (a whole line, a whole block).
  if (seekable_ && size_ != start && ::ftruncate(fd_, off_t(start)) == 0) {
    size_ = start;
    ::lseek(fd_, off_t(start), SEEK_SET);
  }
  return false;
}

bool OutputStream::write_at(uint64_t offset, const void* data, size_t n) {
  if (fd_ < 0 || !seekable_) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  while (n > 0) {
    // pwrite leaves the file offset alone, so later appends continue at the end.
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
  if (owned_ && ::close(fd_) != 0) fail_errno();
  fd_ = -1;
  owned_ = false;
  return !failed();
}

bool WholeFile::write(const void* data, size_t n, std::string& error) {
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
  OutputStream part;
  if (!part.open_beside(target, path_, error)) return false;
  if (part.write(data, n) && part.commit()) return true;
  error = part.error();
  part.discard();
  return false;
}

}  // namespace host
