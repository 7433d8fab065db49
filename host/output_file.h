// The files the host writes (dumps, pictures, recordings, WAV files, the PC's
// redirected output), written where their paths point: through a symbolic
// link to its target, into a FIFO or a device as a stream; a regular file
// rewritten whole is written beside its real target, under a name of its own
// made anew (never a file, link or FIFO that stood there), and renamed over
// it, so that it is never seen half written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

// `path` with its symbolic links followed to what they name; the name at the
// end may not exist yet (a link that points nowhere gives the path it names).
std::string ResolveOutputPath(const std::string& path);

// Checks, before anything is written, that `path` can be written, changing
// nothing that is there: a regular file opened for writing without truncating
// it, a FIFO's permission read (opening it would end its reader's input), a
// device opened without waiting, and for a new file (or one
// rewritten whole, `beside`) a scratch file created and removed in its
// folder. False with one line naming the path in `error`.
bool CheckOutputPath(const std::string& path, bool beside, std::string& error);

// Removes every temporary file still open (see OutputStream::open_beside),
// with async-signal-safe calls only: for the host's last acts on a fatal
// signal or at exit. Also run by itself at exit and on SIGINT, SIGTERM,
// SIGHUP and SIGQUIT when nothing else catches them.
void RemoveTemporaryFiles();

// A file written from start to end as a stream ("-" for the host's standard
// output). The first failure is kept; nothing is written after it.
class OutputStream {
 public:
  OutputStream() = default;
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Creates or truncates `path` (a FIFO waits for its reader here).
  bool open(const std::string& path, std::string& error);
  // Creates a new file with a unique name in the folder of `target` (a
  // regular file's real path, or one not there yet), to be renamed over it by
  // commit(); made with O_EXCL, so that nothing standing there is followed or
  // waited on. Closed any other way, it is removed. Errors name `shown`.
  bool open_beside(const std::string& target, const std::string& shown, std::string& error);
  // A file from open_beside(): closed and renamed over its target; false
  // when a write or this failed, and then the file removed unless `keep`
  // (it ends with its last whole write).
  bool commit(bool keep = false);
  // Made by open_beside(), and not yet committed or discarded.
  bool temporary() const { return !temporary_.empty(); }
  // A file from open_beside() removed; any other closed.
  void discard();
  bool is_open() const { return fd_ >= 0; }
  // Writes all of `n` bytes; on a regular file a write that fails part way is
  // cut off again, so that the file ends with the last whole write.
  bool write(const void* data, size_t n);
  // Overwrites bytes already written (a header), where the file can seek.
  bool write_at(uint64_t offset, const void* data, size_t n);
  // A regular file, which can be cut back and written at an offset.
  bool seekable() const { return seekable_; }
  uint64_t size() const { return size_; }
  // Ends the stream; false when closing failed (or a write had failed).
  bool close();
  bool failed() const { return !error_.empty(); }
  // The first failure, one line naming the file; empty when none.
  const std::string& error() const { return error_; }
  // Marks the stream failed with `message` (a limit of the format reached).
  void fail(const std::string& message);

 private:
  void fail_errno();
  void forget_temporary();

  int fd_ = -1;
  int slot_ = -1;       // in the list of temporary files, from open_beside()
  std::string target_;     // what the temporary file replaces
  std::string temporary_;  // the temporary file's path
  bool owned_ = false;
  bool seekable_ = false;
  uint64_t size_ = 0;
  std::string name_;
  std::string error_;
};

// A file that holds one whole thing at a time (a dump, a picture), replaced
// at each write: a regular file (or a new one) is written beside its real
// target (see OutputStream::open_beside) and renamed over it; a FIFO or a device is opened once
// and each write goes on the stream after the last one.
class WholeFile {
 public:
  explicit WholeFile(std::string path) : path_(std::move(path)) {}
  // False with one line naming the path in `error`.
  bool write(const void* data, size_t n, std::string& error);

 private:
  std::string path_;
  OutputStream stream_;
};

}  // namespace host
