// The text screen services: print with its newline-first rule and pending wrap,
// newline and the scrolling text area, locate, colours, clears, modes and widths,
// and the BIOS cursor kept on the logical cursor.
#include <gtest/gtest.h>

#include "tests/console/console_fixture.h"

namespace console_test {
namespace {

std::string Blank80() {
  return std::string(80, ' ');
}

TEST(PrintTest, TextLongerThanTheRoomLeftStartsANewRowFirst) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    // Columns 78, 79 and 80 are left, 80 - 78 + 1 = 3.
    c.Locate(1, 78);
    c.Print("ABC");  // 3 bytes, 3 columns left: fits
    EXPECT_EQ(h.row(1).substr(77), "ABC");
    c.Locate(3, 78);
    c.Print("ABCD");  // 4 bytes do not fit: a new row first
    EXPECT_EQ(h.row(3), Blank80());
    EXPECT_EQ(h.row(4).substr(0, 5), "ABCD ");
    c.Locate(5, 1);
    // A new row would give no more room than column 1 already has, so the text fills the 80
    // columns and carries 20 letters over, leaving the cursor at column 21.
    c.Print(std::string(100, 'x'));  // from column 1 no newline first; it wraps
    EXPECT_EQ(h.row(5), std::string(80, 'x'));
    EXPECT_EQ(h.row(6).substr(0, 21), std::string(20, 'x') + " ");
    EXPECT_EQ(c.CursorRow(), 6);
    EXPECT_EQ(c.CursorColumn(), 21);
  });
}

TEST(PrintTest, GlyphInTheLastColumnLeavesAWrapPending) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    // The two glyphs take columns 79 and 80; filling the last column does not move to the next row
    // yet.
    c.Locate(10, 79);
    c.PrintByte('A');
    c.PrintByte('B');
    EXPECT_EQ(h.row(10).substr(78), "AB");
    // Reported: the next row, column 1; the BIOS cursor one past the right edge.
    EXPECT_EQ(c.CursorRow(), 11);
    EXPECT_EQ(c.CursorColumn(), 1);
    EXPECT_EQ(h.cursor_row(), 10);
    EXPECT_EQ(h.cursor_col(), 81);
    // The pending wrap is carried out before this glyph is drawn, so it goes to column 1 of row 11
    // and both cursors agree again.
    c.PrintByte('C');
    EXPECT_EQ(h.ch(11, 1), 'C');
    EXPECT_EQ(h.cursor_row(), 11);
    EXPECT_EQ(h.cursor_col(), 2);
  });
}

TEST(PrintTest, WrapOnTheLastTextRowScrollsAtTheNextGlyph) {
  harness::Harness h;
  PutText(h.machine(), 1, 1, "top");
  PutText(h.machine(), 25, 1, "bottom");
  RunOn(h, [&](Console& c) {
    // Row 24 is the last row of the scrolling area. The two letters fill it to the edge.
    c.Locate(24, 79);
    c.Print("AB");
    EXPECT_EQ(c.CursorRow(), 24);  // the row the next glyph goes to: 24 after a scroll
    EXPECT_EQ(c.CursorColumn(), 1);
    EXPECT_EQ(h.row(1).substr(0, 3), "top");  // nothing scrolled yet
    // This glyph forces the wrap: rows 1 to 24 move up by one, AB goes to row 23 and the top row
    // is lost.
    c.Print("C");
    EXPECT_EQ(h.row(23).substr(78), "AB");
    EXPECT_EQ(h.row(24).substr(0, 2), "C ");
    EXPECT_EQ(h.row(1).substr(0, 3), "   ");
    EXPECT_EQ(h.row(25).substr(0, 6), "bottom");  // row 25 never scrolls
  });
}

