// The PC screen as a picture: video memory drawn in a PSF font with the PC's
// colours (the 16 text colours, the CGA graphics palettes, the monochrome
// adapter's shades), shared by the window and the PNG snapshots; and the
// observer that takes a PNG of the screen at the moments a program marks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/font.h"
#include "host/output_file.h"
#include "platform/devices.h"

namespace platform {
class Machine;
}

namespace host {

constexpr int kScreenRowsPc = 25;

// What the PC shows: the cells of the active page and the adapter's state.
struct PcScreen {
  const uint8_t* cells = nullptr;  // rows x columns x (character, attribute)
  uint8_t mode = 3;
  int columns = 80;
  bool mono = false;         // the monochrome adapter
  uint8_t color_select = 0;  // the CGA colour select register (3D9h)
  bool cursor_visible = false;
  int cursor_row = 0;  // 0-based
  int cursor_col = 0;
  uint8_t cursor_start = 6;  // scan lines of the adapter's own cell (8 colour, 14 mono)
  uint8_t cursor_end = 7;
};

// The screen of `m` as it is now.
PcScreen ReadScreen(const platform::Machine& m);

struct RenderOptions {
  bool ice = false;       // the blink bit as a bright background
  bool blink_on = true;   // blink phase: false hides blinking characters
  bool cursor = false;    // draw the cursor (when the PC shows it)
  bool cursor_on = true;  // cursor blink phase
};

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, rows top down
  uint32_t pixel(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};

// The 16 PC colours as 0xRRGGBB.
uint32_t PcColor(int index);

// The colours of one cell as the adapter shows it.
struct CellLook {
  uint8_t fg = 7;  // PC colour indices
  uint8_t bg = 0;
  bool underline = false;
  bool blink = false;  // hidden in the blink off phase
  bool blank = false;  // nothing of the character shows
};
CellLook LookOf(const PcScreen& s, uint8_t ch, uint8_t attr, bool ice);

// The screen drawn in `font`: columns x font width (doubled for 40 columns)
// by 25 x font height pixels; 640 x 400 for 80 x 25 in an 8 x 16 font.
RgbImage RenderScreen(const PcScreen& s, const PsfFont& font, const RenderOptions& options);

// The image as an 8-bit RGB PNG; empty when libpng fails.
std::vector<uint8_t> EncodePng(const RgbImage& image);
// Writes an 8-bit RGB PNG whole (see WholeFile); false with the reason in `error`.
bool WritePng(const std::string& path, const RgbImage& image, std::string& error);

// A PNG of the screen at each moment the program marks, and at the end when
// no moment came. Each replaces the file (on a FIFO or a device they follow
// one another); the last one taken stays.
class PictureObserver : public platform::Observer {
 public:
  PictureObserver(std::string path, PsfFont font, bool ice)
      : path_(path), file_(std::move(path)), font_(std::move(font)), ice_(ice) {}
  void moment(const platform::Machine& m) override;
  void set_ice(bool ice) { ice_ = ice; }  // for the pictures from now on
  unsigned pictures() const { return pictures_; }
  // The first failure to write, empty when none.
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  WholeFile file_;
  PsfFont font_;
  bool ice_;
  unsigned pictures_ = 0;
  std::string error_;
};

}  // namespace host
