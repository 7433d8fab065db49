// The rows that scrolled off the top of the screen the PC shows, as a
// terminal's scrollback keeps them, and the view of them a person scrolls
// back through while the PC goes on underneath: the canvas draws them, the
// window and the terminal show them on the mouse wheel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/pc_screen.h"
#include "host/core/screen_image.h"
#include "platform/devices.h"

namespace host {

class Scrollback {
 public:
  // The rows kept of what scrolled off; the later ones are left out.
  static constexpr size_t kMaxRows = 10000;
  explicit Scrollback(size_t max_rows = kMaxRows) : max_rows_(max_rows) {}

  void clear();
  // Rows `top`.. of page `page` of `m` are about to move up by `lines`: the
  // rows leaving the top of the page the PC shows are kept. True the one
  // time the rows fill up and some are left out.
  bool scrolling(const platform::Machine& m, uint8_t page, uint8_t top, uint8_t lines);

  size_t size() const { return modes_.size(); }
  bool full() const { return full_; }
  size_t max_rows() const { return max_rows_; }
  // Row `r` (0 the oldest): kMaxColumns cells of character and attribute,
  // the first mode(r).columns of them its own.
  const uint8_t* row(size_t r) const { return &cells_[r * 2 * PcScreen::kMaxColumns]; }
  const RowMode& mode(size_t r) const { return modes_[r]; }
  const std::vector<uint8_t>& cells() const { return cells_; }
  const std::vector<RowMode>& modes() const { return modes_; }

 private:
  size_t max_rows_;
  std::vector<uint8_t> cells_;
  std::vector<RowMode> modes_;
  bool full_ = false;
};

// The rows of the piece playing: cleared whenever the program opens a file.
class ScrollbackObserver : public platform::Observer {
 public:
  void moment(const platform::Machine&) override {}
  void finish(const platform::Machine&, unsigned) override {}
  void file_opened(const platform::Machine&, const platform::OpenedFile&) override {
    rows_.clear();
  }
  void scrolling(const platform::Machine& m, uint8_t page, uint8_t top, uint8_t,
                 uint8_t lines) override {
    rows_.scrolling(m, page, top, lines);
  }
  const Scrollback& rows() const { return rows_; }

 private:
  Scrollback rows_;
};

// The screen seen `back` rows up from the live screen `live` (0: the live
// screen itself): the last `back` rows kept, then the top of the live screen.
// It keeps the live screen's mode and width, with no cursor; a kept row
// narrower than it is filled out with blanks, a wider one cut. `back` beyond
// the rows kept shows the oldest.
PcScreen ScrollbackView(const Scrollback& rows, const PcScreen& live, size_t back);

// Where a person has scrolled to: how many rows up from the live screen. As
// more rows scroll off while they look back, the view stays on the same rows;
// scrolled back down to 0, it follows the live screen again.
class ScrollPosition {
 public:
  // Rows a notch of the mouse wheel moves.
  static constexpr int kRowsPerNotch = 3;
  // Moves `rows` up (older) or, negative, down, within the `kept` rows;
  // true when the view moved.
  bool scroll(int rows, size_t kept);
  // How far back the view is, with `kept` rows kept now.
  size_t back(size_t kept);
  bool live() const { return back_ == 0; }

 private:
  size_t back_ = 0;
  size_t kept_ = 0;  // the rows kept when last looked at
};

}  // namespace host