TEST(PrintTest, EightBlanksNearTheRightEdge) {
  struct Case {
    int col;
    std::string row1;  // columns 71..80 afterwards
    std::string row2;  // columns 1..10 afterwards
    int cursor_row, cursor_col;
  };
  // From column 76 five columns are left, too few for eight blanks, so row 1 keeps its x's to the
  // edge. From column 73 exactly eight are left, and row 2 is untouched.
  const Case cases[] = {
      {76, "xxxxxxxxxx", "        xx", 2, 9},  // does not fit: columns 1-8 of the next row
      {73, "xx        ", "xxxxxxxxxx", 2, 1},  // fits exactly: wrap pending
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.col);
    harness::Harness h;
    // A filled screen shows that printed blanks overwrite cells and do not merely move the cursor.
    FillScreen(h.machine(), 'x', 0x07);
    RunOn(h, [&](Console& c) {
      c.Locate(1, k.col);
      c.Print(std::string(8, ' '));
      EXPECT_EQ(h.row(1).substr(70), k.row1);
      EXPECT_EQ(h.row(2).substr(0, 10), k.row2);
      EXPECT_EQ(c.CursorRow(), k.cursor_row);
      EXPECT_EQ(c.CursorColumn(), k.cursor_col);
    });
  }
}

TEST(PrintTest, PrintLineWithAWrapPendingGivesNoEmptyRow) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    c.Locate(3, 1);
    // Eighty letters leave a wrap pending, and the newline that follows uses it up: the cursor
    // goes to row 4 and not to row 5.
    c.PrintLine(std::string(80, 'a'));
    EXPECT_EQ(c.CursorRow(), 4);
    EXPECT_EQ(c.CursorColumn(), 1);
    c.PrintLine("b");
    EXPECT_EQ(h.ch(4, 1), 'b');
    EXPECT_EQ(h.cursor_row(), 5);
    EXPECT_EQ(h.cursor_col(), 1);
  });
}

TEST(PrintTest, EmptyPrintLineOnTheLastRowsScrollsTheTextArea) {
  // Row 25 lies outside the scrolling area, yet a newline there acts as on row 24: one scroll, and
  // the cursor on row 24.
  for (int start_row : {24, 25}) {
    SCOPED_TRACE(start_row);
    harness::Harness h;
    // Each row carries its own number, so the checks can tell how far it moved.
    for (int r = 1; r <= 25; ++r) PutText(h.machine(), r, 1, "row" + std::to_string(r));
    RunOn(h, [&](Console& c) {
      c.Locate(start_row, 5);
      c.PrintLine("");
      EXPECT_EQ(h.row(1).substr(0, 5), "row2 ");
      EXPECT_EQ(h.row(23).substr(0, 5), "row24");
      EXPECT_EQ(h.row(24), Blank80());
      EXPECT_EQ(h.row(25).substr(0, 5), "row25");
      EXPECT_EQ(c.CursorRow(), 24);
      EXPECT_EQ(c.CursorColumn(), 1);
      EXPECT_EQ(h.cursor_row(), 24);
      EXPECT_EQ(h.cursor_col(), 1);
    });
  }
}

TEST(PrintTest, ScrolledInRowTakesTheAttribute) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    // Background 1 and foreground 14 make 1 x 16 + 14 = 1Eh.
    c.SetColour(14, 1);
    c.Locate(24, 1);
    // The x goes to row 24, then the newline scrolls it to row 23 and brings in a blank row that
    // has the current attribute across its whole width. Row 25 keeps its old one.
    c.PrintLine("x");
    EXPECT_EQ(h.attr(24, 1), 0x1E);
    EXPECT_EQ(h.attr(24, 80), 0x1E);
    EXPECT_EQ(h.attr(23, 1), 0x1E);  // the x drawn before the scroll
    EXPECT_EQ(h.attr(25, 1), 0x07);
  });
}

