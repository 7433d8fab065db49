// The interpreter against the screen: byte strings fed through AnsiOut with the
// player's colours (11 on 0) on a fresh machine, then the text rows, attribute
// rows, cursor and colour state they leave.
#include "ansi/ansi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "tests/support/harness.h"
#include "toolkit/toolkit.h"

namespace platform {
// The adapter of a parameterised case, by name in the test output.
void PrintTo(Adapter a, std::ostream* os) {
  *os << (a == Adapter::mono ? "mono" : "colour");
}
}  // namespace platform

namespace {

// A std::string rather than a bare literal, so that E + "[..." concatenates. It also keeps the
// escape apart from the text after it: in one literal, a hex digit behind \x1b would be read as
// part of the escape.
const std::string E = "\x1b";  // ESC
// Handed to AnsiOut with each byte that play() feeds. They show in the expected results where
// reverse video takes the caller's colours: 11 keeps its low three bits, 3, as the background,
// which gives the attribute 30.
constexpr int kFg = 11;        // the player's colours
constexpr int kBg = 0;

// `text` starting at 1-based column `col` of an otherwise blank row.
std::string At(int col, const std::string& text) {
  // col must be at least 1; 0 would turn into a huge count in the cast. At(79, "AB") is 78 blanks
  // and two letters, exactly one 80-column row.
  return std::string(size_t(col - 1), ' ') + text;
}

// An attribute row as Harness::attr_row gives it: the leading cells, then `fill`.
std::string AttrRow(const std::string& lead, const std::string& fill = "07", int width = 80) {
  std::string s = lead;
  // n cells in hex with a blank between them take 3n - 1 characters, so adding 1 and dividing by 3
  // gives n back: "02 02 02 02" has 11 characters and counts as 4 cells.
  int cells = lead.empty() ? 0 : int((lead.size() + 1) / 3);
  for (int c = cells; c < width; ++c) s += (s.empty() ? "" : " ") + fill;
  return s;
}

// What one run left behind, taken before the program end restores the screen.
struct Outcome {
  // Row r stands at index r - 1, here and in attrs.
  std::vector<std::string> text;   // rows 1..25
  std::vector<std::string> attrs;  // rows 1..25
  int row = 0, col = 0;            // the screen services' cursor
  int fg = 0, bg = 0, flags = 0;
  int saved_row = 0;
  // Holds the bytes of a sequence still being collected, its ESC included; empty when none is
  // open.
  std::string escape;
  uint8_t mode = 0;
  int columns = 0;
  // Empty unless the interpreter threw a RuntimeError. Tests check it before they read the number,
  // since an empty optional must not be dereferenced.
  std::optional<console::ErrorNumber> error;
  std::string error_module;
};

// One simulated machine and the means to play bytes on it. play() starts the console, builds the
// interpreter, feeds it and copies the screen and the colour state into an Outcome, so that tests
// compare plain values after the run is over. The machine lives as long as the object, which lets
// a test ask harness() for what the Outcome leaves out, such as the tones.
class AnsiRun {
 public:
  AnsiRun() = default;
  explicit AnsiRun(platform::Adapter adapter) : h_(Options(adapter)) {}

  using After = std::function<void(ansi::Ansi&, toolkit::Toolkit&)>;
  // Feeds `bytes` one at a time; `setup` runs first, on the started console,
  // and `after` once the bytes are in.
  Outcome play(const std::string& bytes, const std::function<void(console::Console&)>& setup = {},
               const After& after = {}) {
    Outcome out;
    // The snapshot has to be taken inside this callback, because the console, the toolkit and the
    // interpreter exist only while it runs.
    console::Run(h_.machine(), [&](console::Console& con) {
      toolkit::Toolkit kit(h_.machine());
      ansi::Ansi a(con, kit);
      if (setup) setup(con);
      // Catching here, not outside the run, lets the snapshot below still be taken after an error.
      // The byte that throws ends the feeding: the bytes after it are not played and `after` is
      // not called.
      try {
        for (char b : bytes) a.AnsiOut(uint8_t(b), kFg, kBg);
        if (after) after(a, kit);
      } catch (const console::RuntimeError& e) {
        out.error = e.number;
        out.error_module = e.module;
      }
      // Row 25 is read too, although the stream's text area ends at row 24, so that a test can
      // show that the row was left alone.
      for (int r = 1; r <= 25; ++r) {
        out.text.push_back(h_.row(r));
        out.attrs.push_back(h_.attr_row(r));
      }
      out.row = con.CursorRow();
      out.col = con.CursorColumn();
      out.fg = a.Foreground();
      out.bg = a.Background();
      out.flags = a.Flags();
      out.saved_row = a.SavedRow();
      out.escape = a.EscapeBuffer();
      out.mode = h_.machine().video_mode();
      out.columns = h_.machine().columns();
    });
    return out;
  }
  harness::Harness& harness() { return h_; }

