// The PC screen as a picture: the screen view drawn in a PSF font in the PC's
// colours, shared by the window and the PNG snapshots; and the observer that
// takes a PNG of the screen at the moments a program marks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/pc_screen.h"
#include "host/font.h"
#include "host/output_file.h"
#include "platform/devices.h"

namespace host {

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