TEST(PrintTest, ControlBytesAreActedOn) {
  harness::Harness h;
  // Dots mark the cells that a control byte passes over without writing.
  FillScreen(h.machine(), '.', 0x07);
  RunOn(h, [&](Console& c) {
    c.Locate(2, 3);
    // The a is in column 3, so the TAB writes five blanks in columns 4 to 8 and the b lands in
    // column 9.
    c.Print("a\tb");  // TAB: blanks up to column 9
    EXPECT_EQ(h.row(2).substr(0, 11), "..a     b..");
    c.Print("\rc");  // CR: a newline
    EXPECT_EQ(h.row(3).substr(0, 2), "c.");
    c.Print("\nd");  // LF: a newline
    EXPECT_EQ(h.row(4).substr(0, 2), "d.");
    c.Locate(5, 5);
    // From column 5 two steps right put the e in column 7; two left put the f in column 6. Up
    // leads to row 4, column 7 for the g, and two down to row 6, column 8 for the h. The literal
    // is split because e and f would otherwise be read as digits of the hex escape before them.
    c.Print(
        "\x1C\x1C"
        "e\x1D\x1D"
        "f\x1E"
        "g\x1F\x1F"
        "h");  // right, left, up, down
    EXPECT_EQ(h.row(5).substr(0, 9), ".....fe..");
    EXPECT_EQ(h.row(4).substr(6, 2), "g.");
    EXPECT_EQ(h.row(6).substr(7, 2), "h.");
    c.Print(
        "\x0B"
        "i");  // VT: home
    EXPECT_EQ(h.ch(1, 1), 'i');
    // The length is given because the text holds a NUL, which has to reach the screen as a cell
    // like the others.
    c.Print(std::string("\x08\x7F\x00\x1B", 4));  // BS, DEL, NUL and ESC are glyphs
    EXPECT_EQ(h.row(1).substr(0, 6), std::string("i\x08\x7F\x00\x1B.", 6));
    c.Print("\x0C");  // FF: the whole screen cleared, cursor home
    EXPECT_EQ(h.row(1), Blank80());
    EXPECT_EQ(h.row(25), Blank80());
    EXPECT_EQ(h.cursor_row(), 1);
    EXPECT_EQ(h.cursor_col(), 1);
  });
}

TEST(PrintTest, BellSoundsATone) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    c.Print("\a");
    // The end of the program silences a tone, so the bell gets time to sound first.
    WaitTicks(h.machine(), 10);
  });
  ASSERT_EQ(h.tones().size(), 1u);
  EXPECT_NEAR(h.tones()[0].freq_hz, 800, 1);
}

TEST(LocateTest, LimitsAndErrors) {
  struct Case {
    int row, col;
    bool ok;
  };
  // Rows run from 1 to 25 and columns from 1 to 80. Row 25 can be reached by a locate although it
  // does not scroll.
  const Case cases[] = {{25, 1, true}, {1, 80, true},  {0, 1, false}, {26, 1, false},
                        {1, 0, false}, {1, 81, false}, {-1, 5, false}};
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    // A known position away from the edges, taken up again after each success, so that a refused
    // locate can be seen to leave the cursor there.
    c.Locate(7, 7);
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.row << "," << k.col);
      int error = ErrorOf([&] { c.Locate(k.row, k.col); });
      EXPECT_EQ(error, k.ok ? 0 : 5);
      if (k.ok) {
        EXPECT_EQ(h.cursor_row(), k.row);
        EXPECT_EQ(h.cursor_col(), k.col);
        c.Locate(7, 7);
      } else {  // the failed locate changes nothing
        EXPECT_EQ(c.CursorRow(), 7);
        EXPECT_EQ(c.CursorColumn(), 7);
      }
    }
    EXPECT_EQ(ErrorOf([&] { c.LocateColumn(81); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.LocateColumn(0); }), 5);
  });
}

TEST(LocateTest, LocateClearsAPendingWrapAndColumnOnlyKeepsTheRow) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    c.Locate(4, 80);
    // Fills the last column, so the reported row would now be 5 until the wrap is cleared.
    c.Print("z");
    c.LocateColumn(1);  // the row just filled, not the next one
    EXPECT_EQ(c.CursorRow(), 4);
    EXPECT_EQ(c.CursorColumn(), 1);
    EXPECT_EQ(h.cursor_row(), 4);
    EXPECT_EQ(h.cursor_col(), 1);
    c.Locate(9, 80);
    c.Print("z");
    // Naming the same cell again drops the pending wrap, so the y replaces the z and does not go
    // to row 10.
    c.Locate(9, 80);
    c.Print("y");
    EXPECT_EQ(h.ch(9, 80), 'y');
    EXPECT_EQ(h.ch(10, 1), ' ');
  });
}

