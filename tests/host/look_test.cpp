// The ninth column of 9-pixel cells and the monitor's shape, as the renderer
// draws them for every back end.
#include <gtest/gtest.h>

#include <vector>

#include "host/core/screen_image.h"

namespace {

// A 9x2 font whose every glyph has ink in all nine columns of its first
// line and in all but the eighth on its second.
host::PsfFont NineWide() {
  std::vector<uint8_t> bits;
  for (int g = 0; g < 256; ++g) bits.insert(bits.end(), {0xFF, 0x80, 0xFE, 0x80});
  return host::PsfFont::FromCp437Glyphs(9, 2, std::move(bits));
}

TEST(NinthColumn, LineDrawingBytesRepeatTheirEighthColumnTheOthersShowBackground) {
  const host::PsfFont font = NineWide();
  ASSERT_TRUE(font.loaded());
  struct Case {
    uint8_t ch;
    bool joins;
  } cases[] = {{0xBF, false}, {0xC0, true},  {0xC4, true},  {0xDB, true},
               {0xDF, true},  {0xE0, false}, {0x41, false}, {0xB3, false}};
  for (int columns : {80, 40}) {
    for (Case c : cases) {
      SCOPED_TRACE(testing::Message() << int(c.ch) << " in " << columns << " columns");
      const uint8_t cells[2] = {c.ch, 0x1E};  // yellow on blue
      const int scale = columns == 40 ? 2 : 1;
      std::vector<uint8_t> out(size_t(9 * scale * 2), 0xFF);
      host::DrawRowCells(host::RowMode{columns == 40 ? uint8_t(1) : uint8_t(3), columns}, cells, 0,
                         1, font, {}, out.data(), size_t(9 * scale));
      // The glyph's own eight columns as they are; the font's ninth unused.
      for (int x = 0; x < 8 * scale; ++x) EXPECT_EQ(out[size_t(x)], 0x0E) << x;
      const uint8_t ninth = out[size_t(8 * scale)];
      EXPECT_EQ(ninth, c.joins ? 0x0E : 0x01);
      // Where the eighth column is blank the ninth is too.
      EXPECT_EQ(out[size_t(9 * scale + 8 * scale)], 0x01);
      EXPECT_EQ(out[size_t(9 * scale + 7 * scale)], 0x01);
    }
  }
}

TEST(FourThree, EveryRasterTakesTheMonitorsShapeWithinAScanLine) {
  struct Case {
    int width, rows, screen_rows, out;
  } cases[] = {
      {640, 400, 400, 480},  // VGA 8x16
      {720, 400, 400, 540},  // VGA 9x16
      {720, 350, 350, 540},  // MDA
      {640, 350, 350, 480},  // EGA
      {640, 200, 200, 480},  // CGA
      {640, 800, 400, 960},  // a canvas two screens tall
      {640, 416, 400, 499},  // and one row of cells more, to the nearest row
  };
  for (Case c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.rows);
    const int out = host::FourThreeRows(c.rows, c.screen_rows, c.width);
    EXPECT_EQ(out, c.out);
    // Nearest rows, in order, each shown once or repeated evenly, none left out.
    std::vector<int> shown(size_t(c.rows), 0);
    int last = -1;
    for (int y = 0; y < out; ++y) {
      const int sy = host::SourceRow(y, c.rows, out);
      ASSERT_GE(sy, last);
      ASSERT_LT(sy, c.rows);
      last = sy;
      ++shown[size_t(sy)];
    }
    const int least = out / c.rows;
    for (int n : shown) {
      EXPECT_GE(n, least);
      EXPECT_LE(n, least + 1);
    }
  }
}

TEST(FourThree, TheRenderedScreenIsStretchedByRepeatingItsScanLines) {
  std::vector<uint8_t> bits(256 * 16, 0);
  for (int y = 0; y < 16; y += 2) bits[size_t('=') * 16 + size_t(y)] = 0xFF;  // every other line
  host::PsfFont font = host::PsfFont::FromCp437Glyphs(8, 16, std::move(bits));
  host::PcScreen s;
  for (size_t i = 0; i < s.cells.size(); i += 2) {
    s.cells[i] = '=';
    s.cells[i + 1] = 0x07;
  }
  host::RenderOptions square, tall;
  tall.four_three = true;
  host::IndexedImage a = host::RenderScreenIndexed(s, font, square);
  host::IndexedImage b = host::RenderScreenIndexed(s, font, tall);
  ASSERT_EQ(a.height, 400);
  ASSERT_EQ(b.width, 640);
  ASSERT_EQ(b.height, 480);
  for (int y = 0; y < b.height; ++y)
    for (int x : {0, 333, 639}) ASSERT_EQ(b.at(x, y), a.at(x, host::SourceRow(y, 400, 480))) << y;
}

}  // namespace
