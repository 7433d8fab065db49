// The terminal renderer on small screens: the bytes of a whole repaint and of
// a diff, the colours in each depth, glyphs, double width, blink, ice, the
// monochrome shades, the CGA graphics modes, and the text left on exit.
#include "host/terminal_render.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using host::TermCell;
using host::TermColors;
using host::TermFrame;
using host::TermState;

// Escape bytes shown as \e so that expected strings read as sequences.
std::string Show(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\x1b')
      out += "\\e";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

// A frame from ASCII rows, every cell in one colour pair.
TermFrame Frame(const std::vector<std::string>& rows, uint8_t fg = 7, uint8_t bg = 0) {
  TermFrame f(int(rows[0].size()), int(rows.size()));
  for (int r = 0; r < f.rows; ++r) {
    for (int c = 0; c < f.cols; ++c) {
      TermCell& cell = f.at(r, c);
      cell.glyph = char32_t(rows[size_t(r)][size_t(c)]);
      cell.fg = fg;
      cell.bg = bg;
    }
  }
  return f;
}

std::string Render(const TermFrame* prev, const TermFrame& next, TermColors colors, TermState& st) {
  return Show(host::RenderFrame(prev, next, colors, st));
}

TEST(TerminalRender, WholeRepaintThenOnlyTheChangedCells) {
  TermFrame a = Frame({"ab", "cd"});
  TermState st;
  EXPECT_EQ(Render(nullptr, a, TermColors::ansi16, st),
            "\\e[?7l\\e[0;37;40m\\e[2J"  // autowrap off, clear in grey on black
            "\\e[Hab"                        // top-left
            "\\n\\rcd"                       // next row: LF and CR beat a CUP
            "\\e[?25l");           // the PC cursor is hidden

  TermFrame b = a;
  b.at(1, 1).glyph = U'x';
  // Writing the last column left the cursor's column unknown, its row known:
  // CR and one step right is shorter than a CUP.
  EXPECT_EQ(Render(&a, b, TermColors::ansi16, st), "\\r\\e[Cx");

  // The same picture again sends nothing at all, not even an empty update.
  EXPECT_EQ(Render(&b, b, TermColors::ansi16, st), "");

  // A new size is a whole repaint.
  TermFrame c = Frame({"abc"});
  std::string full = Render(&b, c, TermColors::ansi16, st);
  EXPECT_NE(full.find("\\e[2J"), std::string::npos) << full;
}

TEST(TerminalRender, ColoursInEachDepth) {
  struct Case {
    uint8_t fg, bg;
    TermColors colors;
    const char* sgr;
  } cases[] = {
      // Brown stays brown in true colour and 256 colours.
      {6, 1, TermColors::truecolor, "\\e[0;38;2;170;85;0;48;2;0;0;170m"},
      {6, 1, TermColors::ansi256, "\\e[0;38;5;130;48;5;19m"},
      {6, 1, TermColors::ansi16, "\\e[0;33;44m"},
      // PC blue 1 / red 4 swap places in ANSI's order; bright ones are 90-97, 100-107.
      {4, 1, TermColors::ansi16, "\\e[0;31;44m"},
      {14, 9, TermColors::ansi16, "\\e[0;93;104m"},
      {15, 8, TermColors::ansi256, "\\e[0;38;5;231;48;5;240m"},
      {7, 0, TermColors::truecolor, "\\e[0;38;2;170;170;170;48;2;0;0;0m"},
  };
  for (const auto& c : cases) {
    TermFrame blank = Frame({" "}), f = Frame({"x"}, c.fg, c.bg);
    TermState st;
    host::RenderFrame(nullptr, blank, c.colors, st);
    st.style_known = false;  // the whole style sent
    std::string out = Render(&blank, f, c.colors, st);
    EXPECT_EQ(out, std::string("\\e[H") + c.sgr + "x")
        << int(c.fg) << "/" << int(c.bg) << ": " << out;
  }
}

TEST(TerminalRender, OnlyTheChangedPartOfTheStyleIsSent) {
  TermFrame a = Frame({"abcd"});
  TermState st;
  host::RenderFrame(nullptr, a, TermColors::ansi16, st);
  TermFrame b = a;
  b.at(0, 0).fg = 12;  // a new foreground
  b.at(0, 1).fg = 12;
  b.at(0, 1).bg = 1;  // and a new background
  b.at(0, 2).fg = 12;
  b.at(0, 2).bg = 1;
  b.at(0, 2).underline = true;  // and underline
  b.at(0, 3).glyph = U'z';      // back to the old style
  EXPECT_EQ(Render(&a, b, TermColors::ansi16, st),
            "\\r\\e[91ma\\e[44mb\\e[4mc\\e[37;40;24mz");
}

// A blank shows no foreground and a full block no background: neither is
// sent for them, and a change of it alone sends nothing.
TEST(TerminalRender, ColoursACellDoesNotShowAreNotSent) {
  TermFrame a = Frame({"  x#"});
  a.at(0, 3).glyph = U'\u2588';
  a.at(0, 0).fg = 1;
  a.at(0, 1).fg = 2;
  a.at(0, 2).fg = 2;
  a.at(0, 3).fg = 2;  // the block on another background
  a.at(0, 3).bg = 5;
  TermState st;
  std::string out = Render(nullptr, a, TermColors::ansi16, st);
  // The blanks are the cleared screen's; the block keeps the style of the x.
  EXPECT_EQ(out, "\\e[?7l\\e[0;37;40m\\e[2J\\e[;3H\\e[32mx\u2588\\e[?25l");
  TermFrame b = a;
  b.at(0, 0).fg = 9;
  b.at(0, 3).bg = 3;
  EXPECT_EQ(Render(&a, b, TermColors::ansi16, st), "");
  // An underlined blank shows its foreground.
  b.at(0, 1).underline = true;
  b.at(0, 1).fg = 12;
  EXPECT_EQ(Render(&a, b, TermColors::ansi16, st), "\\r\\e[C\\e[91;4m ");
}

TEST(TerminalRender, FewestCursorMoves) {
  TermFrame a = Frame({"..........", "..........", ".........."});
  struct Case {
    std::vector<std::pair<int, int>> cells;  // changed (row, col)
    const char* out;
  } cases[] = {
      // A one-cell gap in the same style is cheaper to write again than to skip.
      {{{0, 0}, {0, 2}}, "\\e[Hx.x"},
      // A long gap: cursor forward.
      {{{0, 0}, {0, 8}}, "\\e[Hx\\e[7Cx"},
      // Straight down a column: LF and a step back is not cheaper than CUP here;
      // the next row's first column is LF CR.
      {{{0, 9}, {1, 0}}, "\\e[;10Hx\\n\\rx"},
      {{{1, 3}, {2, 4}}, "\\e[2;4Hx\\nx"},
      // Up and back is longer than a CUP; cells go in row order.
      {{{2, 5}, {0, 1}}, "\\e[;2Hx\\e[3;6Hx"},
  };
  for (const auto& c : cases) {
    TermState st;
    host::RenderFrame(nullptr, a, TermColors::ansi16, st);
    TermFrame b = a;
    for (auto [r, col] : c.cells) b.at(r, col).glyph = U'x';
    std::string out = Render(&a, b, TermColors::ansi16, st);
    EXPECT_EQ(out, c.out);
  }
}

// The PC scrolled its text area: the terminal scrolls the same rows, and only
// the new row is drawn; the row below the text area stays as it is.
TEST(TerminalRender, ScrollsInsteadOfRedrawing) {
  std::vector<std::string> rows;
  for (int r = 0; r < 8; ++r) rows.push_back("row" + std::to_string(r) + "....");
  rows.push_back("status..");
  TermFrame a = Frame(rows);
  TermState st;
  host::RenderFrame(nullptr, a, TermColors::ansi16, st);
  std::vector<std::string> scrolled(rows.begin() + 1, rows.begin() + 8);
  scrolled.push_back("new.....");
  scrolled.push_back("status..");
  TermFrame b = Frame(scrolled);
  EXPECT_EQ(Render(&a, b, TermColors::ansi16, st),
            "\\e[1;8r\\e[S\\e[r"  // rows 1-8 up by one, the new row in the colours in force
            "\\e[8Hnew.....");     // the new row's text

  // The new rows come in the background most of them show, which is then set
  // first; what they show in it is not sent.
  TermFrame blue = b;
  for (int c = 0; c < blue.cols; ++c) blue.at(7, c) = TermCell{U' ', 7, 1};
  blue.at(7, 0).glyph = U'n';
  TermState st3;
  host::RenderFrame(nullptr, a, TermColors::ansi16, st3);
  EXPECT_EQ(Render(&a, blue, TermColors::ansi16, st3), "\\e[44m\\e[1;8r\\e[S\\e[r\\e[8Hn");

  // Two rows at once; and a change that is no scroll is drawn as it is.
  std::vector<std::string> two(rows.begin() + 2, rows.begin() + 8);
  two.push_back("new1....");
  two.push_back("new2....");
  two.push_back("status..");
  TermState st2;
  host::RenderFrame(nullptr, a, TermColors::ansi16, st2);
  std::string out = Render(&a, Frame(two), TermColors::ansi16, st2);
  EXPECT_EQ(out.rfind("\\e[1;8r\\e[2S\\e[r", 0), 0u) << out;
  TermFrame c = a;
  c.at(3, 0).glyph = U'X';
  EXPECT_EQ(Render(&a, c, TermColors::ansi16, st2).find("\\e[r"), std::string::npos);
}

TEST(TerminalRender, AScreenMostlyClearedIsClearedAtOnce) {
  // A picture gone but for one cell: one erase in its background, then that
  // cell; a few cells blanked are blanked as they are.
  std::vector<std::string> full(10, std::string(20, '#'));
  TermFrame a = Frame(full, 7, 0);
  TermState st;
  host::RenderFrame(nullptr, a, TermColors::ansi16, st);
  TermFrame b = Frame(std::vector<std::string>(10, std::string(20, ' ')), 7, 1);
  b.at(2, 3).glyph = U'x';
  EXPECT_EQ(Render(&a, b, TermColors::ansi16, st), "\\e[44m\\e[2J\\e[3;4Hx");
  TermFrame c = b;
  for (int col = 0; col < 5; ++col) c.at(0, col).glyph = U'#';
  TermState st2;
  host::RenderFrame(nullptr, c, TermColors::ansi16, st2);
  EXPECT_EQ(Render(&c, b, TermColors::ansi16, st2).find("2J"), std::string::npos);
}

TEST(TerminalRender, PcCursorShownWhereItIs) {
  TermFrame a = Frame({"abc", "def"});
  a.cursor_visible = true;
  a.cursor_row = 1;
  a.cursor_col = 2;
  TermState st;
  std::string out = Render(nullptr, a, TermColors::ansi16, st);
  EXPECT_TRUE(out.ends_with("\\r\\e[2C\\e[?25h")) << out;

  // Moving it sends a move only; hiding it sends ?25l once.
  TermFrame b = a;
  b.cursor_col = 0;
  EXPECT_EQ(Render(&a, b, TermColors::ansi16, st), "\\r");
  TermFrame c = b;
  c.cursor_visible = false;
  EXPECT_EQ(Render(&b, c, TermColors::ansi16, st), "\\e[?25l");
  EXPECT_EQ(Render(&c, c, TermColors::ansi16, st), "");
}

// A text page: `text` from the top-left, in `attr`, the rest blank in 07h.
std::vector<uint8_t> Page(int cols, const std::vector<std::pair<uint8_t, uint8_t>>& cells) {
  std::vector<uint8_t> v(size_t(cols) * 25 * 2);
  for (size_t i = 0; i < v.size(); i += 2) {
    v[i] = 0x20;
    v[i + 1] = 0x07;
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    v[2 * i] = cells[i].first;
    v[2 * i + 1] = cells[i].second;
  }
  return v;
}

host::PcScreen View(const std::vector<uint8_t>& page, uint8_t mode, int cols) {
  host::PcScreen v;
  std::copy(page.begin(), page.end(), v.cells.begin());
  v.mode = mode;
  v.columns = cols;
  v.cursor_visible = false;
  return v;
}

TEST(TerminalRender, GlyphsOfControlBytesAndBlocks) {
  auto page = Page(80, {{0x01, 7}, {0x1B, 7}, {0x00, 7}, {0xB0, 7}, {0x9B, 7}, {0xFF, 7}});
  TermFrame f = host::ComposeFrame(View(page, 3, 80), false);
  EXPECT_EQ(f.cols, 80);
  EXPECT_EQ(f.rows, 25);
  std::u32string row;
  for (int c = 0; c < 6; ++c) row += f.at(0, c).glyph;
  EXPECT_EQ(row, U"\u263A\u2190 \u2591\u00A2\u00A0");
  // Sent as UTF-8: no byte of the page itself, so no ESC and no C1 control.
  TermState st;
  std::string out = host::RenderFrame(nullptr, f, TermColors::ansi16, st);
  EXPECT_NE(out.find("\xE2\x98\xBA\xE2\x86\x90 \xE2\x96\x91\xC2\xA2\xC2\xA0"), std::string::npos);
}

TEST(TerminalRender, FortyColumnModesAreDoubleWidth) {
  auto page = Page(40, {{'A', 0x1E}, {0xC4, 7}, {0xDD, 7}, {0xDE, 7}, {0xC9, 7}, {0xBB, 7}});
  host::PcScreen v = View(page, 1, 40);
  v.cursor_visible = true;
  v.cursor_row = 2;
  v.cursor_col = 39;
  TermFrame f = host::ComposeFrame(v, false);
  ASSERT_EQ(f.cols, 80);
  std::u32string row;
  for (int c = 0; c < 12; ++c) row += f.at(0, c).glyph;
  EXPECT_EQ(row, U"A \u2500\u2500\u2588  \u2588\u2554\u2550\u2557 ");
  EXPECT_EQ(f.at(0, 1).fg, 14);  // both halves in the cell's colours
  EXPECT_EQ(f.at(0, 1).bg, 1);
  EXPECT_EQ(f.cursor_col, 78);
  EXPECT_TRUE(f.cursor_visible);
}

TEST(TerminalRender, BlinkPhasesAndIce) {
  auto page = Page(80, {{'B', 0x8E}, {'n', 0x1E}});
  TermFrame on = host::ComposeFrame(View(page, 3, 80), false);
  EXPECT_TRUE(on.has_blink);
  TermFrame off = host::BlinkPhase(on, false);
  EXPECT_EQ(on.at(0, 0).glyph, U'B');
  EXPECT_EQ(off.at(0, 0).glyph, U' ');
  EXPECT_EQ(off.at(0, 1).glyph, U'n');  // not blinking: shown in both phases
  EXPECT_EQ(host::BlinkPhase(on, true), on);

  // The phase change sends the blinking cell only.
  TermState st;
  host::RenderFrame(nullptr, on, TermColors::ansi16, st);
  EXPECT_EQ(Show(host::RenderFrame(&on, off, TermColors::ansi16, st)),
            "\\r\\e[40m ");  // a blank needs no foreground, only its background

  // Ice: the blink bit is a bright background, nothing blinks.
  TermFrame ice = host::ComposeFrame(View(page, 3, 80), true);
  EXPECT_FALSE(ice.has_blink);
  EXPECT_EQ(ice.at(0, 0).bg, 8);
  EXPECT_EQ(ice.at(0, 0).fg, 14);
  EXPECT_EQ(host::BlinkPhase(ice, false), ice);
}

TEST(TerminalRender, MonochromeShades) {
  struct Case {
    uint8_t attr;
    uint8_t fg, bg;
    bool underline;
    bool blink;
  } cases[] = {
      {0x07, 7, 0, false, false}, {0x0F, 15, 0, false, false}, {0x70, 0, 7, false, false},
      {0x01, 7, 0, true, false},  {0x09, 15, 0, true, false},  {0x00, 0, 0, false, false},
      {0x08, 0, 0, false, false}, {0x80, 0, 0, false, true},   {0x88, 0, 0, false, true},
      {0x87, 7, 0, false, true},  {0x1F, 15, 0, false, false},
  };
  for (const auto& c : cases) {
    auto page = Page(80, {{'M', c.attr}});
    host::PcScreen v = View(page, 7, 80);
    v.adapter = platform::Adapter::mono;
    TermCell cell = host::ComposeFrame(v, false).at(0, 0);
    EXPECT_EQ(cell.fg, c.fg) << std::hex << int(c.attr);
    EXPECT_EQ(cell.bg, c.bg) << std::hex << int(c.attr);
    EXPECT_EQ(cell.underline, c.underline) << std::hex << int(c.attr);
    EXPECT_EQ(cell.blink, c.blink) << std::hex << int(c.attr);
  }
}

TEST(TerminalRender, CgaGraphicsAtCellLevel) {
  // Characters with their colour numbers 1, 2, 3 and 0.
  auto page = Page(40, {{'a', 1}, {'b', 2}, {'c', 3}, {'d', 0}});
  struct Case {
    uint8_t mode;
    uint8_t color_select;
    uint8_t bg, c1, c2, c3;
  } cases[] = {
      {4, 0x30, 0, 11, 13, 15},  // palette 1 bright: cyan, magenta, white on black
      {4, 0x01, 1, 2, 4, 6},     // palette 0: green, red, brown on blue
      {5, 0x00, 0, 3, 4, 7},     // mode 5: cyan, red, white
  };
  for (const auto& c : cases) {
    host::PcScreen v = View(page, c.mode, 40);
    v.color_select = c.color_select;
    v.cursor_visible = true;
    TermFrame f = host::ComposeFrame(v, false);
    EXPECT_EQ(f.at(0, 0).glyph, U'a');
    EXPECT_EQ(f.at(0, 1).glyph, U' ');  // 40 columns: double width
    EXPECT_EQ(f.at(0, 0).fg, c.c1) << int(c.mode) << "/" << int(c.color_select);
    EXPECT_EQ(f.at(0, 2).fg, c.c2);
    EXPECT_EQ(f.at(0, 4).fg, c.c3);
    EXPECT_EQ(f.at(0, 6).fg, c.bg);
    EXPECT_EQ(f.at(0, 6).bg, c.bg);
    EXPECT_EQ(f.at(0, 0).bg, c.bg);
    EXPECT_FALSE(f.cursor_visible);  // no cursor in graphics modes
  }
  // Mode 6: 80 columns, black and the colour select register's colour.
  auto hires = Page(80, {{'h', 1}, {'i', 0}});
  host::PcScreen h = View(hires, 6, 80);
  h.color_select = 0x0E;
  TermFrame f = host::ComposeFrame(h, false);
  EXPECT_EQ(f.at(0, 1).glyph, U'i');
  EXPECT_EQ(f.at(0, 0).fg, 14);
  EXPECT_EQ(f.at(0, 0).bg, 0);
  EXPECT_EQ(f.at(0, 1).fg, 0);
}

TEST(TerminalRender, SmallTerminalGetsWhatFitsAndANote) {
  TermFrame f = Frame({"abcdef", "ghijkl", "mnopqr"});
  f.cursor_visible = true;
  f.cursor_row = 2;
  f.cursor_col = 1;
  TermFrame clipped = host::ClipFrame(f, 4, 2);
  EXPECT_EQ(clipped.cols, 4);
  EXPECT_EQ(clipped.rows, 2);
  EXPECT_EQ(clipped.at(1, 3).glyph, U'j');
  EXPECT_FALSE(clipped.cursor_visible);  // below the visible rows
  host::OverlayNote(clipped, "Hi");
  EXPECT_EQ(clipped.at(0, 0).glyph, U'H');
  EXPECT_EQ(clipped.at(0, 2).glyph, U' ');
  EXPECT_EQ(clipped.at(0, 0).bg, 4);
  EXPECT_EQ(clipped.at(1, 0).glyph, U'g');
}

TEST(TerminalRender, RowTextForTheNormalScreen) {
  TermFrame f = Frame({"ok  ", "    "});
  f.at(0, 1).fg = 14;
  char buf[host::RowTextCapacity(4)];
  size_t n = host::FormatRowText(&f.at(0, 0), f.cols, TermColors::ansi16, buf);
  EXPECT_EQ(Show(std::string(buf, n)), "\\e[0;37;40mo\\e[93mk\\e[0m\\r\\n");
  n = host::FormatRowText(&f.at(1, 0), f.cols, TermColors::ansi16, buf);
  EXPECT_EQ(Show(std::string(buf, n)), "\\e[0m\\r\\n");
  // A coloured background is kept to the end of the row.
  TermFrame g = Frame({"a  "}, 7, 1);
  n = host::FormatRowText(&g.at(0, 0), g.cols, TermColors::ansi16, buf);
  EXPECT_EQ(Show(std::string(buf, n)), "\\e[0;37;44ma  \\e[0m\\r\\n");
}

TEST(TerminalRender, ColourDepthFromTheEnvironment) {
  EXPECT_EQ(host::DetectTermColors("truecolor", "xterm"), TermColors::truecolor);
  EXPECT_EQ(host::DetectTermColors("24bit", nullptr), TermColors::truecolor);
  EXPECT_EQ(host::DetectTermColors(nullptr, "screen-256color"), TermColors::ansi256);
  EXPECT_EQ(host::DetectTermColors(nullptr, "xterm-direct"), TermColors::truecolor);
  EXPECT_EQ(host::DetectTermColors("", "xterm"), TermColors::ansi16);
  EXPECT_EQ(host::DetectTermColors(nullptr, nullptr), TermColors::ansi16);
}

// A small terminal that understands what the renderer sends (cursor moves,
// SGR, erase, scroll region and scroll, text with autowrap off): applying the
// renderer's bytes to it must give the frame, whatever came before.
class ScreenModel {
 public:
  ScreenModel(int cols, int rows)
      : cols_(cols), rows_(rows), cells_(size_t(cols * rows)), bottom_(rows - 1) {}

  void feed(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
      auto b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI is sent";
        size_t k = i + 2;
        std::string params;
        while (k < bytes.size() && (isdigit(bytes[k]) || bytes[k] == ';' || bytes[k] == '?'))
          params += bytes[k++];
        ASSERT_LT(k, bytes.size());
        csi(params, bytes[k]);
        i = k + 1;
      } else if (b == '\r') {
        col_ = 0;
        ++i;
      } else if (b == '\n') {
        ASSERT_LT(row_, bottom_) << "a line feed that would scroll";
        ++row_;
        ++i;
      } else {
        ASSERT_GE(b, 0x20) << "a control byte";
        char32_t cp = b;
        size_t len = 1;
        if (b >= 0xF0)
          cp = b & 7, len = 4;
        else if (b >= 0xE0)
          cp = b & 15, len = 3;
        else if (b >= 0xC0)
          cp = b & 31, len = 2;
        for (size_t n = 1; n < len; ++n) cp = (cp << 6) | (bytes[i + n] & 0x3F);
        ASSERT_FALSE(cp >= 0x80 && cp < 0xA0) << "a C1 control";
        Cell& c = at(row_, col_);
        c = pen_;
        c.glyph = cp;
        if (col_ + 1 < cols_) ++col_;  // autowrap off: the last column stays
        i += len;
      }
    }
  }

  // Compares what shows: glyph, underline, and the colours the cell shows.
  void expect_shows(const TermFrame& f) {
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < cols_; ++c) {
        const Cell& got = at(r, c);
        const TermCell& want = f.at(r, c);
        bool blank = (want.glyph == U' ' || want.glyph == U'\u00A0') && !want.underline;
        ASSERT_EQ(uint32_t(got.glyph), uint32_t(want.glyph)) << r << "," << c;
        ASSERT_EQ(got.underline, want.underline) << r << "," << c;
        if (!blank) {
          ASSERT_EQ(got.fg, want.fg) << r << "," << c;
        }
        if (want.glyph != U'\u2588') {
          ASSERT_EQ(got.bg, want.bg) << r << "," << c;
        }
      }
    }
    if (f.cursor_visible) {
      EXPECT_EQ(row_, f.cursor_row);
      EXPECT_EQ(col_, f.cursor_col);
    }
    EXPECT_EQ(cursor_shown_, f.cursor_visible);
  }

 private:
  struct Cell {
    char32_t glyph = U'?';
    int fg = -1;  // -1: the terminal's default
    int bg = -1;
    bool underline = false;
  };
  Cell& at(int r, int c) { return cells_[size_t(r * cols_ + c)]; }

  static std::vector<int> Numbers(const std::string& p) {
    std::vector<int> v;
    std::string cur;
    for (char ch : p + ";") {
      if (ch == ';') {
        v.push_back(cur.empty() ? -1 : std::stoi(cur));
        cur.clear();
      } else {
        cur += ch;
      }
    }
    return v;
  }
  // The PC colour of an SGR colour, in any depth.
  static int FromAnsi(int base16) {
    return ((base16 & 1) << 2) | (base16 & 2) | ((base16 & 4) >> 2);
  }
  static int FromRgb(int r, int g, int b) {
    static const uint32_t pc[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                    0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                    0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    for (int i = 0; i < 16; ++i)
      if (pc[i] == uint32_t((r << 16) | (g << 8) | b)) return i;
    return -2;
  }
  static int From256(int n) {
    static const int map[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                240, 63, 83, 87, 203, 207, 227, 231};
    for (int i = 0; i < 16; ++i)
      if (map[i] == n) return i;
    return -2;
  }

  void sgr(const std::vector<int>& v) {
    for (size_t i = 0; i < v.size(); ++i) {
      int n = v[i] < 0 ? 0 : v[i];
      if (n == 0)
        pen_ = Cell{};
      else if (n == 4)
        pen_.underline = true;
      else if (n == 24)
        pen_.underline = false;
      else if (n >= 30 && n <= 37)
        pen_.fg = FromAnsi(n - 30);
      else if (n >= 90 && n <= 97)
        pen_.fg = 8 + FromAnsi(n - 90);
      else if (n >= 40 && n <= 47)
        pen_.bg = FromAnsi(n - 40);
      else if (n >= 100 && n <= 107)
        pen_.bg = 8 + FromAnsi(n - 100);
      else if ((n == 38 || n == 48) && i + 1 < v.size()) {
        int& slot = n == 38 ? pen_.fg : pen_.bg;
        if (v[i + 1] == 5) {
          slot = From256(v[i + 2]);
          i += 2;
        } else {
          slot = FromRgb(v[i + 2], v[i + 3], v[i + 4]);
          i += 4;
        }
      } else {
        ADD_FAILURE() << "SGR " << n;
      }
    }
  }

  void csi(const std::string& params, char final) {
    if (!params.empty() && params[0] == '?') {
      if (params == "?25") cursor_shown_ = final == 'h';
      return;  // 2026 synchronized update, 7 autowrap
    }
    std::vector<int> v = Numbers(params);
    auto arg = [&](size_t i, int def) { return i < v.size() && v[i] > 0 ? v[i] : def; };
    switch (final) {
      case 'H':
        row_ = arg(0, 1) - 1;
        col_ = arg(1, 1) - 1;
        break;
      case 'A':
        row_ -= arg(0, 1);
        break;
      case 'B':
        row_ += arg(0, 1);
        break;
      case 'C':
        col_ += arg(0, 1);
        break;
      case 'D':
        col_ -= arg(0, 1);
        break;
      case 'm':
        sgr(v);
        break;
      case 'J': {
        Cell blank{U' ', pen_.fg, pen_.bg, false};
        for (Cell& c : cells_) c = blank;
        break;
      }
      case 'r':
        top_ = arg(0, 1) - 1;
        bottom_ = arg(1, rows_) - 1;
        row_ = col_ = 0;
        break;
      case 'S':
        for (int n = 0; n < arg(0, 1); ++n) {
          for (int r = top_; r < bottom_; ++r)
            for (int c = 0; c < cols_; ++c) at(r, c) = at(r + 1, c);
          for (int c = 0; c < cols_; ++c) at(bottom_, c) = Cell{U' ', pen_.fg, pen_.bg, false};
        }
        break;
      default:
        ADD_FAILURE() << "CSI final " << final;
    }
    ASSERT_TRUE(row_ >= 0 && row_ < rows_ && col_ >= 0 && col_ < cols_) << params << final;
  }

  int cols_, rows_;
  std::vector<Cell> cells_;
  Cell pen_;
  int row_ = 0, col_ = 0;
  int top_ = 0;
  int bottom_;
  bool cursor_shown_ = true;
};