 private:
  // Static because it is called in the constructor's initialiser list, before h_ exists.
  static harness::Options Options(platform::Adapter adapter) {
    harness::Options o;
    o.config.adapter = adapter;
    return o;
  }
  harness::Harness h_;
};

// ---------------------------------------------------------------------------
// Screen cases: text rows, attribute rows and the cursor.

struct ScreenCase {
  // Also becomes part of the test's name, so it must be unique in the table and made of letters,
  // digits and underscores, as GoogleTest demands.
  const char* name;
  std::string input;
  // Both count from 1. After a glyph in column 80 the expected position is column 1 of the next
  // row.
  int row, col;                                    // cursor afterwards
  // Rows that are not listed are not checked, so a case names the row that should change and,
  // where it matters, a neighbour that should not.
  std::vector<std::pair<int, std::string>> text;   // row: its text, blank-filled
  // A full row in the form AttrRow builds, not just the leading cells.
  std::vector<std::pair<int, std::string>> attrs;  // row: its attribute row
  // Runs before the first byte, for content that the stream itself cannot place, such as text in
  // row 25. The empty default lets the other cases leave it out.
  std::function<void(console::Console&)> setup = {};
};
// GoogleTest finds this overload through the parameter's namespace and prints the name in place of
// the raw bytes of the struct.
void PrintTo(const ScreenCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Repeat(char c, int n) {
  return std::string(size_t(n), c);
}

// The table is built on the first call and then kept. It is made from E, which is defined earlier
// in this file and is therefore initialised before it.
const std::vector<ScreenCase>& ScreenCases() {
  // Each entry gives name, input, final row, final column, text rows, attribute rows and, if
  // needed, a setup. In the first one the cursor goes to column 79, A and B fill columns 79 and
  // 80, the cursor wraps to row 2 and C lands in column 1, which leaves it at row 2, column 2. The
  // same input on row 24 scrolls instead: AB moves up to row 23 and C stands on row 24. The end of
  // a full row matters as well: after 80 glyphs on row 3, CR LF puts Y on row 4, LF alone on row
  // 5.
  static const std::vector<ScreenCase> cases = {
      // The stream and its control characters.
      {"AB_at_column_79", E + "[1;79HABC", 2, 2, {{1, At(79, "AB")}, {2, "C"}}, {}},
      {"AB_at_column_79_of_row_24",
       E + "[2;1HTOP" + E + "[24;79HABC",
       24,
       2,
       {{1, "TOP"}, {2, ""}, {23, At(79, "AB")}, {24, "C"}},
       {}},
      {"question_mark_aborts", E + "[?7h", 1, 4, {{1, "?7h"}}, {}},
      {"x_aborts_in_previous_colour",
       E + "[32mA" + E + "[31xyz",
       1,
       5,
       {{1, "Axyz"}},
       {{1, AttrRow("02 02 02 02")}}},
      {"high_byte_aborts_and_is_printed",
       E + "[3\xdb"
           "X",
       1,
       3,
       {{1,
         "\xdb"
         "X"}},
       {}},
      {"high_bytes_print_while_idle", "\x80\xc4\xff", 1, 4, {{1, "\x80\xc4\xff"}}, {}},
      {"esc_restarts_the_sequence",
       E + "[31" + E + "[32mA",
       1,
       2,
       {{1, "A"}},
       {{1, AttrRow("02")}}},
      {"esc_then_letter_runs_it_without_parameters",
       E + "[3;5H" + E + "AX",
       2,
       6,
       {{2, At(5, "X")}},
       {}},
      {"byte_after_esc_is_not_examined", E + "[3;5H" + E + "5AX", 2, 6, {{2, At(5, "X")}}, {}},
      {"control_chars_act_inside_a_sequence",
       "abc" + E + "[1\x08;5H" + E + "[2\x01;3HX",
       2,
       4,
       {{1, "ab  \x01"}, {2, At(3, "X")}},
       {}},
      {"bs_at_top_left_blanks_and_stays", "X" + E + "[H\x08", 1, 1, {{1, ""}}, {}},
      {"bs_keeps_the_cell_attribute",
       E + "[44mAB" + E + "[0m\x08",
       1,
       2,
       {{1, "A"}},
       {{1, AttrRow("10 10")}}},
      {"bs_at_column_1_wraps_to_the_row_above",
       E + "[1;80HZ" + E + "[2;1HQ" + E + "[2;1H\x08",
       1,
       80,
       {{1, ""}, {2, "Q"}},
       {}},
      {"lf_on_row_24_scrolls_and_keeps_column",
       E + "[2;1HTOP" + E + "[24;5HA\nB",
       24,
       7,
       {{1, "TOP"}, {23, At(5, "A")}, {24, At(6, "B")}},
       {}},
      {"lf_keeps_the_column", "ab\nc", 2, 4, {{1, "ab"}, {2, At(3, "c")}}, {}},
      {"vt_on_row_1_stays",
       "AB\x0b"
       "C",
       1,
       4,
       {{1, "ABC"}},
       {}},
      {"vt_goes_up_one_row",
       E + "[3;5H\x0b"
           "X",
       2,
       6,
       {{2, At(5, "X")}},
       {}},
      {"ff_clears_the_text_area",
       "abc" + E +
           "[5;5Hd\x0c"
           "X",
       1,
       2,
       {{1, "X"}, {5, ""}},
       {}},
      {"cr_goes_to_column_1", "abc\rX", 1, 2, {{1, "Xbc"}}, {}},
      {"eighty_chars_cr_lf",
       E + "[3;1H" + Repeat('x', 80) + "\r\nY",
       4,
       2,
       {{3, Repeat('x', 80)}, {4, "Y"}, {5, ""}},
       {}},
      {"eighty_chars_lf_alone",
       E + "[3;1H" + Repeat('x', 80) + "\nY",
       5,
       2,
       {{3, Repeat('x', 80)}, {4, ""}, {5, "Y"}},
       {}},
      {"tab_at_76_starts_a_new_row",
       E + "[1;70Habcdefghijk" + E + "[1;76H\tZ",
       2,
       10,
       {{1, At(70, "abcdefghijk")}, {2, At(9, "Z")}},
       {}},
      {"tab_at_73_fills_to_the_edge",
       E + "[1;70Habcdefghijk" + E + "[1;73H\tZ",
       2,
       2,
       {{1, At(70, "abc")}, {2, "Z"}},
       {}},
      {"tab_is_always_eight_blanks", "ab\tZ", 1, 12, {{1, "ab" + Repeat(' ', 8) + "Z"}}, {}},
      {"del_blanks_under_the_cursor", "abc" + E + "[1;2H\x7f", 1, 2, {{1, "a c"}}, {}},
      {"del_at_column_80",
       E + "[1;75Habcdef" + E + "[2;1HQ" + E + "[1;80H\x7f",
       1,
       80,
       {{1, At(75, "abcde")}, {2, "Q"}},
       {}},
      {"del_at_row_24_column_80_uses_current_colour",
       E + "[23;1HUP" + E + "[24;79HYZ" + E + "[24;80H" + E + "[44m\x7f",
       24,
       80,
       {{23, "UP"}, {24, At(79, "Y")}},
       {{24, AttrRow("").substr(0, 78 * 3) + "07 10"}}},
      {"ignored_controls_28_to_31",
       "A\x1c\x1d\x1e\x1f"
       "B",
       1,
       3,
       {{1, "AB"}},
       {}},
      {"other_controls_are_drawn", "\x01\x06\x0e\x1a", 1, 5, {{1, "\x01\x06\x0e\x1a"}}, {}},
      {"eof_byte_is_drawn_too", "\x1a", 1, 2, {{1, "\x1a"}}, {}},
      // Cursor movement and positioning.
      {"H_alone_homes", E + "[5;5H" + E + "[HX", 1, 2, {{1, "X"}}, {}},
      {"H_empty_fields_home", E + "[5;5H" + E + "[;HX", 1, 2, {{1, "X"}}, {}},
      {"H_row_only_with_semicolon", E + "[5;HX", 5, 2, {{5, "X"}}, {}},
      // Numbers of more than five digits (leading zeros) read as their value.
      {"H_long_fields_with_leading_zeros", E + "[0000005;00000007HX", 5, 8, {{5, At(7, "X")}}, {}},
      {"C_long_count_with_leading_zeros",
       E + "[3;1H" + E + "[000000004CX",
       3,
       6,
       {{3, At(5, "X")}},
       {}},
      {"H_column_field_after_open_bracket", E + "[[4;6HX", 1, 7, {{1, At(6, "X")}}, {}},
      {"H_row_only", E + "[7HX", 7, 2, {{7, "X"}}, {}},
      {"H_clamps_to_24_80", E + "[99;99H", 24, 80, {}, {}},
      {"H_clamps_zero", E + "[5;5H" + E + "[0;0H", 1, 1, {}, {}},
      {"H_blank_aborts_the_sequence", E + "[1 2;3H", 1, 6, {{1, " 2;3H"}}, {}},
      {"H_minus_aborts_the_sequence", E + "[-3;5H", 1, 6, {{1, "-3;5H"}}, {}},
      {"f_is_H", E + "[3;7fX", 3, 8, {{3, At(7, "X")}}, {}},
      {"A_at_row_1_stays", E + "[1;5H" + E + "[A", 1, 5, {}, {}},
      {"A_counts", E + "[10;5H" + E + "[3A", 7, 5, {}, {}},
      {"A_zero_is_one", E + "[10;5H" + E + "[0A", 9, 5, {}, {}},
      {"B_stops_at_24", E + "[20;5H" + E + "[32767B", 24, 5, {}, {}},
      {"B_counts", E + "[20;5H" + E + "[2B", 22, 5, {}, {}},
      {"C_zero_moves_one", E + "[1;5H" + E + "[0C", 1, 6, {}, {}},
      {"C_stops_at_80", E + "[1;5H" + E + "[32767C", 1, 80, {}, {}},
      {"D_counts", E + "[1;5H" + E + "[2D", 1, 3, {}, {}},
      {"D_stops_at_1", E + "[1;5H" + E + "[9D", 1, 1, {}, {}},
      {"J_clears_text_area_only",
       "abc" + E + "[5;5H" + E + "[2J",
       1,
       1,
       {{1, ""}, {25, "R25"}},
       {},
       [](console::Console& con) {
         // Row 25 lies outside the area that J clears, so this text has to survive the command.
         con.Locate(25, 1);
         con.Print("R25");
         // Back to the top left, so that the input's "abc" is drawn in row 1, the row the clear is
         // then expected to blank.
         con.Locate(1, 1);
       }},
      {"J_whatever_the_parameter", "abc" + E + "[1J", 1, 1, {{1, ""}}, {}},
      {"K_at_column_1_uses_the_attribute_there",
       E + "[44mabcdef" + E + "[0m" + E + "[1;1H" + E + "[K",
       1,
       1,
       {{1, ""}},
       {{1, AttrRow("", "10")}}},
      {"K_from_the_middle", "abcdef" + E + "[1;3H" + E + "[K", 1, 3, {{1, "ab"}}, {}},
      {"K_one_past_the_edge_writes_nothing",
       E + "[2;1HXYZ" + E + "[1;75Habcdef" + E + "[K",
       2,
       1,
       {{1, At(75, "abcdef")}, {2, "XYZ"}},
       {}},
      {"u_before_s_does_nothing", E + "[5;5H" + E + "[u", 5, 5, {}, {}},
      {"s_then_u", E + "[7;9H" + E + "[s" + E + "[1;1H" + E + "[uX", 7, 10, {{7, At(9, "X")}}, {}},
      {"k_does_nothing", "ab" + E + "[5k", 1, 3, {{1, "ab"}}, {}},
  };
  return cases;
}

class ScreenTest : public ::testing::TestWithParam<ScreenCase> {};

// Every case gets a machine of its own, so no colour, saved position or open sequence passes from
// one to the next.
TEST_P(ScreenTest, LeavesScreenAndCursor) {
  const ScreenCase& c = GetParam();
  AnsiRun run;
  Outcome out = run.play(c.input, c.setup);
  // Stops the case here, since an error cuts the input short and the comparisons below would mean
  // little. The message is evaluated only on failure, when the optional does hold a number.
  ASSERT_FALSE(out.error) << console::ErrorMessage(*out.error);
  for (const auto& [r, text] : c.text) {
    // The expected text is filled with blanks to 80 columns, so stray glyphs to the right of it
    // fail the case too. A text longer than 80 would make the subtraction wrap.
    EXPECT_EQ(out.text[size_t(r - 1)], text + std::string(80 - text.size(), ' ')) << "row " << r;
  }
  for (const auto& [r, attrs] : c.attrs) {
    EXPECT_EQ(out.attrs[size_t(r - 1)], attrs) << "attributes of row " << r;
  }
  EXPECT_EQ(out.row, c.row);
  EXPECT_EQ(out.col, c.col);
  // Each input finishes or aborts its sequences, so nothing may be left in collection, whichever
  // way the sequence ended.
  EXPECT_EQ(out.escape, "");
}

// The last argument turns the case name into the test name, as in
// Ansi/ScreenTest.LeavesScreenAndCursor/AB_at_column_79, which can be used to run one case alone.
INSTANTIATE_TEST_SUITE_P(Ansi, ScreenTest, ::testing::ValuesIn(ScreenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Colour cases: the colour state and the attribute of an A drawn after them.

struct ColourCase {
  const char* name;
  std::string input;  // ends by drawing "A" in column `col` of row 1
  // Greater than 1 when the input draws other glyphs first, as in the cases that look at a colour
  // set before the last one.
  int col;
  // The stored state, not the cell. flags adds 8 for bright and 16 for blinking, and fg includes
  // them: blinking yellow is 6 + 8 + 16 = 30.
  int fg, bg, flags;
  // The byte in video memory: blinking in bit 7, the background in bits 4 to 6, the foreground
  // with its bright bit below. Blinking bright yellow on blue is 80h + 10h + 0Eh = 9Eh.
  uint8_t attr;
};
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<ColourCase>& ColourCases() {
  // State and drawing colour are checked apart because they can differ. After ESC[32m, the list
  // 2;31 contains an unknown value: the stored foreground becomes 4, yet A is still drawn in 02. A
  // later ESC[1m then works from the stored 4 and gives 4 + 8 = 12, attribute 0C. Bright as the
  // very first command works from a stored 0 in the same way and gives 8, dark grey, not bright
  // white.
  static const std::vector<ColourCase> cases = {
      {"first_bright_from_zero_state_is_8", E + "[1mA", 1, 8, 0, 8, 0x08},
      {"unknown_value_alone_sets_no_colour", E + "[38mA", 1, 0, 0, 0, 0x07},
      {"bright_red_keeps_background", E + "[0;44m" + E + "[1;31mA", 1, 12, 1, 8, 0x1C},
      {"blinking_yellow_on_blue_from_any_state", E + "[1;7;47m" + E + "[0;1;5;33;44mA", 1, 30, 1,
       24, 0x9E},
      {"reverse_is_black_on_cyan", E + "[0;7mA", 1, 0, 3, 0, 0x30},
      {"bright_reverse_is_dark_grey_on_cyan", E + "[1;7mA", 1, 8, 3, 8, 0x38},
      {"unrecognised_value_sets_nothing_but_state_changes", E + "[32mB" + E + "[2;31mA", 2, 4, 0, 0,
       0x02},
      {"later_bright_uses_the_stored_foreground", E + "[32mB" + E + "[2;31mC" + E + "[1mA", 3, 12,
       0, 8, 0x0C},
      {"empty_list_resets", E + "[1;44m" + E + "[mA", 1, 7, 0, 0, 0x07},
      {"empty_field_resets_there", E + "[44m" + E + "[1;;31mA", 1, 4, 0, 0, 0x04},
      {"flags_stay_until_reset", E + "[1m" + E + "[32mA", 1, 10, 0, 8, 0x0A},
      {"underline_is_blue_on_black", E + "[47;4mA", 1, 1, 0, 0, 0x01},
      {"concealed_is_black_on_black", E + "[47;8mA", 1, 0, 0, 0, 0x00},
      {"trailing_semicolon_resets", E + "[1;32;mA", 1, 7, 0, 0, 0x07},
      {"five_digit_fields_with_leading_zeros", E + "[00001;00032mA", 1, 10, 0, 8, 0x0A},
      {"longer_fields_with_leading_zeros", E + "[0000031;000000044mA", 1, 4, 1, 0, 0x14},
      {"largest_16_bit_value_is_unknown", E + "[44;32767mA", 1, 0, 1, 0, 0x07},
  };
  return cases;
}

class ColourTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourTest, SetsStateAndAttribute) {
  const ColourCase& c = GetParam();
  AnsiRun run;
  Outcome out = run.play(c.input);
  ASSERT_FALSE(out.error) << console::ErrorMessage(*out.error);
  EXPECT_EQ(out.fg, c.fg);
  EXPECT_EQ(out.bg, c.bg);
  EXPECT_EQ(out.flags, c.flags);
  // Makes sure the A is where the case says; otherwise the attribute check below would look at
  // some other cell.
  EXPECT_EQ(out.text[0][size_t(c.col - 1)], 'A');
  // Twelve characters of the attribute row are the first four cells, enough to show the neighbours
  // when this fails.
  EXPECT_EQ(run.harness().attr(1, c.col), c.attr) << out.attrs[0].substr(0, 12);
}

INSTANTIATE_TEST_SUITE_P(Ansi, ColourTest, ::testing::ValuesIn(ColourCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnsiColour, TableOfTheEightColours) {
  // ANSI counts red as 1 and blue as 4, the PC the other way round, so the table swaps the lowest
  // and the highest of the three bits: 1 becomes 4, 3 becomes 6, while 0, 2, 5 and 7 stay.
  const int pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < 8; ++i) {
    AnsiRun run;
    // Pairing colour i with 7 - i covers the eight foregrounds and the eight backgrounds in eight
    // runs, with two different colours in each. For i = 1 the input is ESC[31;46m: foreground 4,
    // background 3, attribute 34h.
    Outcome out = run.play(E + "[3" + std::to_string(i) + ";4" + std::to_string(7 - i) + "mA");
    EXPECT_EQ(out.fg, pc[i]) << "ANSI " << 30 + i;
    EXPECT_EQ(out.bg, pc[7 - i]) << "ANSI " << 47 - i;
    EXPECT_EQ(run.harness().attr(1, 1), pc[7 - i] * 16 + pc[i]) << "ANSI " << 30 + i;
  }
}

// ---------------------------------------------------------------------------
// Screen modes.

TEST(AnsiScreenMode, WhatLeavesTheColourScreenAlone) {
  // =7h is above the classic numbers; 7h is mode 7 too, not the 0 that dropping
  // its first character would give; 3h and =3h are the mode already in effect.
  for (const char* seq : {"[=7h", "[7h", "[3h", "[=3h", "[=3l", "[8l"}) {
    AnsiRun run;
    // The abc before the command shows whether the screen was cleared, the d after it whether the
    // cursor or the drawing colour changed.
    Outcome out = run.play(E + "[44mabc" + E + seq + "d");
    EXPECT_EQ(out.mode, 3) << seq;
    EXPECT_EQ(out.columns, 80) << seq;
    EXPECT_EQ(out.text[0].substr(0, 5), "abcd ") << seq;
    // Eleven characters are four cells, the fourth being the d. 10 is the background 1 set by
    // ESC[44m with the stored foreground 0.
    EXPECT_EQ(out.attrs[0].substr(0, 11), "10 10 10 10") << seq;
  }
}

TEST(AnsiScreenMode, Mode2ClearsAndDrawsIn07UntilTheNextColour) {
  AnsiRun run;
  // The X comes out in 07 although a blue background was set before the switch. The stored
  // background outlives the switch: the next colour command, which names only bright and red,
  // gives 1C, still with background 1.
  Outcome out = run.play(E + "[44mabc" + E + "[=2hX" + E + "[1;31mY");
  EXPECT_EQ(out.mode, 2);
  EXPECT_EQ(out.columns, 80);
  EXPECT_EQ(out.text[0].substr(0, 4), "XY  ");
  EXPECT_EQ(out.attrs[0].substr(0, 8), "07 1C 07");
  EXPECT_EQ(out.row, 1);
  EXPECT_EQ(out.col, 3);
}

TEST(AnsiScreenMode, FortyColumnsClampColumnsToTheWidth) {
  AnsiRun run;
  // Four clamps in one stream: column 60 becomes 40, so X is drawn there; 99 steps from column 30
  // stop at 40; the position saved there comes back after a trip to row 3; and DEL then works on
  // column 40. The Q in row 2 would be blanked if DEL reached past the edge.
  Outcome out = run.play(E + "[=1h" + E + "[2;1HQ" + E + "[1;60HX" + E + "[1;30H" + E + "[99C" + E +
                         "[s" + E + "[3;1H" + E + "[u" + "\x7f");
  ASSERT_FALSE(out.error) << console::ErrorMessage(*out.error);
  EXPECT_EQ(out.mode, 1);
  EXPECT_EQ(out.columns, 40);
  // X went to column 40, and DEL at column 40 blanked it without touching row 2.
  EXPECT_EQ(out.text[0], std::string(40, ' '));
  // Rows are 40 characters long in this mode, so the expected text is filled to 40, not 80.
  EXPECT_EQ(out.text[1], "Q" + std::string(39, ' '));
  EXPECT_EQ(out.row, 1);
  EXPECT_EQ(out.col, 40);
}

TEST(AnsiScreenMode, FortyColumnsBoundEveryPositioning) {
  struct {
    // The last case needs `before`: it saves column 70 while the screen is 80 wide, and the
    // restore after the switch has to bring it down to 40.
    std::string before, after;  // around the switch to 40 columns
    int row, col;
  } cases[] = {
      {"", E + "[1;60H", 1, 40},
      {"", E + "[5;99f", 5, 40},
      {"", E + "[2;30H" + E + "[99C", 2, 40},
      {"", E + "[2;30H" + E + "[32767C", 2, 40},
      {E + "[3;70H" + E + "[s", E + "[u", 3, 40},
  };
  for (const auto& c : cases) {
    AnsiRun run;
    Outcome out = run.play(c.before + E + "[=1h" + c.after);
    ASSERT_FALSE(out.error) << c.after << ": " << console::ErrorMessage(*out.error);
    EXPECT_EQ(out.row, c.row) << c.after;
    EXPECT_EQ(out.col, c.col) << c.after;
  }
}

TEST(AnsiScreenMode, FortyColumnsDrawUpToTheirEdge) {
  AnsiRun run;
  // The clamp puts X in column 40, the last one, and the wrap then takes Y to column 1 of row 2,
  // not to a column 41.
  Outcome out = run.play(E + "[=1h" + E + "[1;60HXY");
  ASSERT_FALSE(out.error) << console::ErrorMessage(*out.error);
  EXPECT_EQ(out.text[0], std::string(39, ' ') + "X");
  EXPECT_EQ(out.text[1], "Y" + std::string(39, ' '));
}

TEST(AnsiScreenMode, ClassicNumbersGiveTheirBiosModes) {
  // An empty number counts as 0, with or without the equals sign. Modes 3 and 7 are not in this
  // table because the test above expects them to change nothing on a colour screen.
  struct {
    const char* seq;
    uint8_t mode;
    int columns;
  } cases[] = {
      {"[=0h", 0, 40}, {"[=1h", 1, 40}, {"[=2h", 2, 80}, {"[=4h", 4, 40},
      {"[=5h", 5, 40}, {"[=6h", 6, 80}, {"[=h", 0, 40},  {"[h", 0, 40},
  };
  for (const auto& c : cases) {
    AnsiRun run;
    Outcome out = run.play(E + c.seq);
    ASSERT_FALSE(out.error) << c.seq << ": " << console::ErrorMessage(*out.error);
    EXPECT_EQ(out.mode, c.mode) << c.seq;
    EXPECT_EQ(out.columns, c.columns) << c.seq;
  }
}

TEST(AnsiScreenMode, NegativeNumberIsTheTextModeOfTheWidthInEffect) {
  // Not reachable through the stream (a minus aborts a sequence), but part of
  // the command's meaning for any caller.
  AnsiRun run;
  // Nothing is fed; the command is called directly from the `after` hook, so it still runs inside
  // the console run and before the snapshot.
  Outcome out = run.play(
      "", {}, [](ansi::Ansi& a, toolkit::Toolkit&) { a.RunCommand("=-1", 'h', kFg, kBg); });
  ASSERT_FALSE(out.error) << console::ErrorMessage(*out.error);
  EXPECT_EQ(out.mode, 2);
  EXPECT_EQ(out.columns, 80);
}

TEST(AnsiScreenMode, HighResolutionModeChangesColourStateWithoutSettingIt) {
  AnsiRun run;
  // The state is read after the last sequence: 0 resets to 7 on 0 without flags, then 44 sets
  // background 1. The bright red before it must therefore leave no trace, and none of this may
  // raise an error in the graphics mode.
  Outcome out = run.play(E + "[=6h" + E + "[1;31mA" + E + "[0;44m");
  ASSERT_FALSE(out.error) << console::ErrorMessage(*out.error);
  EXPECT_EQ(out.mode, 6);
  EXPECT_EQ(out.fg, 7);
  EXPECT_EQ(out.bg, 1);
  EXPECT_EQ(out.flags, 0);
}

// ---------------------------------------------------------------------------
// Collection: the cap, state across calls, BEL.

TEST(AnsiCollect, SequenceOfTheCapLengthStillRuns) {
  // ESC [ and 254 digits are 256 bytes: the final letter still completes it.
  AnsiRun run;
  // Green is set first so that the outcome can be told apart: the zeros read as 0, a reset, and A
  // comes out in 07. A dropped sequence would leave it in 02.
  Outcome out = run.play(E + "[32m" + E + "[" + Repeat('0', 254) + "mA");
  EXPECT_EQ(out.text[0].substr(0, 2), "A ");
  EXPECT_EQ(out.attrs[0].substr(0, 2), "07");
  EXPECT_EQ(out.fg, 7);
}

TEST(AnsiCollect, ByteBeyondTheCapDropsTheSequenceAndIsPrinted) {
  AnsiRun run;
  // One digit more than above. ESC, the bracket and 254 zeros fill the 256 bytes; the 255th zero
  // drops them and is printed itself, and m and A follow as plain text, three cells in the green
  // set before.
  Outcome out = run.play(E + "[32m" + E + "[" + Repeat('0', 255) + "mA");
  EXPECT_EQ(out.text[0].substr(0, 4), "0mA ");
  EXPECT_EQ(out.attrs[0].substr(0, 8), "02 02 02");
  EXPECT_EQ(out.fg, 2);
  EXPECT_EQ(out.escape, "");
}

TEST(AnsiCollect, EndlessParametersNeverGrowPastTheCap) {
  AnsiRun run;
  std::string input = E;
  // Picks the four characters of the literal in turn. None of them is a command letter, so no
  // command can end the collection, and the limit has to hold by itself.
  for (int i = 0; i < 2000; ++i) input += "[;=9"[i % 4];
  Outcome out = run.play(input);
  ASSERT_FALSE(out.error) << console::ErrorMessage(*out.error);
  EXPECT_LE(out.escape.size(), ansi::Ansi::kEscapeCap);
}

TEST(AnsiCollect, StateCarriesAcrossCalls) {
  harness::Harness h;
  console::Run(h.machine(), [&](console::Console& con) {
    toolkit::Toolkit kit(h.machine());
    ansi::Ansi a(con, kit);
    // Driven without AnsiRun because the state has to be looked at halfway through. The first part
    // ends inside a sequence, after setting bright and saving row 5, column 7.
    for (char b : E + "[1m" + E + "[5;7H" + E + "[s" + E + "[3") a.AnsiOut(uint8_t(b), kFg, kBg);
    EXPECT_EQ(a.EscapeBuffer(), E + "[3");
    EXPECT_EQ(a.Flags(), 8);
    EXPECT_EQ(a.SavedRow(), 5);
    EXPECT_EQ(a.SavedColumn(), 7);
    // As at the start of the next file: the sequence goes on where it stopped.
    for (char b : std::string("2m") + E + "[1;1H" + E + "[uA") a.AnsiOut(uint8_t(b), kFg, kBg);
    EXPECT_EQ(a.EscapeBuffer(), "");
    EXPECT_EQ(a.Foreground(), 10);
    EXPECT_EQ(h.ch(5, 7), 'A');
    EXPECT_EQ(h.attr(5, 7), 0x0A);
  });
}

TEST(AnsiCollect, BellInsideASequencePlaysAndKeepsIt) {
  AnsiRun run;
  // The BEL arrives after the 3, when the sequence is half collected; it has to sound and yet
  // leave ESC[3 as it was.
  Outcome out = run.play(E + "[3\x07", {}, [](ansi::Ansi&, toolkit::Toolkit& kit) {
    uint16_t ticks = 3;  // lets the tone sound out before the program end silences it
    kit.DelayTicks(ticks);
  });
  EXPECT_EQ(out.escape, E + "[3");
  auto tones = run.harness().tones();
  ASSERT_EQ(tones.size(), 1u);
  // The PC's timer divides its clock by a whole number, so the pitch can only come close to 666
  // Hz.
  EXPECT_NEAR(tones[0].freq_hz, 666, 1);
  // One tick lasts 22 + 11 thirty-seconds of a tick.
  EXPECT_NEAR(tones[0].ticks(), 33.0 / 32.0, 0.05);
}

TEST(AnsiCollect, RightEdgeEndsTheLineWhenOutputIsRedirected) {
  // Printing to a redirected standard output leaves the cursor where it is, so
  // a byte printed at column 80 is followed by a line end; elsewhere none is.
  harness::Options options;
  options.capture_stdout = true;
  harness::Harness h(options);
  console::Run(h.machine(), [&](console::Console& con) {
    toolkit::Toolkit kit(h.machine());
    ansi::Ansi a(con, kit);
    // The cursor stays at column 80 while A and B are printed, so both get a line end. After the
    // move to column 79, C and D are both printed there and get none.
    for (char b : E + "[1;80HAB" + E + "[1;79HCD") a.AnsiOut(uint8_t(b), kFg, kBg);
  });
  EXPECT_EQ(h.stdout_bytes(), "A\r\nB\r\nCD");
}

// ---------------------------------------------------------------------------
// Errors: numbers out of the 16-bit range end the program from the ANSI module.

TEST(AnsiErrors, HugeNumbersOverflow) {
  // The limit is 32767. The numbers above it stand in different places: a row, a column, a count,
  // the second field of a colour list and a mode number.
  for (const char* seq : {"[40000H", "[1;40000H", "[99999A", "[1;99999m", "[=99999h"}) {
    AnsiRun run;
    Outcome out = run.play(E + seq);
    // ASSERT, not EXPECT, because the next check dereferences the optional.
    ASSERT_TRUE(out.error) << seq;
    EXPECT_EQ(*out.error, console::ErrorNumber::overflow) << seq;
    EXPECT_EQ(out.error_module, "ANSI") << seq;
  }
}

TEST(AnsiErrors, LargestCountsDoNotOverflow) {
  for (const char* seq : {"[32767B", "[32767C", "[32767A", "[32767D", "[32767;32767H"}) {
    AnsiRun run;
    // Starting at row 5, column 5 makes the sums pass the limit: 5 + 32767 is 32772, which does
    // not fit in 16 bits, so the move has to be clamped without raising the overflow.
    Outcome out = run.play(E + "[5;5H" + E + seq);
    EXPECT_FALSE(out.error) << seq;
  }
}

TEST(AnsiErrors, ReportNamesTheModule) {
  harness::Options options;
  options.capture_stdout = true;
  harness::Harness h(options);
  // No try block here, unlike in AnsiRun: the error has to leave the callback so that the run
  // itself ends the program and writes the report.
  console::Run(h.machine(), [&](console::Console& con) {
    toolkit::Toolkit kit(h.machine());
    ansi::Ansi a(con, kit);
    for (char b : E + "[40000H") a.AnsiOut(uint8_t(b), kFg, kBg);
  });
  // Compared only up to the address, whose value the test leaves open.
  EXPECT_NE(h.stdout_bytes().find("Overflow in module ANSI     at address "), std::string::npos)
      << h.stdout_bytes();
}

// ---------------------------------------------------------------------------
// The length of a run of glyphs or parameter bytes, found sixteen bytes at a
// time, is the count byte by byte: every byte value, every start, every limit.

template <class Kind>
void ExpectRunsAsCounted() {
  std::vector<uint8_t> bytes;
  // Every byte value once, in order, so each border between bytes that count and bytes that do not
  // is met. With the two runs of 40 and the final ESC the data is 337 bytes long.
  for (int i = 0; i < 256; ++i) bytes.push_back(uint8_t(i));
  // Long runs of each kind too: digits and semicolons, then block characters.
  for (int i = 0; i < 40; ++i) bytes.push_back(uint8_t(i % 3 == 2 ? ';' : '0' + i % 10));
  // Forty is more than two blocks of sixteen, so a run can start off a block border and still
  // cross a whole block.
  for (int i = 0; i < 40; ++i) bytes.push_back(uint8_t(0xB0 + i % 4));
  bytes.push_back(27);
  const uint32_t n = uint32_t(bytes.size());
  for (uint32_t from = 0; from < n; ++from) {
    // Chosen around the block size: nothing at all, less than a block, one short of it, exact, one
    // over, two blocks and one byte, and more than the long runs.
    for (uint32_t most : {0u, 1u, 7u, 15u, 16u, 17u, 33u, 80u}) {
      // Passed along with the limit so that the search knows how many bytes exist. From index 330
      // only 7 are left, too few for a block of sixteen, and a limit of 80 is cut to 7.
      const uint32_t readable = n - from;
      const uint32_t limit = std::min(most, readable);
      uint32_t expected = 0;
      while (expected < limit && Kind::Is(bytes[from + expected])) ++expected;
      // Leaves the function at the first mismatch, as one fault could otherwise repeat through
      // some 2700 combinations.
      ASSERT_EQ(ansi::LeadingRun<Kind>(bytes.data() + from, limit, readable), expected)
          << "from " << from << " most " << most;
    }
  }
}

TEST(AnsiQuiet, RunLengthsAreTheBytesCounted) {
  ExpectRunsAsCounted<ansi::DrawnWhenIdle>();
  ExpectRunsAsCounted<ansi::ParameterBytes>();
}

// ---------------------------------------------------------------------------
// Quiet runs keep the effects of the colour commands they have seen: the same
// parameters again give the same colours, and reverse video still takes the
// colours of each call.

TEST(AnsiQuiet, KeptColourCommandsFollowTheCallersColours) {
  // Declared before the harness, so it is destroyed after it and the folder exists as long as the
  // machine may use it.
  harness::TempDir dir;
  dir.write("A.ANS", E + "[1;33mA" + E + "[1;33mB" + E + "[7mC" + E + "[7mD" + E + "[0;7mE");
  harness::Options options;
  options.host_dir = dir.path().string();
  harness::Harness h(options);
  // One pair for each of the five sequences in the file. The first three are equal; the fourth
  // changes while the command stays ESC[7m, so colours kept from the third would show.
  const std::pair<int, int> callers[] = {{11, 0}, {11, 0}, {11, 0}, {2, 5}, {12, 1}};
  console::Run(h.machine(), [&](console::Console& con) {
    toolkit::Toolkit kit(h.machine());
    ansi::Ansi a(con, kit);
    con.ClearScreen();
    con.OpenForReading("A.ANS", 1);
    size_t sequence = 0;
    while (!con.AtEnd(1)) {
      console::QuietRun run(con, 1);
      // An empty run at this point would make no progress, and the outer loop would go round for
      // ever.
      ASSERT_FALSE(run.bytes().empty());
      while (!run.bytes().empty()) {
        // Each ESC is played with the sequence after it and the glyph that follows.
        const auto [fg, bg] = callers[std::min(sequence++, std::size(callers) - 1)];
        ASSERT_TRUE(a.AnsiOutQuiet(run.bytes().take(), fg, bg, run));
      }
    }
    EXPECT_EQ(sequence, std::size(callers));
  });
  EXPECT_EQ(h.row(1), At(1, "ABCDE") + std::string(75, ' '));
  // Bright yellow twice; reverse video of 11 on 0 and of 2 on 5, still bright;
  // reset, then reverse video of 12 on 1.
  EXPECT_EQ(h.attr_row(1), AttrRow("0E 0E 38 2D 41", "07"));
}

// ---------------------------------------------------------------------------
// The real art: every file plays to its end-of-file byte without an error.

class AnsiArt : public ::testing::TestWithParam<platform::Adapter> {};

TEST_P(AnsiArt, EveryFilePlaysWithoutAnError) {
  // Without the folder the test is skipped, not failed; a folder that is there but holds no files
  // fails at the count below.
  std::filesystem::path dir = harness::ArtDir();
  if (dir.empty()) GTEST_SKIP() << "no art folder";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // Binary, since text mode can change line ends on some hosts, and the interpreter has to get
    // the bytes as they are stored.
    std::ifstream f(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Cut by the test itself, because the interpreter draws 1Ah like any other glyph. A file
    // without that byte is played whole.
    if (size_t eof = bytes.find('\x1a'); eof != std::string::npos) bytes.resize(eof);
    AnsiRun run(GetParam());
    Outcome out = run.play(bytes);
    ++files;
    // EXPECT lets the loop go on, so one run lists every file that fails, by name.
    EXPECT_FALSE(out.error) << entry.path().filename().string() << ": "
                            << console::ErrorMessage(*out.error);
  }
  EXPECT_GT(files, 0);
}

// The same files are played on both adapters, as the colour and the monochrome machine are set up
// differently through AnsiRun's constructor.
INSTANTIATE_TEST_SUITE_P(Ansi, AnsiArt,
                         ::testing::Values(platform::Adapter::color, platform::Adapter::mono),
                         [](const auto& info) {
                           return info.param == platform::Adapter::mono ? "mono" : "colour";
                         });

}  // namespace