TEST(LocateTest, NarrowScreensRefuseColumnsAbove40) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    c.SetWidth(40);
    EXPECT_EQ(ErrorOf([&] { c.Locate(1, 40); }), 0);
    EXPECT_EQ(ErrorOf([&] { c.Locate(1, 41); }), 5);
    // Back to 80 columns first, so that the limit tested next comes from the graphics mode and not
    // from the earlier width.
    c.SetWidth(80);
    c.SetScreenMode(1, 0);
    EXPECT_EQ(ErrorOf([&] { c.LocateColumn(41); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.Locate(25, 40); }), 0);
  });
}

TEST(ColourTest, AttributeBytesAndRanges) {
  struct Case {
    int fg, bg;
    int attr;  // -1: error 5
  };
  // A foreground from 16 up sets the blink bit: 28 is 16 + 12, so with background 1 it gives 80h +
  // 10h + 0Ch = 9Ch. The background keeps its low three bits, so 9 acts as 1 and gives 17h.
  const Case cases[] = {{11, 0, 0x0B}, {28, 1, 0x9C}, {7, 9, 0x17}, {16, 15, 0xF0}, {0, 0, 0x00},
                        {32, 0, -1},   {0, 16, -1},   {-1, 0, -1},  {0, -1, -1}};
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    for (const Case& k : cases) {
      SCOPED_TRACE(testing::Message() << k.fg << "," << k.bg);
      // Starts each case from a known attribute, which a refused pair must leave at 07h.
      c.SetColour(7, 0);
      int error = ErrorOf([&] { c.SetColour(k.fg, k.bg); });
      c.Locate(1, 1);
      c.Print("x");
      if (k.attr < 0) {
        EXPECT_EQ(error, 5);
        EXPECT_EQ(h.attr(1, 1), 0x07);  // refused: the attribute stays
      } else {
        EXPECT_EQ(error, 0);
        EXPECT_EQ(h.attr(1, 1), k.attr);
      }
    }
  });
}

TEST(ColourTest, CellsAlreadyDrawnKeepTheirAttribute) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    c.SetColour(10, 4);
    c.Print("a");
    c.SetColour(15, 1);
    c.Print("b");
    // The attribute goes into the cell when a glyph is drawn: 4 x 16 + 10 = 4Ah for the a, then 1
    // x 16 + 15 = 1Fh for the b.
    EXPECT_EQ(h.attr(1, 1), 0x4A);
    EXPECT_EQ(h.attr(1, 2), 0x1F);
  });
}

TEST(ColourTest, GraphicsModes) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    c.SetScreenMode(1, 0);
    // Here the first value is the background, of which the low four bits count, so 17 gives 1. The
    // second picks the palette by being odd or even, which shows in bit 5 of the colour register.
    c.SetColour(17, 3);  // background 1, palette 1
    EXPECT_EQ(h.machine().color_select() & 0x0F, 1);
    EXPECT_EQ(h.machine().color_select() & 0x20, 0x20);
    c.SetColour(4, 2);  // background 4, palette 0
    EXPECT_EQ(h.machine().color_select() & 0x0F, 4);
    EXPECT_EQ(h.machine().color_select() & 0x20, 0);
    c.SetScreenMode(2, 0);
    EXPECT_EQ(ErrorOf([&] { c.SetColour(11, 0); }), 5);
    // Even the default text pair is refused in this mode, so the refusal does not depend on the
    // values.
    EXPECT_EQ(ErrorOf([&] { c.SetColour(7, 0); }), 5);
  });
}

