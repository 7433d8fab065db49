// The screen routines of the toolkit: a destructive backspace and the line
// erasers. They work on the BIOS cursor of the active page, behind the screen
// services' back, exactly as a PC program calling INT 10h does.
#include <algorithm>

#include "toolkit/toolkit.h"

namespace toolkit {

namespace {
constexpr uint8_t kBlank = 0x20;
}  // namespace

void Toolkit::Backspace(int& row, int& col) {
  platform::Bios& bios = m_.bios();
  platform::ModeInfo mode = bios.get_mode();                  // INT 10h AH=0Fh
  platform::CursorInfo cursor = bios.read_cursor(mode.page);  // INT 10h AH=03h
  int r = cursor.row;
  int c = cursor.col;
  if (c > 0) {
    --c;
  } else if (r > 0) {
    --r;
    c = mode.columns - 1;
  }
  bios.set_cursor(mode.page, uint8_t(r), uint8_t(c));  // INT 10h AH=02h
  // Teletype writes the character only: the cell keeps its attribute.
  bios.teletype(kBlank, mode.page, 0);  // INT 10h AH=0Eh
  row = r + 1;
  col = c + 1;
}

void Toolkit::ClearEol() {
  platform::Bios& bios = m_.bios();
  platform::ModeInfo mode = bios.get_mode();                  // INT 10h AH=0Fh
  platform::CharAttr under = bios.read_char_attr(mode.page);  // INT 10h AH=08h
  platform::CursorInfo cursor = bios.read_cursor(mode.page);  // INT 10h AH=03h
  // One past the right edge (after a glyph in the last column) the count is 0.
  int count = int(mode.columns) - int(cursor.col);
  if (count > 0) bios.write_char_attr(kBlank, mode.page, under.attr, uint16_t(count));  // AH=09h
}

void Toolkit::ClearBol() {
  platform::Bios& bios = m_.bios();
  platform::ModeInfo mode = bios.get_mode();                  // INT 10h AH=0Fh
  platform::CharAttr under = bios.read_char_attr(mode.page);  // INT 10h AH=08h
  platform::CursorInfo cursor = bios.read_cursor(mode.page);  // INT 10h AH=03h
  int count = std::min(int(cursor.col) + 1, int(mode.columns));
  bios.set_cursor(mode.page, cursor.row, 0);                             // AH=02h
  bios.write_char_attr(kBlank, mode.page, under.attr, uint16_t(count));  // AH=09h
  bios.set_cursor(mode.page, cursor.row, cursor.col);                    // AH=02h
}

void Toolkit::ClearColumns(int& from, int& to) {
  platform::Bios& bios = m_.bios();
  platform::ModeInfo mode = bios.get_mode();                  // INT 10h AH=0Fh
  platform::CharAttr under = bios.read_char_attr(mode.page);  // INT 10h AH=08h
  platform::CursorInfo cursor = bios.read_cursor(mode.page);  // INT 10h AH=03h
  int first = std::max(from, 1);
  int last = std::min(to, int(mode.columns));
  if (first > last) return;
  bios.set_cursor(mode.page, cursor.row, uint8_t(first - 1));                       // AH=02h
  bios.write_char_attr(kBlank, mode.page, under.attr, uint16_t(last - first + 1));  // AH=09h
  bios.set_cursor(mode.page, cursor.row, cursor.col);                               // AH=02h
}

}  // namespace toolkit
