// Host files behind the PC's redirected standard streams (--stdin, --stdout):
// "-" is the host's own standard input or output.
#pragma once

#include <string>
#include <vector>

#include "host/media/output_file.h"
#include "platform/devices.h"

namespace host {

class FileSink : public platform::ByteSink {
 public:
  // Opens (creates or truncates) `path`, or takes the host's stdout for "-".
  bool open(const std::string& path, std::string& error);
  void write(const uint8_t* data, size_t n) override;
  // Closes the file; false when a write failed (see error()).
  bool close() { return out_.close(); }
  // The first failure to write, empty when none.
  const std::string& error() const { return out_.error(); }

 private:
  OutputStream out_;
};

class FileSource : public platform::ByteSource {
 public:
  ~FileSource() override;
  // Opens `path` for reading (a folder is refused), or takes the host's stdin for "-".
  bool open(const std::string& path, std::string& error);
  bool read(uint8_t& byte) override;

 private:
  int fd_ = -1;
  bool owned_ = false;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

}  // namespace host