TEST(ClearTest, ClearScreenAndClearTextArea) {
  // Both clears blank rows 1 to 24 in the current attribute, here 4 x 16 + 15 = 4Fh, and send the
  // cursor home; they differ in row 25.
  for (bool whole : {true, false}) {
    SCOPED_TRACE(whole);
    harness::Harness h;
    FillScreen(h.machine(), '#', 0x07);
    RunOn(h, [&](Console& c) {
      c.Locate(12, 30);
      c.SetColour(15, 4);
      if (whole)
        c.ClearScreen();
      else
        c.ClearTextArea();
      EXPECT_EQ(h.row(1), Blank80());
      EXPECT_EQ(h.row(24), Blank80());
      EXPECT_EQ(h.attr(24, 80), 0x4F);
      EXPECT_EQ(h.row(25), whole ? Blank80() : std::string(80, '#'));
      EXPECT_EQ(h.attr(25, 1), whole ? 0x4F : 0x07);
      EXPECT_EQ(c.CursorRow(), 1);
      EXPECT_EQ(c.CursorColumn(), 1);
      EXPECT_EQ(h.cursor_row(), 1);
      EXPECT_EQ(h.cursor_col(), 1);
    });
  }
}

TEST(ModeTest, ScreenModesOnAColourAdapter) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    platform::Machine& m = h.machine();
    c.Locate(5, 5);
    c.SetColour(14, 1);
    c.Print("keep");
    c.SetScreenMode(0, 1);  // the pair in effect: nothing happens
    EXPECT_EQ(m.video_mode(), 3);
    EXPECT_EQ(h.row(5).substr(4, 4), "keep");
    EXPECT_EQ(c.CursorColumn(), 9);
    // Drawn in the old colours at the old position, which shows that the repeated pair reset
    // neither.
    c.Print("x");
    EXPECT_EQ(h.attr(5, 9), 0x1E);

    c.SetScreenMode(0, 0);  // 80 columns, colour off: BIOS mode 2, cleared
    EXPECT_EQ(m.video_mode(), 2);
    EXPECT_FALSE(m.cursor_visible());  // hidden again after the BIOS reset its shape
    EXPECT_EQ(h.row(5), Blank80());
    EXPECT_EQ(c.CursorRow(), 1);
    EXPECT_EQ(c.CursorColumn(), 1);
    c.Print("y");
    EXPECT_EQ(h.attr(1, 1), 0x07);  // the attribute back to the default
    EXPECT_EQ(c.ScreenMode(), 0);

    // In this mode the second value works the other way round from text mode: 1 selects BIOS mode
    // 5 and 0 selects mode 4, whereas in text 1 gives the colour mode.
    c.SetScreenMode(1, 1);
    EXPECT_EQ(m.video_mode(), 5);
    EXPECT_EQ(c.ScreenWidth(), 40);
    EXPECT_EQ(c.ScreenMode(), 1);
    c.SetScreenMode(1, 0);
    EXPECT_EQ(m.video_mode(), 4);
    c.SetScreenMode(0, 1);  // from 40 columns: the 40-column text mode
    EXPECT_EQ(m.video_mode(), 1);
    EXPECT_EQ(c.ScreenWidth(), 40);
    // This mode has 80 columns, so the return to text below gives BIOS mode 3; from the 40-column
    // mode above it gave mode 1.
    c.SetScreenMode(2, 0);
    EXPECT_EQ(m.video_mode(), 6);
    EXPECT_EQ(c.ScreenWidth(), 80);
    EXPECT_EQ(c.ScreenMode(), 2);
    c.SetScreenMode(0, 1);
    EXPECT_EQ(m.video_mode(), 3);

    // Modes 0 to 2 and switches 0 and 1 are accepted; a refused pair leaves the BIOS mode as it
    // was.
    for (auto p : {std::pair{3, 0}, {-1, 0}, {0, 2}, {0, -1}})
      EXPECT_EQ(ErrorOf([&] { c.SetScreenMode(p.first, p.second); }), 5)
          << p.first << "," << p.second;
    EXPECT_EQ(m.video_mode(), 3);
  });
}

