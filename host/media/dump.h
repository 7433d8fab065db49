// Raw dumps of the PC's text video memory: at each moment a program marks (and
// at the end when none came) the active page's cells, rows x columns x 2 bytes
// (character, attribute), 4000 bytes for 80 x 25, replace the file (or follow
// one another on a FIFO or a device).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/media/path_template.h"
#include "platform/devices.h"

namespace host {

// The active page's cells of `m` as they are now.
std::vector<uint8_t> ActivePageBytes(const platform::Machine& m);

class DumpObserver : public platform::Observer {
 public:
  explicit DumpObserver(const std::string& path) : file_(path) {}
  void moment(const platform::Machine& m) override;
  void file_opened(const platform::Machine&, const platform::OpenedFile& file) override {
    file_.opened(file);
  }
  unsigned dumps() const { return dumps_; }
  // The first failure to write, empty when none.
  const std::string& error() const { return error_; }

 private:
  PatternFile file_;
  unsigned dumps_ = 0;
  std::string error_;
};

}  // namespace host
