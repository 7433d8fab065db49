// What the PC shows, read from the machine once: the active page's cells, the
// video mode (text or the CGA graphics modes), 40 or 80 columns, the adapter,
// the colour select register and the cursor. A value any renderer reads cell
// by cell (the terminal, the window, the pictures), kept after the machine
// has moved on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/core/cp437.h"
#include "host/core/palette.h"
#include "platform/machine.h"

namespace host {

// The adapter's character blink: 16 frames on, 16 off at 60 Hz; the cursor
// blinks twice as fast.
constexpr uint64_t kBlinkPhaseMs = 267;
constexpr uint64_t kCursorPhaseMs = 133;
// Whether blinking characters and the cursor show at `ms` since the display began.
constexpr bool BlinkOn(uint64_t ms) { return (ms / kBlinkPhaseMs) % 2 == 0; }
constexpr bool CursorOn(uint64_t ms) { return (ms / kCursorPhaseMs) % 2 == 0; }

struct PcScreen {
  static constexpr int kRows = 25;
  static constexpr int kMaxColumns = 80;

  // rows x columns x (character, attribute; the colour in graphics modes)
  std::array<uint8_t, size_t(kRows) * kMaxColumns * 2> cells{};
  uint8_t mode = 3;
  int columns = 80;  // 40 or 80
  platform::Adapter adapter = platform::Adapter::color;
  uint8_t color_select = 0;  // the CGA colour select register (3D9h)
  bool cursor_visible = false;
  int cursor_row = 0;  // 0-based, on the active page
  int cursor_col = 0;
  uint8_t cursor_start = 6;  // scan lines of the adapter's own cell (8 colour, 14 mono)
  uint8_t cursor_end = 7;

  bool mono() const { return adapter == platform::Adapter::mono; }
  // The CGA's 320x200 and 640x200 modes, kept as characters with their colour.
  bool graphics() const { return !mono() && mode >= 4 && mode <= 6; }
  // The cursor as the adapter shows it: a text mode, on the screen.
  bool shows_cursor() const {
    return cursor_visible && !graphics() && cursor_row >= 0 && cursor_row < kRows &&
           cursor_col >= 0 && cursor_col < columns;
  }

  uint8_t ch(int row, int col) const { return cells[offset(row, col)]; }
  uint8_t attr(int row, int col) const { return cells[offset(row, col) + 1]; }
  char32_t glyph(int row, int col) const { return Cp437ToUnicode(ch(row, col)); }
  // The cell's colours (ice: the blink bit as a bright background).
  CellLook look(int row, int col, bool ice) const {
    if (graphics()) return GraphicsLook(mode, color_select, ch(row, col), attr(row, col));
    return TextLook(attr(row, col), mono(), ice);
  }
  // Some cell blinks (a text mode, the blink bit not taken for iCE colours,
  // a cell with it).
  bool blinks(bool ice) const;
  // The number of cells of the screen.
  size_t cell_count() const { return size_t(kRows) * size_t(columns); }

  void set(int row, int col, uint8_t ch, uint8_t attr) {
    cells[offset(row, col)] = ch;
    cells[offset(row, col) + 1] = attr;
  }
  size_t offset(int row, int col) const {
    return 2 * (size_t(row) * size_t(columns) + size_t(col));
  }
};

// The cells [first, end) (in reading order) outside which `a` and `b`, two
// screens of as many columns, hold the same characters and attributes; empty
// (first == end) when all do. Found from both ends, so that a small change
// costs little.
struct CellSpan {
  size_t first = 0;
  size_t end = 0;
  bool empty() const { return first == end; }
};
CellSpan ChangedCells(const PcScreen& a, const PcScreen& b);

// Whether `a` and `b` show the same: mode, adapter, colour select, every cell
// of the screen and the cursor (its place and shape only when it shows).
bool SameScreen(const PcScreen& a, const PcScreen& b);

// Whether `m` shows `s` now (as SameScreen(ReadScreen(m), s), without the
// copy; `with_cursor` false: whatever the cursor).
bool Shows(const platform::Machine& m, const PcScreen& s, bool with_cursor);

// The screen of `m` as it is now.
PcScreen ReadScreen(const platform::Machine& m);

}  // namespace host