TEST(ModeTest, WidthSwitchesTheTextModeAndKeepsTheAttribute) {
  harness::Harness h;
  FillScreen(h.machine(), '#', 0x07);
  RunOn(h, [&](Console& c) {
    platform::Machine& m = h.machine();
    c.SetWidth(80);  // the width in effect: nothing happens
    EXPECT_EQ(h.ch(1, 1), '#');
    // Gives 2 x 16 + 12 = 2Ch. A width change keeps this attribute, while a change of screen mode
    // goes back to 07h.
    c.SetColour(12, 2);
    c.Locate(3, 3);
    c.SetWidth(40);
    EXPECT_EQ(m.video_mode(), 1);
    EXPECT_FALSE(m.cursor_visible());
    EXPECT_EQ(c.ScreenWidth(), 40);
    EXPECT_EQ(h.ch(1, 1), ' ');
    EXPECT_EQ(c.CursorRow(), 1);
    EXPECT_EQ(c.CursorColumn(), 1);
    c.Print("w");
    EXPECT_EQ(h.attr(1, 1), 0x2C);
    // Colour off at 40 columns is BIOS mode 0; the width stays what it was.
    c.SetScreenMode(0, 0);
    EXPECT_EQ(m.video_mode(), 0);
    c.SetWidth(80);  // the same colour switch
    EXPECT_EQ(m.video_mode(), 2);
    for (int n : {0, 39, 41, 81}) EXPECT_EQ(ErrorOf([&] { c.SetWidth(n); }), 5) << n;
    // The colour switch stays at 0 through the graphics mode, so the width change that follows
    // ends in BIOS mode 0 and not in mode 1.
    c.SetScreenMode(2, 0);
    c.SetWidth(40);  // graphics to the 40-column text mode
    EXPECT_EQ(m.video_mode(), 0);
    EXPECT_EQ(c.ScreenMode(), 0);
  });
}

TEST(ModeTest, MonochromeAdapter) {
  harness::Harness h(Mono());
  RunOn(h, [&](Console& c) {
    platform::Machine& m = h.machine();
    c.SetColour(15, 0);
    c.Print("m");
    EXPECT_EQ(h.attr(1, 1), 0x0F);
    // With this adapter both graphics modes and the 40-column width are refused, while asking for
    // the 80 columns in effect is accepted.
    EXPECT_EQ(ErrorOf([&] { c.SetScreenMode(1, 0); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.SetScreenMode(2, 0); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.SetWidth(40); }), 5);
    EXPECT_EQ(ErrorOf([&] { c.SetWidth(80); }), 0);
    c.SetScreenMode(0, 1);  // another pair, the same BIOS mode 7: no clear
    EXPECT_EQ(m.video_mode(), 7);
    EXPECT_EQ(h.ch(1, 1), 'm');
    // Lands in column 2 beside the m, since the cursor was kept as well, but in attribute 07h: the
    // new pair resets the colours even where it clears nothing.
    c.Print("n");
    EXPECT_EQ(h.attr(1, 2), 0x07);
  });
}

TEST(ModeTest, GraphicsModesDrawThroughTheBios) {
  harness::Harness h;
  RunOn(h, [&](Console& c) {
    c.SetScreenMode(1, 0);
    // The last two of 40 columns, so the second glyph leaves a wrap pending just as in text mode,
    // with the BIOS cursor at column 41.
    c.Locate(2, 39);
    c.Print("AB");
    EXPECT_EQ(h.cursor_row(), 2);
    EXPECT_EQ(h.cursor_col(), 41);
    EXPECT_EQ(c.CursorRow(), 3);
    EXPECT_EQ(c.CursorColumn(), 1);
    // Drawn by the BIOS in colour 3; the stand-in keeps the glyphs as cells.
    EXPECT_EQ(h.ch(2, 39), 'A');
    EXPECT_EQ(h.attr(2, 40), 3);
    c.SetScreenMode(2, 0);
    c.Print("C");
    EXPECT_EQ(h.ch(1, 1), 'C');
    // This mode has a single foreground colour, so glyphs are drawn in colour 1 and not in 3.
    EXPECT_EQ(h.attr(1, 1), 1);
    EXPECT_EQ(h.cursor_col(), 2);
  });
}

