// The PC screen view: what the terminal, the window and the pictures read of
// the machine, and the one palette they all draw in.
#include "host/core/pc_screen.h"

#include <gtest/gtest.h>

#include "tests/support/harness.h"

namespace {

TEST(PcScreen, ReadsTheActivePageAndKeepsIt) {
  struct Case {
    uint8_t mode;
    uint8_t page;
    int columns;
    bool graphics;
  } cases[] = {
      {3, 0, 80, false}, {3, 2, 80, false}, {1, 5, 40, false}, {4, 0, 40, true}, {6, 0, 80, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " page " << int(c.page));
    harness::Harness h;
    platform::Machine& m = h.machine();
    m.bios().set_mode(c.mode);
    m.bios().select_page(c.page);
    m.bios().set_cursor(c.page, 24, uint8_t(c.columns - 1));
    m.bios().write_char_attr('Z', c.page, 0x1E, 1);
    m.bios().set_cursor(c.page, 3, 7);
    m.bios().write_char_attr('q', c.page, 0x02, 1);
    host::PcScreen s = host::ReadScreen(m);
    EXPECT_EQ(s.mode, c.mode);
    EXPECT_EQ(s.columns, c.columns);
    EXPECT_EQ(s.graphics(), c.graphics);
    EXPECT_EQ(s.ch(24, c.columns - 1), 'Z');
    EXPECT_EQ(s.attr(24, c.columns - 1), 0x1E);
    EXPECT_EQ(s.glyph(3, 7), U'q');
    EXPECT_EQ(s.cursor_row, 3);
    EXPECT_EQ(s.cursor_col, 7);
    EXPECT_EQ(s.shows_cursor(), !c.graphics);
    // A value: the machine going on changes nothing of it.
    m.bios().write_char_attr('x', c.page, 0x07, 1);
    EXPECT_EQ(s.glyph(3, 7), U'q');
  }

  harness::Options mono;
  mono.config.adapter = platform::Adapter::mono;
  harness::Harness h(mono);
  h.machine().bios().write_char_attr('M', 0, 0x70, 1);
  host::PcScreen s = host::ReadScreen(h.machine());
  EXPECT_TRUE(s.mono());
  EXPECT_EQ(s.ch(0, 0), 'M');
  EXPECT_EQ(s.look(0, 0, false), (host::CellLook{0, 7, false, false, false}));  // reverse video
  EXPECT_EQ(s.cursor_start, 11);  // the monochrome adapter's 14-line cell
}

TEST(PcScreen, CellLooks) {
  struct Case {
    uint8_t mode;
    bool mono;
    uint8_t color_select;
    uint8_t ch, attr;
    bool ice;
    host::CellLook look;  // fg, bg, underline, blink, blank
  } cases[] = {
      {3, false, 0, 'a', 0x1E, false, {14, 1, false, false, false}},
      {3, false, 0, 'a', 0x9E, false, {14, 1, false, true, false}},  // blinks
      {3, false, 0, 'a', 0x9E, true, {14, 9, false, false, false}},  // ice: bright background
      {7, true, 0, 'a', 0x01, false, {7, 0, true, false, false}},    // underlined
      {7, true, 0, 'a', 0x0F, false, {15, 0, false, false, false}},
      {7, true, 0, 'a', 0x00, false, {0, 0, false, false, true}},  // invisible
      {7, true, 0, 'a', 0xF0, true, {0, 15, false, false, false}},
      {7, true, 0, 'a', 0x81, true, {7, 8, true, false, false}},
      {4, false, 0x30, 'a', 0x02, false, {13, 0, false, false, false}},  // palette 1 bright
      {4, false, 0x01, 'a', 0x03, false, {6, 1, false, false, false}},   // palette 0 on blue
      {5, false, 0x00, 'a', 0x01, false, {3, 0, false, false, false}},   // burst off
      {4, false, 0x30, 0x00, 0x03, false, {15, 0, false, false, true}},  // 00h draws nothing
      {4, false, 0x30, 'a', 0x80, false, {0, 0, false, false, true}},    // colour 0
      {6, false, 0x3E, 'a', 0x01, false, {14, 0, false, false, false}},
      {6, false, 0x3E, 'a', 0x02, false, {0, 0, false, false, true}},  // mode 6: bit 0 only
      {6, true, 0, 'a', 0x07, false, {7, 0, false, false, false}},     // mono: no graphics
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " attr " << std::hex << int(c.attr)
                                    << (c.ice ? " ice" : ""));
    host::PcScreen s;
    s.mode = c.mode;
    s.columns = c.mode == 4 || c.mode == 5 ? 40 : 80;
    s.adapter = c.mono ? platform::Adapter::mono : platform::Adapter::color;
    s.color_select = c.color_select;
    s.set(2, 3, c.ch, c.attr);
    EXPECT_EQ(s.look(2, 3, c.ice), c.look);
    EXPECT_EQ(s.blinks(c.ice), c.look.blink);
  }
  EXPECT_EQ(host::PcColor(6), 0xAA5500u);  // brown, not dark yellow
  EXPECT_EQ(host::PcColor(15), 0xFFFFFFu);
}

}  // namespace