TEST(TerminalRender, EveryFrameShowsExactlyOnAScreenModel) {
  const char32_t glyphs[] = {U' ',      U'a',      U'Z',      U'\u2588',
                             U'\u2591', U'\u00A0', U'\u2500', U'\u263A'};
  for (TermColors colors : {TermColors::ansi16, TermColors::ansi256, TermColors::truecolor}) {
    std::mt19937 rng(1234);
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    auto random_cell = [&] {
      TermCell c;
      c.glyph = glyphs[pick(8)];
      c.fg = uint8_t(pick(3) == 0 ? pick(16) : 7);
      c.bg = uint8_t(pick(3) == 0 ? pick(8) : 0);
      c.underline = pick(10) == 0;
      return c;
    };
    const int cols = 12, rows = 9;
    TermFrame prev(cols, rows);
    for (TermCell& c : prev.cells) c = random_cell();
    ScreenModel screen(cols, rows);
    TermState st;
    screen.feed(host::RenderFrame(nullptr, prev, colors, st));
    screen.expect_shows(prev);
    for (int step = 0; step < 400; ++step) {
      TermFrame next = prev;
      switch (pick(4)) {
        case 0: {  // the text area scrolls by a few rows
          int bottom = rows - 1 - pick(2);
          int k = 1 + pick(3);
          for (int r = 0; r <= bottom; ++r)
            for (int c = 0; c < cols; ++c)
              next.at(r, c) = r + k <= bottom ? prev.at(r + k, c) : random_cell();
          break;
        }
        case 1:  // a few cells
          for (int n = pick(6); n >= 0; --n) next.at(pick(rows), pick(cols)) = random_cell();
          break;
        case 2:  // colours only
          for (int n = pick(6); n >= 0; --n) next.at(pick(rows), pick(cols)).fg = uint8_t(pick(16));
          break;
        default:
          break;
      }
      next.cursor_visible = pick(3) != 0;
      next.cursor_row = pick(rows);
      next.cursor_col = pick(cols);
      screen.feed(host::RenderFrame(&prev, next, colors, st));
      SCOPED_TRACE("step " + std::to_string(step));
      screen.expect_shows(next);
      if (HasFatalFailure()) return;
      prev = next;
    }
  }
}

}  // namespace
