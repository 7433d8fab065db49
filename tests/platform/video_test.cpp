// INT 10h on the stand-in: power-on state, set mode, teletype, scrolling, and
// reading and writing characters, checked through video memory and the BIOS data area.
#include <gtest/gtest.h>

#include "platform/machine.h"
#include "tests/support/harness.h"

namespace {

using platform::Adapter;
using platform::linear;
namespace bda = platform::bda;

harness::Options Mono() {
  harness::Options o;
  o.config.adapter = Adapter::mono;
  return o;
}

// Goes through the BIOS call one character at a time and asks for the active page each time, so a
// test that selects another page can go on using it. The cast keeps bytes above 7Fh from turning
// negative. The colour 7 has no effect on text cells, which keep their attribute; graphics modes
// do store it.
void Type(platform::Machine& m, const std::string& s) {
  for (char c : s) m.bios().teletype(uint8_t(c), m.active_page(), 7);
}

TEST(PowerOn, ColourAndMonoStartBlankInTheirTextMode) {
  struct Case {
    Adapter adapter;
    uint8_t mode;
    uint16_t segment;
    uint16_t shape;
    uint16_t crtc;
  };
  for (const Case& c : {Case{Adapter::color, 3, 0xB800, 0x0607, 0x3D4},
                        Case{Adapter::mono, 7, 0xB000, 0x0B0C, 0x3B4}}) {
    harness::Options o;
    o.config.adapter = c.adapter;
    // Small enough for 16 bits, so comparing the low word of the tick count is enough below.
    o.config.start_ticks = 12345;
    harness::Harness h(o);
    platform::Machine& m = h.machine();
    SCOPED_TRACE(int(c.mode));
    EXPECT_EQ(m.video_mode(), c.mode);
    EXPECT_EQ(m.columns(), 80);
    EXPECT_EQ(m.video_segment(), c.segment);
    // A page of 80 x 25 cells needs 4000 bytes, but pages lie 4096 bytes apart.
    EXPECT_EQ(m.peek16(bda::addr(bda::page_size)), 4096);
    EXPECT_EQ(m.peek16(bda::addr(bda::cursor_shape)), c.shape);
    EXPECT_EQ(m.peek16(bda::addr(bda::crtc_port)), c.crtc);
    EXPECT_EQ(m.peek16(bda::addr(bda::cursor_pos)), 0);
    EXPECT_EQ(m.peek16(linear(bda::segment, bda::ticks)), 12345);
    EXPECT_EQ(h.row(1), std::string(80, ' '));
    EXPECT_EQ(h.row(25), std::string(80, ' '));
    EXPECT_EQ(h.attr(13, 40), 0x07);
    EXPECT_TRUE(m.cursor_visible());
  }
}

TEST(PowerOn, CommandTailAndMemoryInThePsp) {
  harness::Options o;
  o.config.command_tail = " /S2 ART.ANS";
  o.config.conventional_kib = 256;
  harness::Harness h(o);
  platform::Machine& m = h.machine();
  uint32_t psp = m.dos().psp();
  // The length byte at 80h counts the leading blank but not the carriage return that closes the
  // text: 5 characters up to the name and 7 in it make 12.
  EXPECT_EQ(m.peek8(psp + 0x80), 12);
  std::string tail;
  for (int i = 0; i < 12; ++i) tail.push_back(char(m.peek8(psp + 0x81 + i)));
  EXPECT_EQ(tail, " /S2 ART.ANS");
  EXPECT_EQ(m.peek8(psp + 0x81 + 12), 0x0D);
  EXPECT_EQ(m.dos().memory_bytes(), 256u * 1024 - psp);
  // The default transfer area shares its bytes with the command tail, so a file search that uses
  // it overwrites the tail.
  EXPECT_EQ(m.dos().get_dta(), psp + 0x80);
  // Blocks start on 16-byte paragraphs: 10 bytes use up a whole one, which puts the next block 16
  // bytes on.
  uint32_t a = m.alloc(10);
  uint32_t b = m.alloc(1);
  EXPECT_GT(a, psp);
  EXPECT_EQ(a % 16, 0u);
  EXPECT_EQ(b, a + 16);
}

TEST(SetMode, FillsTheDataAreaAndClears) {
  struct Case {
    uint8_t mode;
    uint16_t columns;
    uint16_t page_size;
    // The word a cleared cell holds, character in the low byte: a space with attribute 07h in text
    // modes, zero in graphics modes.
    uint16_t blank;
  };
  const Case cases[] = {
      {0, 40, 2048, 0x0720}, {1, 40, 2048, 0x0720},  {2, 80, 4096, 0x0720},
      {3, 80, 4096, 0x0720}, {4, 40, 16384, 0x0000}, {6, 80, 16384, 0x0000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    harness::Harness h;
    platform::Machine& m = h.machine();
    // Every piece of state the mode set must reset is first moved off its default: a cell, two
    // pages' cursors, the shape (20h hides the cursor) and the active page. Otherwise the checks
    // below would pass even if nothing were reset.
    m.poke16(linear(0xB800, 100), 0x1E41);
    m.bios().set_cursor(0, 5, 6);
    m.bios().set_cursor(1, 7, 8);
    m.bios().set_cursor_shape(0x20, 0x07);
    m.bios().select_page(1);
    m.bios().set_mode(c.mode);
    EXPECT_EQ(m.video_mode(), c.mode);
    EXPECT_EQ(m.columns(), c.columns);
    EXPECT_EQ(m.peek16(bda::addr(bda::page_size)), c.page_size);
    EXPECT_EQ(m.peek16(bda::addr(bda::page_start)), 0);
    EXPECT_EQ(m.active_page(), 0);
    EXPECT_EQ(m.peek16(bda::addr(bda::cursor_pos)), 0);
    // Each page has its own cursor word, so this is page 1's, set to row 7, column 8 above.
    EXPECT_EQ(m.peek16(bda::addr(bda::cursor_pos + 2)), 0);
    EXPECT_EQ(m.peek16(bda::addr(bda::cursor_shape)), 0x0607);
    EXPECT_EQ(m.peek16(linear(0xB800, 100)), c.blank);
    // The last word of the 16 KB of video memory: clearing must reach past the visible page.
    EXPECT_EQ(m.peek16(linear(0xB800, 0x3FFE)), c.blank);
    platform::ModeInfo info = m.bios().get_mode();
    EXPECT_EQ(info.mode, c.mode);
    EXPECT_EQ(info.columns, c.columns);
  }
}

TEST(SetMode, AdapterRefusesTheOtherAdaptersModes) {
  harness::Harness colour;
  colour.machine().bios().set_mode(7);
  EXPECT_EQ(colour.machine().video_mode(), 3);
  harness::Harness mono(Mono());
  mono.machine().bios().set_mode(3);
  EXPECT_EQ(mono.machine().video_mode(), 7);
}

TEST(Teletype, WritesCharactersKeepingTheCellsAttribute) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  // Attributes sit at odd offsets, so this colours the first cell and leaves its character alone.
  m.poke8(linear(0xB800, 1), 0x1E);
  Type(m, "Hi");
  EXPECT_EQ(h.row(1).substr(0, 3), "Hi ");
  EXPECT_EQ(h.attr(1, 1), 0x1E);
  EXPECT_EQ(h.attr(1, 2), 0x07);
  EXPECT_EQ(h.cursor_col(), 3);
}

TEST(Teletype, ControlCharactersMoveTheCursor) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  // After "abc" two backspaces go back to the b without erasing, and X replaces it while the c
  // stays. The bell at the end prints nothing and leaves the cursor after the Y.
  Type(m, "abc\b\bX\r\nY\a");
  EXPECT_EQ(h.row(1).substr(0, 4), "aXc ");
  EXPECT_EQ(h.row(2).substr(0, 2), "Y ");
  EXPECT_EQ(h.cursor_row(), 2);
  EXPECT_EQ(h.cursor_col(), 2);
  // BIOS rows and columns count from 0, the harness's from 1: row 3 here is row 4 below.
  m.bios().set_cursor(0, 3, 0);
  Type(m, "\b");
  EXPECT_EQ(h.cursor_col(), 1);  // no backspace past the left edge
  EXPECT_EQ(h.cursor_row(), 4);
}

