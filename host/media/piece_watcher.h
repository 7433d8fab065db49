// The piece being played, as the host learns it: each file the PC program
// opens is looked up for its SAUCE record, and when the program starts to read
// it the listener is told what the title bars should say and whether the piece
// asks for iCE colours (only when either changed). A file only opened and
// closed again, as the player's test of its existence, is never told of.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace host {

class PieceWatcher : public platform::Observer {
 public:
  // `title`: see PieceTitle; `ice`: the record's non-blink flag.
  using Listener = std::function<void(const std::string& title, bool ice)>;
  PieceWatcher(std::string program, Listener listener)
      : program_(std::move(program)), listener_(std::move(listener)) {}

  // Also told, with the same pieces, the record's line (see SauceLine; empty
  // for none) when it changed.
  void set_record_listener(std::function<void(const std::string& line)> listener) {
    record_listener_ = std::move(listener);
  }

  void moment(const platform::Machine&) override {}
  void finish(const platform::Machine&, unsigned) override {}
  void file_opened(const platform::Machine& m, const platform::OpenedFile& file) override;
  void file_reading(const platform::Machine& m, uint16_t handle) override;

 private:
  struct Opened {
    uint16_t handle;
    std::string title;
    bool ice;
    std::string line;
  };
  std::string program_;
  Listener listener_;
  std::vector<Opened> opened_;  // the files open now, newest last
  bool told_ = false;
  std::string title_;
  bool ice_ = false;
  std::function<void(const std::string&)> record_listener_;
  bool line_told_ = false;
  std::string line_;
};

}  // namespace host
