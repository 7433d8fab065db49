// The text screen of the runtime as a value: the cursor with its pending wrap,
// the width, the attribute and the page's text memory, with the rules that the
// Console's services and quiet runs both follow: wrap, new line, locate, the
// colour range and attribute, the glyphs poked and the text area scrolled.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/machine.h"

namespace console {

// The text screen: rows 1..25, columns 1..width; rows 1..24 are the text area.
struct TextScreen {
  // 1-based cursor; col = width + 1 while a wrap is pending.
  uint8_t* page_base = nullptr;  // the active page's text memory
  int row = 1, col = 1, width = 80;
  uint8_t attr = 0x07;
  uint8_t page = 0;
  int mode = 0;         // m: 0 text, 1 320x200, 2 640x200
  bool direct = false;  // text mode, screen started, output on the screen: glyphs poked

  static constexpr int kTextRows = 24;  // the text area: rows 1..24 of 25

  // Bytes that print acts on instead of drawing them: 7, 9-13, 28-31.
  static bool IsControl(uint8_t b) { return b < 32 && ((0xF0003E80u >> b) & 1u); }

  // A glyph drawn in the last column leaves the cursor one past it: the next
  // glyph first begins a new line.
  bool WrapPending() const { return col > width; }
  // While a wrap is pending: the row the next glyph goes to, column 1.
  int CursorRow() const {
    if (WrapPending()) return row < kTextRows ? row + 1 : kTextRows;
    return row;
  }
  int CursorColumn() const { return WrapPending() ? 1 : col; }
  // Room left in the cursor's row: the glyphs that print without a wrap.
  uint32_t RoomInRow() const { return WrapPending() ? 0u : uint32_t(width - col + 1); }
  // The text memory cell under the cursor (one past the row's end while a wrap is
  // pending). A cell is one 16-bit word, character low and attribute high, as the
  // adapter reads it.
  uint8_t* Cell() const { return page_base + 2 * ((row - 1) * width + (col - 1)); }
  // A glyph poked into text memory at the cursor, which moves one column on
  // (direct output, no wrap pending).
  void PokeGlyph(uint8_t glyph) {
    platform::Machine::store16(Cell(), uint16_t(glyph | attr << 8));
    ++col;
  }
  // `n` glyphs (n >= 1) with attribute `attr` into the n cells from `cell` on, in
  // stores that may overlap one another but write no cell beyond them.
  static void PokeCells(uint8_t* cell, const uint8_t* glyphs, uint32_t n, uint8_t attr) {
#if defined(__SSE2__)
    const __m128i attrs = _mm_set1_epi8(char(attr));
    auto eight = [&](uint32_t i) {  // cells i .. i+7
      const __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(glyphs + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * i), _mm_unpacklo_epi8(g, attrs));
    };
    auto four = [&](uint32_t i) {  // cells i .. i+3
      uint32_t g;
      std::memcpy(&g, glyphs + i, 4);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cell + 2 * i),
                       _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(g)), attrs));
    };
    if (n >= 8) {
      for (uint32_t i = 0; i + 8 < n; i += 8) eight(i);
      eight(n - 8);
      return;
    }
    if (n >= 4) {
      four(0);
      four(n - 4);
      return;
    }
#endif
    const uint16_t a = uint16_t(attr << 8);
    if (n > 3) {  // no vector stores: one cell after another
      for (uint32_t i = 0; i < n; ++i) platform::Machine::store16(cell + 2 * i, glyphs[i] | a);
      return;
    }
    // One to three cells: the first, the middle and the last cover them.
    platform::Machine::store16(cell, glyphs[0] | a);
    platform::Machine::store16(cell + 2 * (n / 2), glyphs[n / 2] | a);
    platform::Machine::store16(cell + 2 * (n - 1), glyphs[n - 1] | a);
  }
  // A new line: column 1 of the next row; from the last row of the text area
  // (row 24) the area scrolls up instead, by `scroll_up()`.
  template <class ScrollUp>
  void NewLine(ScrollUp&& scroll_up) {
    col = 1;
    if (row >= kTextRows) {
      scroll_up();
      row = kTextRows;
    } else {
      ++row;
    }
  }
  // Before a glyph: the new line that a glyph in the last column left pending.
  template <class ScrollUp>
  void WrapIfPending(ScrollUp&& scroll_up) {
    if (WrapPending()) [[unlikely]]
      NewLine(scroll_up);
  }
  // The text area of the page up one row in text memory, the new last row blank.
  // Observers of `m` hear of it first, while the top row is still there.
  void ScrollTextMemory(platform::Machine& m) const;
  // Whether Locate takes the position: rows 1..25, columns 1..W.
  bool CanLocate(int r, int c) const {
    return r >= 1 && r <= 25 && c >= 1 && c <= width;
  }
  // Locate to a position it takes: a pending wrap is cleared.
  void MoveTo(int r, int c) {
    row = r;
    col = c;
  }
  // The text mode attribute of a colour pair: foreground 0..31 (16 and up blink),
  // background 0..15 (of which the adapter shows 0..7).
  static bool InRange(int fg, int bg) {
    return unsigned(fg) <= 31u && unsigned(bg) <= 15u;
  }
  static uint8_t Attribute(int fg, int bg) {  // in range: bit 4 of fg is the blink bit
    return uint8_t((unsigned(fg) & 16u) << 3 | (unsigned(bg) & 7u) << 4 | (unsigned(fg) & 15u));
  }
  // Set colour in text mode: false, having changed nothing, out of range.
  bool SetTextColour(int fg, int bg) {
    if (!InRange(fg, bg)) [[unlikely]]
      return false;
    attr = Attribute(fg, bg);
    return true;
  }
};

// An open file of the runtime and its 512-byte buffer in PC memory.
struct FileBuffer {
  static constexpr uint32_t kBytes = 512;  // the buffer
  const uint8_t* buf = nullptr;
  // 32 bits, not 16: the 16-bit stores into PC memory cannot be taken to alias them.
  uint32_t pos = 0, len = 0;  // both 0 while the file is closed
  uint32_t eof = 0;           // the first 1Ah of the buffer, or len: reading stops there
  bool open = false;
  bool at_physical_end = false;
  uint16_t handle = 0;
  uint32_t buf_addr = 0;
};

}  // namespace console
