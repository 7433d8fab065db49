// The pure core of the terminal display: the PC screen (video memory, mode,
// cursor) composed into a grid of terminal cells, and the bytes that turn what
// the terminal shows into the next grid with the fewest moves and colour changes.
// No I/O here: everything is a function of its arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/core/pc_screen.h"

namespace host {

enum class TermColors : uint8_t { ansi16 = 1, ansi256 = 2, truecolor = 3 };

// The colour depth a terminal announces: COLORTERM truecolor/24bit (or a
// "-direct" TERM), else a TERM with "256color", else 16.
TermColors DetectTermColors(const char* colorterm, const char* term);

// One cell of the terminal grid; colours are the 16 PC colours.
struct TermCell {
  char32_t glyph = U' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
  bool underline = false;
  bool blink = false;  // the PC blinks this cell (hidden in the off phase)
  bool operator==(const TermCell&) const = default;
};

struct TermFrame {
  int cols = 0;
  int rows = 0;
  std::vector<TermCell> cells;  // rows x cols
  bool cursor_visible = false;
  int cursor_row = 0;  // the PC cursor's row, also when it is hidden
  int cursor_col = 0;  // in terminal columns
  bool has_blink = false;

  TermFrame() = default;
  TermFrame(int c, int r) : cols(c), rows(r), cells(size_t(c) * size_t(r)) {}
  TermCell& at(int r, int c) { return cells[size_t(r) * size_t(cols) + size_t(c)]; }
  const TermCell& at(int r, int c) const { return cells[size_t(r) * size_t(cols) + size_t(c)]; }
  bool operator==(const TermFrame&) const = default;
};

constexpr int kScreenRows = PcScreen::kRows;
constexpr int kTermCols = 80;  // 40-column modes take two terminal columns per cell

// The terminal grid of the PC screen, every blinking cell shown (ice: the
// blink bit as a bright background instead).
TermFrame ComposeFrame(const PcScreen& screen, bool ice);
// The grid as shown in a blink phase: blinking cells blank in the off phase.
TermFrame BlinkPhase(const TermFrame& composed, bool blink_on);
// The part of `frame` a terminal of cols x rows can show.
TermFrame ClipFrame(const TermFrame& frame, int cols, int rows);
// Writes `text` (ASCII) over the top row, white on red.
void OverlayNote(TermFrame& frame, const std::string& text);

// The left and right terminal glyphs (CP437 bytes) of a PC cell drawn double
// width: blocks and lines are stretched across both halves.
struct WideGlyph {
  uint8_t left;
  uint8_t right;
};
WideGlyph DoubleWidth(uint8_t ch);

// What the renderer knows of the terminal between frames.
struct TermState {
  bool row_known = false;
  bool col_known = false;
  int row = 0;
  int col = 0;
  bool style_known = false;
  TermCell style;  // fg, bg, underline in force
  bool cursor_known = false;
  bool cursor_shown = false;
};

// The bytes that turn a terminal showing `prev` (null: unknown, a whole
// repaint: one clear in the colours most of `next` shows, then the other
// cells) into `next`, inside a synchronized update unless they are few;
// empty when nothing changed.
std::string RenderFrame(const TermFrame* prev, const TermFrame& next, TermColors colors,
                        TermState& state);

// The SGR sequence that changes the style `from` (null: unknown) to `to`, into
// `out` (room for 64 bytes); returns its length, 0 when nothing changes.
// Allocates nothing.
size_t FormatSgr(const TermCell* from, const TermCell& to, TermColors colors, char* out);

// One row of the frame as plain text with colours for the normal screen:
// trailing blanks on black dropped, the style reset and CR LF at the end.
// Allocates nothing (signal handlers use it); returns the length written,
// at most RowTextCapacity(cols).
size_t FormatRowText(const TermCell* row, int cols, TermColors colors, char* out);
constexpr size_t RowTextCapacity(int cols) {
  return size_t(cols) * 72 + 16;
}

}  // namespace host