TEST(Teletype, WrapsAfterTheLastColumn) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  m.bios().set_cursor(0, 0, 78);
  Type(m, "ABC");
  EXPECT_EQ(h.row(1).substr(78), "AB");
  EXPECT_EQ(h.row(2).substr(0, 2), "C ");
  EXPECT_EQ(h.cursor_row(), 2);
  EXPECT_EQ(h.cursor_col(), 2);

  m.bios().set_mode(1);  // 40 columns
  m.bios().set_cursor(0, 0, 39);
  Type(m, "DE");
  EXPECT_EQ(h.ch(1, 40), 'D');
  EXPECT_EQ(h.ch(2, 1), 'E');
}

// At the bottom the screen scrolls up one row; the new row takes the attribute
// of the cell the cursor lands on.
TEST(Teletype, ScrollsAtTheBottomWithTheCursorCellsAttribute) {
  struct Case {
    const char* what;
    uint8_t start_col;
    std::string text;
    int attr_col;  // the cell whose attribute the new row takes (1-based)
  };
  const Case cases[] = {
      {"line feed", 10, "\n", 11},
      {"wrap", 79, "xy", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::Harness h;
    platform::Machine& m = h.machine();
    m.poke8(linear(0xB800, 0), 'T');
    m.poke8(linear(0xB800, 2 * 80), 'S');
    for (int col = 0; col < 80; ++col) m.poke8(linear(0xB800, 2 * (24 * 80 + col) + 1), 0x07);
    // One odd cell in the bottom row shows where the new row's attribute comes from. A line feed
    // keeps the column, so index 10 gives column 11; a wrap lands in column 1.
    m.poke8(linear(0xB800, 2 * (24 * 80 + c.attr_col - 1) + 1), 0x4F);
    m.poke8(linear(0xB800, 2 * (24 * 80 + 5)), 'B');
    m.bios().set_cursor(0, 24, c.start_col);
    Type(m, c.text);
    EXPECT_EQ(h.ch(1, 1), 'S');
    EXPECT_EQ(h.ch(24, 6), 'B');
    EXPECT_EQ(h.attr(24, c.attr_col), 0x4F);
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(h.attr(25, col), 0x4F) << col;
    EXPECT_EQ(h.cursor_row(), 25);
  }
}

TEST(Teletype, GraphicsModesWriteTheColour) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  m.bios().set_mode(4);
  m.bios().teletype('A', 0, 3);
  EXPECT_EQ(h.ch(1, 1), 'A');
  EXPECT_EQ(h.attr(1, 1), 3);
  m.bios().write_char_attr('B', 0, 2, 2);
  EXPECT_EQ(h.attr(1, 2), 2);
  EXPECT_EQ(h.attr(1, 3), 2);
  // Scrolling in graphics modes brings in blank (0000h) cells.
  m.poke16(linear(0xB800, 2 * (24 * 40)), 0x0141);
  m.bios().set_cursor(0, 24, 0);
  m.bios().teletype('\n', 0, 3);
  EXPECT_EQ(m.peek16(linear(0xB800, 2 * (23 * 40))), 0x0141);
  EXPECT_EQ(m.peek16(linear(0xB800, 2 * (24 * 40))), 0x0000);
}

