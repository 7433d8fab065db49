#include "host/core/scrollback.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"

namespace host {

void Scrollback::clear() {
  cells_.clear();
  modes_.clear();
  full_ = false;
}

bool Scrollback::scrolling(const platform::Machine& m, uint8_t page, uint8_t top, uint8_t lines) {
  // Only rows that leave the top of the screen the PC shows go by.
  if (top != 0 || page != m.active_page() || full_) return false;
  RowMode mode{m.video_mode(), m.columns() <= 40 ? 40 : 80, m.adapter(), m.color_select()};
  const uint8_t* page_cells = m.memory() + m.active_page_addr();
  const size_t row_bytes = 2 * size_t(mode.columns);
  for (unsigned r = 0; r < lines; ++r) {
    if (modes_.size() >= max_rows_) {
      full_ = true;
      return true;
    }
    size_t at = cells_.size();
    cells_.resize(at + 2 * size_t(PcScreen::kMaxColumns));
    std::memcpy(&cells_[at], page_cells + r * row_bytes, row_bytes);
    modes_.push_back(mode);
  }
  return false;
}

PcScreen ScrollbackView(const Scrollback& rows, const PcScreen& live, size_t back) {
  const size_t kept = rows.size();
  back = std::min(back, kept);
  if (back == 0) return live;
  PcScreen view = live;
  view.cursor_visible = false;
  const size_t first = kept - back;  // of the kept rows, then the screen's
  for (int r = 0; r < PcScreen::kRows; ++r) {
    size_t at = first + size_t(r);
    if (at >= kept) {
      int from = int(at - kept);
      std::memcpy(&view.cells[view.offset(r, 0)], &live.cells[live.offset(from, 0)],
                  2 * size_t(live.columns));
      continue;
    }
    const uint8_t* row = rows.row(at);
    int own = std::min(rows.mode(at).columns, view.columns);
    for (int c = 0; c < view.columns; ++c) {
      if (c < own)
        view.set(r, c, row[2 * c], row[2 * c + 1]);
      else
        view.set(r, c, ' ', 0x07);
    }
  }
  return view;
}

bool ScrollPosition::scroll(int rows, size_t kept) {
  size_t before = back(kept);
  if (rows >= 0)
    back_ = std::min(kept, back_ + size_t(rows));
  else
    back_ = back_ > size_t(-int64_t(rows)) ? back_ - size_t(-int64_t(rows)) : 0;
  return back_ != before;
}

size_t ScrollPosition::back(size_t kept) {
  // Rows that went by since: the view moves up with them. A scrollback
  // cleared (a new piece) or shorter holds the view within it.
  if (back_ > 0 && kept > kept_) back_ += kept - kept_;
  back_ = std::min(back_, kept);
  kept_ = kept;
  return back_;
}

}  // namespace host
