/*
 * Copies the machine's active page and cursor into a PcScreen, and compares screens to tell
 * whether and where they differ. Cells are two bytes each, the attribute second, so sizes and
 * offsets in bytes are twice those in cells. Shows makes the comparison against the live machine,
 * and has to read columns and cursor just as ReadScreen does.
 */
#include "host/core/pc_screen.h"

#include <cstring>

namespace host {

bool PcScreen::blinks(bool ice) const {
  if (ice || graphics()) return false;
  const size_t n = cell_count();
  for (size_t i = 0; i < n; ++i)
    if (cells[2 * i + 1] & 0x80) return true;
  return false;
}

CellSpan ChangedCells(const PcScreen& a, const PcScreen& b) {
  const size_t n = a.cell_count() * 2;
  const uint8_t* p = a.cells.data();
  const uint8_t* q = b.cells.data();
  // Past this return at least one byte differs, which is what stops the two bytewise scans below
  // without a bounds check.
  if (std::memcmp(p, q, n) == 0) return {};
  // Eight bytes (four cells) at a time from each end, then the cell.
  size_t lo = 0;
  while (lo + 8 <= n && std::memcmp(p + lo, q + lo, 8) == 0) lo += 8;
  while (p[lo] == q[lo]) ++lo;
  size_t hi = n;
  while (hi >= lo + 8 && std::memcmp(p + hi - 8, q + hi - 8, 8) == 0) hi -= 8;
  while (p[hi - 1] == q[hi - 1]) --hi;
  // Rounded outwards to whole cells, the end exclusive: a change in byte 7 alone has lo 7 and hi
  // 8, and gives cells 3 to 4.
  return {lo / 2, (hi + 1) / 2};
}

bool SameScreen(const PcScreen& a, const PcScreen& b) {
  if (!(a.mode == b.mode && a.columns == b.columns && a.adapter == b.adapter &&
        a.color_select == b.color_select && a.shows_cursor() == b.shows_cursor()))
    return false;
  // Place and shape count only while the cursor shows, so moving a hidden one leaves the screens
  // the same.
  if (a.shows_cursor() && !(a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col &&
                            a.cursor_start == b.cursor_start && a.cursor_end == b.cursor_end))
    return false;
  return std::memcmp(a.cells.data(), b.cells.data(), a.cell_count() * 2) == 0;
}

bool Shows(const platform::Machine& m, const PcScreen& s, bool with_cursor) {
  if (m.video_mode() != s.mode || (m.columns() <= 40 ? 40 : 80) != s.columns ||
      m.adapter() != s.adapter || m.color_select() != s.color_select)
    return false;
  if (with_cursor) {
    PcScreen c;  // the cursor alone, as ReadScreen reads it
    c.mode = s.mode;
    c.columns = s.columns;
    c.adapter = s.adapter;
    platform::CursorInfo info = m.cursor(m.active_page());
    c.cursor_visible = m.cursor_visible();
    c.cursor_row = info.row;
    c.cursor_col = info.col;
    // The start line is in the high byte and the end line in the low one: shape 0607h gives 6 and
    // 7.
    c.cursor_start = uint8_t((info.shape >> 8) & 0x1F);
    c.cursor_end = uint8_t(info.shape & 0x1F);
    if (c.shows_cursor() != s.shows_cursor()) return false;
    if (c.shows_cursor() && !(c.cursor_row == s.cursor_row && c.cursor_col == s.cursor_col &&
                              c.cursor_start == s.cursor_start && c.cursor_end == s.cursor_end))
      return false;
  }
  return std::memcmp(m.memory() + m.active_page_addr(), s.cells.data(), s.cell_count() * 2) == 0;
}

PcScreen ReadScreen(const platform::Machine& m) {
  PcScreen s;
  s.mode = m.video_mode();
  s.columns = m.columns() <= 40 ? 40 : 80;
  s.adapter = m.adapter();
  s.color_select = m.color_select();
  // The size depends on columns, so that is set first: 80 columns take 160 bytes a row.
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
