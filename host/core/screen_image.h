// The PC screen as a picture: the screen view drawn in a PSF font in the PC's
// 16 colours, as palette indices or RGB. One renderer for the window, the
// pictures, the canvas, the movie and the web page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/pc_screen.h"
#include "host/core/psf_font.h"
#include "platform/devices.h"

namespace host {

struct RenderOptions {
  bool ice = false;       // the blink bit as a bright background
  bool blink_on = true;   // blink phase: false hides blinking characters
  bool cursor = false;    // draw the cursor (when the PC shows it)
  bool cursor_on = true;  // cursor blink phase
  // The monitor's shape: scan lines repeated (nearest, never smoothed) so
  // that the screen is 3/4 as high as it is wide.
  bool four_three = false;
};

// The pixel rows that `rows` rows of a picture become at 4:3, when the
// screen in it is `width` pixels wide and `screen_rows` high: the screen
// width x 3/4, to the nearest row, and the rest in the same proportion.
int FourThreeRows(int rows, int screen_rows, int width);
// The row of a picture `rows` high that row `y` of it `out_rows` high shows.
inline int SourceRow(int y, int rows, int out_rows) {
  return int((int64_t(2 * y + 1) * rows) / (2 * int64_t(out_rows)));
}

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, rows top down
  uint32_t pixel(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

// A picture in the PC's 16 colours: each pixel an index into kPcRgb.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> index;  // width x height, rows top down
  uint8_t at(int x, int y) const { return index[size_t(y) * size_t(width) + size_t(x)]; }
};

// How a row of cells reads: the mode, its width and the adapter.
struct RowMode {
  uint8_t mode = 3;
  int columns = 80;
  platform::Adapter adapter = platform::Adapter::color;
  uint8_t color_select = 0;
  bool operator==(const RowMode&) const = default;
};
RowMode RowModeOf(const PcScreen& s);

// A cell's width and height in pixels: the font's, twice as wide in 40 columns.
int CellWidth(const PsfFont& font, int columns);
int CellHeight(const PsfFont& font);

// Cells [col, col + n) of a row (`cells`: the row's character and attribute
// pairs) as palette indices into `out`, one cell height of pixel rows of
// `stride` bytes; `cursor_col` >= 0 draws the cursor's scan lines
// [cursor_y0, cursor_y1) in that cell. A font 9 pixels wide has its glyphs'
// eight columns drawn and the ninth made as the MDA and VGA make it: the
// eighth repeated for C0h-DFh, the background for every other byte.
void DrawRowCells(const RowMode& row, const uint8_t* cells, int col, int n, const PsfFont& font,
                  const RenderOptions& options, uint8_t* out, size_t stride, int cursor_col = -1,
                  int cursor_y0 = 0, int cursor_y1 = 0);

// The screen drawn in `font`: columns x font width (doubled for 40 columns)
// by 25 x font height pixels; 640 x 400 for 80 x 25 in an 8 x 16 font
// (640 x 480 at 4:3).
IndexedImage RenderScreenIndexed(const PcScreen& s, const PsfFont& font,
                                 const RenderOptions& options);
// The same in RGB.
RgbImage RenderScreen(const PcScreen& s, const PsfFont& font, const RenderOptions& options);

}  // namespace host
