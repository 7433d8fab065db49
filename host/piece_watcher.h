// The piece being played, as the host learns it: each file the PC program
// opens is looked up for its SAUCE record, and the listener is told what the
// title bars should say and whether the piece asks for iCE colours (only when
// either changed: a file checked for, then played, is told of once).
#pragma once

#include <functional>
#include <string>

#include "platform/devices.h"

namespace host {

class PieceWatcher : public platform::Observer {
 public:
  // `title`: see PieceTitle; `ice`: the record's non-blink flag.
  using Listener = std::function<void(const std::string& title, bool ice)>;
  PieceWatcher(std::string program, Listener listener)
      : program_(std::move(program)), listener_(std::move(listener)) {}

  void moment(const platform::Machine&) override {}
  void finish(const platform::Machine&, unsigned) override {}
  void file_opened(const platform::Machine& m, const platform::OpenedFile& file) override;

 private:
  std::string program_;
  Listener listener_;
  bool told_ = false;
  std::string title_;
  bool ice_ = false;
};

}  // namespace host