TEST(CharAttr, WriteCopiesFromTheCursorWithoutMovingIt) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  m.bios().set_cursor(0, 0, 78);
  // Four copies from column 79 fill the last two cells of row 1 and run on into the first two of
  // row 2.
  m.bios().write_char_attr('#', 0, 0x1F, 4);
  EXPECT_EQ(h.row(1).substr(78), "##");
  EXPECT_EQ(h.row(2).substr(0, 3), "## ");
  EXPECT_EQ(h.attr(2, 2), 0x1F);
  EXPECT_EQ(h.attr(2, 3), 0x07);
  EXPECT_EQ(h.cursor_col(), 79);
  platform::CharAttr ca = m.bios().read_char_attr(0);
  EXPECT_EQ(ca.ch, '#');
  EXPECT_EQ(ca.attr, 0x1F);
  // Never beyond the page.
  m.bios().set_cursor(0, 24, 79);
  m.bios().write_char_attr('Z', 0, 0x70, 100);
  EXPECT_EQ(h.ch(25, 80), 'Z');
  // The first byte after the 4000 visible ones, still inside the 4096-byte page: the 99 copies
  // that do not fit must not spill into it.
  EXPECT_EQ(m.peek8(linear(0xB800, 4000)), 0x20);
}

TEST(Pages, EachPageHasItsCursorAndMemory) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  m.bios().set_cursor(2, 3, 4);
  m.bios().teletype('P', 2, 7);
  EXPECT_EQ(m.peek8(linear(0xB800, 2 * 4096 + 2 * (3 * 80 + 4))), 'P');
  // The harness reads the active page, which is still page 0 here.
  EXPECT_EQ(h.ch(4, 5), ' ');  // page 0 untouched
  m.bios().select_page(2);
  EXPECT_EQ(m.active_page(), 2);
  EXPECT_EQ(m.peek16(bda::addr(bda::page_start)), 2 * 4096);
  EXPECT_EQ(h.ch(4, 5), 'P');
  EXPECT_EQ(h.cursor_col(), 6);
  platform::CursorInfo c0 = m.bios().read_cursor(0);
  EXPECT_EQ(c0.row, 0);
  EXPECT_EQ(c0.col, 0);
  m.bios().select_page(4);  // 80x25 has four pages
  EXPECT_EQ(m.active_page(), 2);
}