TEST(StartTest, TakesTheScreenAsFoundAndHidesTheCursorFromTheFirstOperation) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  FillScreen(m, '*', 0x1F);
  // The BIOS counts from 0, so this is row 10, column 20 for the console.
  m.bios().set_cursor(0, 9, 19);
  uint16_t shape = m.cursor(0).shape;
  RunOn(h, [&](Console& c) {
    EXPECT_EQ(c.CursorRow(), 10);
    EXPECT_EQ(c.CursorColumn(), 20);
    // Asking for the position does not count as an operation on the screen; the Print that follows
    // is the first to hide the cursor.
    EXPECT_TRUE(m.cursor_visible());
    c.Print("s");
    EXPECT_FALSE(m.cursor_visible());
    EXPECT_EQ(h.ch(10, 20), 's');
    // The glyph has the console's default attribute, not the 1Fh found on the screen.
    EXPECT_EQ(h.attr(10, 20), 0x07);
    EXPECT_EQ(h.ch(1, 1), '*');  // not cleared
  });
  EXPECT_TRUE(m.cursor_visible());
  EXPECT_EQ(m.cursor(0).shape, shape);
  EXPECT_EQ(m.video_mode(), 3);
  EXPECT_EQ(h.ch(1, 1), '*');  // the screen left as it is
}

TEST(StartTest, StartingOnTheLastRowScrollsAtTheFirstOperation) {
  harness::Harness h;
  platform::Machine& m = h.machine();
  for (int r = 1; r <= 25; ++r) PutText(m, r, 1, "row" + std::to_string(r));
  // Row 25, column 8 counted from 1. The console reports row 24 at once, the row the next glyph
  // will go to, though nothing has moved yet.
  m.bios().set_cursor(0, 24, 7);
  RunOn(h, [&](Console& c) {
    EXPECT_EQ(c.CursorRow(), 24);
    EXPECT_EQ(h.row(1).substr(0, 4), "row1");
    // Scrolls the text area once and then draws in the column where the cursor stood, so the q is
    // in column 8 of the new row 24.
    c.Print("q");
    EXPECT_EQ(h.row(1).substr(0, 4), "row2");
    EXPECT_EQ(h.row(24).substr(0, 10), "       q  ");
    EXPECT_EQ(h.row(25).substr(0, 5), "row25");
  });
}

TEST(EndTest, RestoresTheStartingModeWhenTheModeOrWidthChanged) {
  // The three changes lead to BIOS modes 1, 6 and 2. The last keeps 80 columns of text, so a
  // restore that compared only the width would miss it.
  for (int change : {0, 1, 2}) {
    SCOPED_TRACE(change);
    harness::Harness h;
    platform::Machine& m = h.machine();
    FillScreen(m, '*', 0x07);
    RunOn(h, [&](Console& c) {
      if (change == 0) c.SetWidth(40);
      if (change == 1) c.SetScreenMode(2, 0);
      if (change == 2) c.SetScreenMode(0, 0);
      c.Print("x");
    });
    EXPECT_EQ(m.video_mode(), 3);
    EXPECT_EQ(m.columns(), 80);
    // Setting the starting mode again clears the screen; the stars would have stayed had the mode
    // not changed.
    EXPECT_EQ(h.ch(1, 1), ' ');
    EXPECT_TRUE(m.cursor_visible());
  }
}

TEST(EndTest, BreakCheckingIsOffWhileRunningAndRestoredAfter) {
  // Both starting settings are tried, because the end has to put back the one it found and not a
  // fixed value.
  for (bool at_start : {true, false}) {
    harness::Harness h;
    h.machine().dos().set_break(at_start);
    bool during = true;
    RunOn(h, [&](Console&) { during = h.machine().dos().get_break(); });
    EXPECT_FALSE(during);
    EXPECT_EQ(h.machine().dos().get_break(), at_start);
  }
}

}  // namespace
}  // namespace console_test
