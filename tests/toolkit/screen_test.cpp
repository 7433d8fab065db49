// The toolkit's screen routines against the BIOS: a page filled with distinct
// characters and attributes, the cursor put somewhere, one routine called; the
// cells it changed and the cursor it left are compared with what a PC shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/support/harness.h"
#include "toolkit/toolkit.h"

namespace {

struct Cell {
  uint8_t ch, attr;
  bool operator==(const Cell&) const = default;
};

// The text page as cells, rows x columns.
struct Page {
  int columns = 0;
  std::vector<Cell> cells;
  // Both indexes are 0-based and unchecked: the cells lie in one flat vector, so column 80 of an
  // 80-column row lands on the first cell of the next row.
  Cell& at(int row0, int col0) { return cells[size_t(row0 * columns + col0)]; }
};

Page ReadPage(platform::Machine& m, uint8_t page) {
  Page p;
  p.columns = m.columns();
  uint32_t base = platform::linear(m.video_segment(), 0) +
                  uint32_t(page) * m.peek16(platform::bda::addr(platform::bda::page_size));
  // Each cell is two bytes in video memory, the character first and then its attribute, so cell 81
  // is read at offsets 162 and 163. Reading memory directly leaves the cursor and the active page
  // alone.
  for (int i = 0; i < 25 * p.columns; ++i) {
    p.cells.push_back({m.peek8(base + 2 * uint32_t(i)), m.peek8(base + 2 * uint32_t(i) + 1)});
  }
  return p;
}

struct Result {
  Page before, after;
  platform::CursorInfo cursor;  // the BIOS cursor afterwards
  platform::CursorInfo other;   // the cursor of the page not worked on
  Page other_before, other_after;
};

// Sets `mode`, fills the first rows of `page` (characters 'A'.., attributes 01h..),
// puts the cursor at row0/col0 and runs `routine`.
Result RunOn(uint8_t mode, uint8_t page, uint8_t row0, uint8_t col0,
             const std::function<void(toolkit::Toolkit&)>& routine) {
  harness::Harness h;
  Result r;
  h.run([&] {
    platform::Machine& m = h.machine();
    platform::Bios& bios = m.bios();
    if (mode != m.video_mode()) bios.set_mode(mode);
    uint8_t other_page = page == 0 ? 1 : 0;
    // Both pages get the same fill, so a routine that works on the wrong one shows up as a change
    // in the other.
    for (uint8_t p : {page, other_page}) {
      bios.select_page(p);
      for (uint8_t row = 0; row < 4; ++row) {
        for (uint8_t col = 0; col < m.columns(); ++col) {
          bios.set_cursor(p, row, col);
          // Letters are never blank, so an erased cell differs from its filling, and the
          // attributes run from 01h to 7Fh and differ between neighbours in a row. Row 1, column 3
          // gets 'K' (7 + 3 = 10 past 'A') and 54h (1 + 83).
          bios.write_char_attr(uint8_t('A' + (row * 7 + col) % 26), p,
                               uint8_t(1 + (row * 80 + col) % 0x7F), 1);
        }
      }
      // Parks the cursor below the filled rows. ExpectOtherPageUntouched looks for this same 9, 9,
      // so the two must change together.
      bios.set_cursor(p, 9, 9);
    }
    // The loop left the other page selected, so the page under test is selected again before the
    // snapshots and before the toolkit is built.
    bios.select_page(page);
    bios.set_cursor(page, row0, col0);
    r.before = ReadPage(m, page);
    r.other_before = ReadPage(m, other_page);
    toolkit::Toolkit kit(m);
    routine(kit);
    r.after = ReadPage(m, page);
    r.other_after = ReadPage(m, other_page);
    r.cursor = bios.read_cursor(page);
    r.other = bios.read_cursor(other_page);
  });
  return r;
}

void ExpectOtherPageUntouched(const Result& r) {
  EXPECT_TRUE(r.other_after.cells == r.other_before.cells);
  EXPECT_EQ(r.other.row, 9);
  EXPECT_EQ(r.other.col, 9);
}

// ---------------------------------------------------------------------------

struct BackspaceCase {
  const char* name;
  uint8_t mode, page, row0, col0;
  int row, col;                    // the 1-based position given back
  uint8_t cursor_row, cursor_col;  // the BIOS cursor after the teletype blank
};
// GoogleTest finds this by argument-dependent lookup and prints the name of a failing case instead
// of the bytes of the struct.
void PrintTo(const BackspaceCase& c, std::ostream* os) {
  *os << c.name;
}

class BackspaceTest : public ::testing::TestWithParam<BackspaceCase> {};

TEST_P(BackspaceTest, BlanksTheCellBehindAndKeepsItsAttribute) {
  const BackspaceCase& c = GetParam();
  int row = 0, col = 0;
  Result r = RunOn(c.mode, c.page, c.row0, c.col0,
                   [&](toolkit::Toolkit& kit) { kit.Backspace(row, col); });
  EXPECT_EQ(row, c.row);
  EXPECT_EQ(col, c.col);
  Page expected = r.before;
  // Only the character is replaced, so a changed attribute or neighbour fails the comparison too.
  // The position is 1-based: in mid_row, row 1 and column 5 mean cell 0, 4.
  expected.at(c.row - 1, c.col - 1).ch = ' ';
  EXPECT_TRUE(r.after.cells == expected.cells);
  EXPECT_EQ(r.cursor.row, c.cursor_row);
  EXPECT_EQ(r.cursor.col, c.cursor_col);
  ExpectOtherPageUntouched(r);
}

// Teletype output advances the cursor, so it ends one cell after the blank. From 0-based row 3,
// column 0 the blank lands at the end of the row above and the cursor steps back to where it
// began; at the top left nothing lies behind, so cell 0, 0 itself is blanked.
INSTANTIATE_TEST_SUITE_P(
    Toolkit, BackspaceTest,
    ::testing::Values(BackspaceCase{"mid_row", 3, 0, 0, 5, 1, 5, 0, 5},
                      BackspaceCase{"top_left_stays", 3, 0, 0, 0, 1, 1, 0, 1},
                      BackspaceCase{"column_1_wraps_to_row_above", 3, 0, 3, 0, 3, 80, 3, 0},
                      BackspaceCase{"one_past_the_edge", 3, 0, 0, 80, 1, 80, 1, 0},
                      BackspaceCase{"forty_columns_wrap", 1, 0, 2, 0, 2, 40, 2, 0},
                      BackspaceCase{"active_page_1", 3, 1, 2, 7, 3, 7, 2, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------

struct EraseCase {
  const char* name;
  uint8_t mode, page, row0, col0;
  std::function<void(toolkit::Toolkit&)> routine;
  int first0, last0;  // 0-based columns blanked on the cursor row; last0 < first0: none
};
void PrintTo(const EraseCase& c, std::ostream* os) {
  *os << c.name;
}

class EraseTest : public ::testing::TestWithParam<EraseCase> {};

TEST_P(EraseTest, BlanksWithTheAttributeUnderTheCursor) {
  const EraseCase& c = GetParam();
  Result r = RunOn(c.mode, c.page, c.row0, c.col0, c.routine);
  Page expected = r.before;
  // With the cursor at column 80, at() would reach into the next row, so the column is held to the
  // last one. That case blanks nothing and leaves the attribute unused.
  uint8_t under = r.before.at(c.row0, std::min<int>(c.col0, r.before.columns - 1)).attr;
  // Blanked cells take the attribute under the cursor, not their own: in columns_inside the cursor
  // is at row 1, column 10, so cells 2 to 4 all expect 5Bh (1 + 90).
  for (int col = c.first0; col <= c.last0; ++col) expected.at(c.row0, col) = {' ', under};
  EXPECT_TRUE(r.after.cells == expected.cells);
  EXPECT_EQ(r.cursor.row, c.row0);
  EXPECT_EQ(r.cursor.col, c.col0);
  ExpectOtherPageUntouched(r);
}

auto Eol() {
  return [](toolkit::Toolkit& kit) { kit.ClearEol(); };
}
auto Bol() {
  return [](toolkit::Toolkit& kit) { kit.ClearBol(); };
}
// The bounds are 1-based. Captured values are const inside the lambda, so ClearColumns is handed
// modifiable copies.
auto Columns(int from, int to) {
  return [from, to](toolkit::Toolkit& kit) {
    int f = from, t = to;
    kit.ClearColumns(f, t);
  };
}

// Columns takes 1-based bounds but the expected range is 0-based: Columns(3, 5) blanks 2 to 4, and
// Columns(0, 200) is clamped to 0 to 79. Eol and Bol both include the cursor's own cell.
INSTANTIATE_TEST_SUITE_P(
    Toolkit, EraseTest,
    ::testing::Values(EraseCase{"eol_mid_row", 3, 0, 1, 3, Eol(), 3, 79},
                      EraseCase{"eol_column_1_whole_row", 3, 0, 2, 0, Eol(), 0, 79},
                      EraseCase{"eol_last_column", 3, 0, 0, 79, Eol(), 79, 79},
                      EraseCase{"eol_one_past_the_edge_nothing", 3, 0, 0, 80, Eol(), 1, 0},
                      EraseCase{"eol_forty_columns", 1, 0, 1, 30, Eol(), 30, 39},
                      EraseCase{"eol_active_page_1", 3, 1, 1, 70, Eol(), 70, 79},
                      EraseCase{"bol_mid_row", 3, 0, 1, 3, Bol(), 0, 3},
                      EraseCase{"bol_column_1", 3, 0, 1, 0, Bol(), 0, 0},
                      EraseCase{"bol_last_column", 3, 0, 3, 79, Bol(), 0, 79},
                      EraseCase{"columns_inside", 3, 0, 1, 10, Columns(3, 5), 2, 4},
                      EraseCase{"columns_reversed_nothing", 3, 0, 1, 10, Columns(5, 3), 1, 0},
                      EraseCase{"columns_clamped_to_row", 3, 0, 1, 10, Columns(0, 200), 0, 79},
                      EraseCase{"columns_last_of_forty", 1, 0, 1, 5, Columns(40, 40), 39, 39},
                      EraseCase{"columns_active_page_1", 3, 1, 2, 0, Columns(79, 80), 78, 79}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