TEST(Scroll, WindowMovesUpAndBlankLinesTakeTheAttribute) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  // Row r gets the letter 'a' + r, so a letter tells which row it came from.
  for (int r = 0; r < 25; ++r) m.poke8(linear(0xB800, 2 * (r * 80 + 10)), uint8_t('a' + r));
  // The arguments are the line count, the attribute, then top, left, bottom and right, counted
  // from 0 and inclusive. Rows 5 to 9 (f to j) move to rows 3 to 7, d and e are lost, and rows 8
  // and 9 become blank.
  m.bios().scroll_up(2, 0x1E, 3, 5, 9, 20);
  EXPECT_EQ(h.ch(3, 11), 'c');  // above the window
  EXPECT_EQ(h.ch(4, 11), 'f');  // row 3 now holds what was row 5
  EXPECT_EQ(h.ch(8, 11), 'j');
  EXPECT_EQ(h.ch(9, 11), ' ');
  EXPECT_EQ(h.attr(10, 11), 0x1E);
  EXPECT_EQ(h.attr(10, 22), 0x07);  // right of the window
  EXPECT_EQ(h.ch(11, 11), 'k');     // below the window
  // A count of 0 blanks the whole window instead of moving nothing.
  m.bios().scroll_up(0, 0x70, 0, 0, 24, 79);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(h.row(r), std::string(80, ' '));
  EXPECT_EQ(h.attr(25, 80), 0x70);
}

TEST(Cursor, ShapeStartLineBit5Hides) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  m.bios().set_cursor_shape(0x26, 0x07);
  EXPECT_FALSE(m.cursor_visible());
  m.bios().set_cursor_shape(0x00, 0x07);
  EXPECT_TRUE(m.cursor_visible());
  EXPECT_EQ(m.bios().read_cursor(0).shape, 0x0007);
}

TEST(Palette, BackgroundAndPaletteBitsOfTheColourSelect) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  m.bios().set_mode(4);
  EXPECT_EQ(m.color_select(), 0x30);
  // Function 0 replaces the low five bits and keeps bit 5: 30h becomes 20h + 11h = 31h. Function 1
  // then changes just bit 5, so 31h drops to 11h and comes back.
  m.bios().set_palette(0, 0x11);
  EXPECT_EQ(m.color_select(), 0x31);
  m.bios().set_palette(1, 0);
  EXPECT_EQ(m.color_select(), 0x11);
  m.bios().set_palette(1, 1);
  EXPECT_EQ(m.color_select(), 0x31);
}

}  // namespace
