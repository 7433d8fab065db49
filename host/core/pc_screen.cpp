/*
 * Copies the machine's active page, modes and cursor into a value that outlives them, and tests
 * whether any cell of such a copy blinks.
 */
#include "host/core/pc_screen.h"

#include <cstring>

namespace host {

bool PcScreen::blinks(bool ice) const {
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < columns; ++c)
      if (look(r, c, ice).blink) return true;
  return false;
}

PcScreen ReadScreen(const platform::Machine& m) {
  PcScreen s;
  s.mode = m.video_mode();
  s.columns = m.columns() <= 40 ? 40 : 80;
  s.adapter = m.adapter();
  s.color_select = m.color_select();
  // The columns must be set first: they give the row stride offset() uses, so 40 columns fill only
  // the first 25 x 40 x 2 = 2000 bytes.
  std::memcpy(s.cells.data(), m.memory() + m.active_page_addr(),
              size_t(PcScreen::kRows) * size_t(s.columns) * 2);
  platform::CursorInfo c = m.cursor(m.active_page());
  s.cursor_visible = m.cursor_visible();
  s.cursor_row = c.row;
  s.cursor_col = c.col;
  s.cursor_start = uint8_t((c.shape >> 8) & 0x1F);
  s.cursor_end = uint8_t(c.shape & 0x1F);
  return s;
}

}  // namespace host
