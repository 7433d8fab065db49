/*
 * Paints character cells as palette indices, one byte a pixel. RenderScreenIndexed() works out the
 * cursor's scan lines, has DrawRowCells() fill the picture row by row, and repeats or drops pixel
 * rows at the end when 4:3 is asked for; RenderScreen() only turns that result into RGB.
 * DrawRowCells() takes its mode as a RowMode, not a whole screen, so rows of different modes can
 * be drawn one after another. Without a loaded font, cells are 8 x 16 and show no glyphs.
 */
#include "host/core/screen_image.h"

#include <array>
#include <bit>
#include <cstring>

namespace host {

RowMode RowModeOf(const PcScreen& s) {
  return RowMode{s.mode, s.columns, s.adapter, s.color_select};
}

int CellWidth(const PsfFont& font, int columns) {
  return (font.loaded() ? font.width() : 8) * (columns == 40 ? 2 : 1);
}

int CellHeight(const PsfFont& font) {
  return font.loaded() ? font.height() : 16;
}

int FourThreeRows(int rows, int screen_rows, int width) {
  // Adding half the divisor rounds to the nearest row: 400 rows 640 wide give (768000 + 800) /
  // 1600 = 480. `screen_rows` must not be 0.
  const int64_t num = int64_t(rows) * width * 3, den = int64_t(screen_rows) * 4;
  return int((num + den / 2) / den);
}

namespace {

constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// For each scan line byte of a glyph, 0xFF in the bytes of the pixels with
// ink, the leftmost pixel first in memory.
constexpr std::array<uint64_t, 256> InkMasks() {
  // Byte 81h, ink at both ends, becomes FF000000000000FFh: the lowest byte is the leftmost pixel
  // once stored little-endian.
  std::array<uint64_t, 256> masks{};
  for (unsigned b = 0; b < 256; ++b)
    for (unsigned x = 0; x < 8; ++x)
      if (b & (0x80u >> x)) masks[b] |= uint64_t(0xFF) << (8 * x);
  return masks;
}
constexpr std::array<uint64_t, 256> kInkMask = InkMasks();
static_assert(std::endian::native == std::endian::little, "the masks are laid out little-endian");

}  // namespace

// `cells` starts at column 0 of the row, but `out` at the pixels of column `col`. `out` must have
// room for CellHeight() lines, and `stride` be at least n cell widths; `cursor_col` counts from
// column 0 too.
void DrawRowCells(const RowMode& row, const uint8_t* cells, int col, int n, const PsfFont& font,
                  const RenderOptions& options, uint8_t* out, size_t stride, int cursor_col,
                  int cursor_y0, int cursor_y1) {
  const bool mono = row.adapter == platform::Adapter::mono;
  // The same test as PcScreen::graphics(); the two must agree.
  const bool graphics = !mono && row.mode >= 4 && row.mode <= 6;
  const int scale_x = row.columns == 40 ? 2 : 1;
  const int fw = font.loaded() ? font.width() : 8;
  const int fh = CellHeight(font);
  const int cell_w = fw * scale_x;
  const int underline_y = fh - 2;
  for (int c = col; c < col + n; ++c) {
    const uint8_t ch = cells[2 * c];
    const uint8_t attr = cells[2 * c + 1];
    const CellLook look = graphics ? GraphicsLook(row.mode, row.color_select, ch, attr)
                                   : TextLook(attr, mono, options.ice);
    // A cell that does not show is plain background. The font test also keeps scan_line() away
    // from an empty bitmap.
    const bool shows = !look.blank && !(look.blink && !options.blink_on) && font.loaded();
    const bool cursor_here = c == cursor_col;
    // In 9-pixel cells the adapter draws the glyph's eight columns and a
    // ninth: the eighth again for the line-drawing bytes C0h-DFh (so their
    // lines join the next cell's), else the background.
    const bool line_drawing = ch >= 0xC0 && ch <= 0xDF;
    uint8_t* cell = out + size_t(c - col) * size_t(cell_w);
    for (int y = 0; y < fh; ++y, cell += stride) {
      // The underline goes out with a blinking character, but the cursor is drawn even over a
      // hidden one.
      const bool line = (shows && look.underline && y == underline_y) ||
                        (cursor_here && y >= cursor_y0 && y < cursor_y1);
      if (line || !shows) {
        std::memset(cell, line ? look.fg : look.bg, size_t(cell_w));
        continue;
      }
      const uint8_t* bits = font.scan_line(ch, y);
      if ((fw == 8 || fw == 9) && scale_x == 1) {  // the PC's 8-pixel glyphs: eight at once
        const uint64_t ink = kInkMask[bits[0]];
        // Multiplying copies the colour into all eight bytes and the mask picks: colour 7 on 1
        // with bits 80h stores 7, then seven 1s.
        const uint64_t v =
            (uint64_t(look.fg) * kEveryByte & ink) | (uint64_t(look.bg) * kEveryByte & ~ink);
        std::memcpy(cell, &v, 8);
        // Bit 0 of the first byte is the eighth column; a second byte in the font's row is
        // ignored.
        if (fw == 9) cell[8] = line_drawing && (bits[0] & 1) ? look.fg : look.bg;
        continue;
      }
      // Other widths and 40 columns go pixel by pixel, with the same rule for the ninth column.
      uint8_t* p = cell;
      for (int x = 0; x < fw; ++x) {
        bool on = (bits[x >> 3] >> (7 - (x & 7))) & 1;
        if (fw == 9 && x == 8) on = line_drawing && (bits[0] & 1);
        const uint8_t v = on ? look.fg : look.bg;
        *p++ = v;
        if (scale_x == 2) *p++ = v;
      }
    }
  }
}

IndexedImage RenderScreenIndexed(const PcScreen& s, const PsfFont& font,
                                 const RenderOptions& options) {
  const int fh = CellHeight(font);
  IndexedImage img;
  img.width = s.columns * CellWidth(font, s.columns);
  img.height = PcScreen::kRows * fh;
  img.index.assign(size_t(img.width) * size_t(img.height), 0);

  // The cursor's scan lines, from the adapter's own cell height to the font's.
  int cur_y0 = 0, cur_y1 = 0;
  bool cursor =
      options.cursor && options.cursor_on && s.shows_cursor() && s.cursor_start <= s.cursor_end;
  if (cursor) {
    int native = s.mono() ? 14 : 8;
    cur_y0 = s.cursor_start * fh / native;
    cur_y1 = (s.cursor_end + 1) * fh / native;
    if (cur_y1 > fh) cur_y1 = fh;
  }
  const RowMode mode = RowModeOf(s);
  for (int r = 0; r < PcScreen::kRows; ++r) {
    uint8_t* out = &img.index[size_t(r) * size_t(fh) * size_t(img.width)];
    DrawRowCells(mode, &s.cells[s.offset(r, 0)], 0, s.columns, font, options, out,
                 size_t(img.width), cursor && r == s.cursor_row ? s.cursor_col : -1, cur_y0,
                 cur_y1);
  }
  if (!options.four_three) return img;
  IndexedImage tall;
  tall.width = img.width;
  tall.height = FourThreeRows(img.height, img.height, img.width);
  // Each row is taken from its middle: from 400 to 480, rows 0 to 5 show source rows 0, 1, 2, 2,
  // 3, 4. A picture higher than 4:3 loses rows instead.
  tall.index.resize(size_t(tall.width) * size_t(tall.height));
  for (int y = 0; y < tall.height; ++y)
    std::memcpy(&tall.index[size_t(y) * size_t(tall.width)],
                &img.index[size_t(SourceRow(y, img.height, tall.height)) * size_t(img.width)],
                size_t(img.width));
  return tall;
}

RgbImage RenderScreen(const PcScreen& s, const PsfFont& font, const RenderOptions& options) {
  IndexedImage indexed = RenderScreenIndexed(s, font, options);
  RgbImage img;
  img.width = indexed.width;
  img.height = indexed.height;
  img.rgb.resize(indexed.index.size() * 3);
  uint8_t* out = img.rgb.data();
  for (uint8_t i : indexed.index) {
    // PcColor() has red in bits 16-23 and blue lowest; the bytes go out red first.
    uint32_t rgb = PcColor(i);
    *out++ = uint8_t(rgb >> 16);
    *out++ = uint8_t(rgb >> 8);
    *out++ = uint8_t(rgb);
  }
  return img;
}

}  // namespace host
