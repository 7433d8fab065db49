/*
 * Turns a snapshot of the PC's text screen into pixels and the pixels into PNG bytes. RenderScreen
 * fills an RGB buffer cell by cell, and EncodePng has libpng compress its rows into a byte vector.
 * WritePng and the observer's moment hand the finished bytes to a WholeFile, so nothing is written
 * when encoding fails. An empty vector is the sign of that failure between the steps.
 */
#include "host/picture.h"

#ifndef __EMSCRIPTEN__
#include <png.h>

#include "host/output_file.h"
#endif

namespace host {

RgbImage RenderScreen(const PcScreen& s, const PsfFont& font, const RenderOptions& options) {
  const int cols = s.columns;
  // 40 columns have each pixel doubled across, so both modes come out equally wide: 40 x 8 x 2 and
  // 80 x 8 are both 640.
  const int scale_x = cols == 40 ? 2 : 1;
  // Without a loaded font the cells still need a size; they then show background and cursor but no
  // characters.
  const int fw = font.loaded() ? font.width() : 8;
  const int fh = font.loaded() ? font.height() : 16;
  const int cell_w = fw * scale_x;
  RgbImage img;
  img.width = cols * cell_w;
  img.height = PcScreen::kRows * fh;
  img.rgb.assign(size_t(img.width) * size_t(img.height) * 3, 0);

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
  const int underline_y = fh - 2;

  for (int r = 0; r < PcScreen::kRows; ++r) {
    for (int c = 0; c < cols; ++c) {
      uint8_t ch = s.ch(r, c);
      CellLook look = s.look(r, c, options.ice);
      // A hidden character loses its underline too, while the cursor is still drawn over it.
      bool shows = !look.blank && !(look.blink && !options.blink_on) && font.loaded();
      bool cursor_here = cursor && r == s.cursor_row && c == s.cursor_col;
      uint32_t fg = PcColor(look.fg), bg = PcColor(look.bg);
      for (int y = 0; y < fh; ++y) {
        // Start of this cell's row y in the buffer: in a 640-wide picture with 8 x 16 cells, r 1,
        // c 2, y 3 gives ((16 + 3) * 640 + 16) * 3 = 36528.
        uint8_t* out = &img.rgb[((size_t(r) * size_t(fh) + size_t(y)) * size_t(img.width) +
                                 size_t(c) * size_t(cell_w)) *
                                3];
        bool line = (shows && look.underline && y == underline_y) ||
                    (cursor_here && y >= cur_y0 && y < cur_y1);
        for (int x = 0; x < fw; ++x) {
          bool ink = line || (shows && font.pixel(ch, x, y));
          uint32_t rgb = ink ? fg : bg;
          for (int k = 0; k < scale_x; ++k) {
            *out++ = uint8_t(rgb >> 16);
            *out++ = uint8_t(rgb >> 8);
            *out++ = uint8_t(rgb);
          }
        }
      }
    }
  }
  return img;
}

#ifndef __EMSCRIPTEN__  // the web build has no libpng: the page draws on its canvas
namespace {

void AppendPngBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// libpng's part, apart from every C++ object (its errors jump back here).
bool WritePngRows(png_structp png, png_infop info, const RgbImage& image, png_bytep* rows,
                  std::vector<uint8_t>* out) {
  // An error inside libpng lands here a second time, now with a non-zero value; freeing the
  // structs is left to EncodePng.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendPngBytes, nullptr);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  std::vector<uint8_t> out;
  std::vector<png_bytep> rows(size_t(image.height));
  // The rows point into the image itself, so it must stay unchanged until the encoding ends. The
  // cast serves libpng's signature; the pixels are only read.
  for (int y = 0; y < image.height; ++y)
    rows[size_t(y)] = const_cast<png_bytep>(&image.rgb[size_t(y) * size_t(image.width) * 3]);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && WritePngRows(png, info, image, rows.data(), &out);
  // Runs on success and failure alike, and accepts structs that were never created.
  png_destroy_write_struct(&png, &info);
  // An error midway leaves part of a PNG in the vector, which must not pass for a picture.
  if (!ok) out.clear();
  return out;
}

bool WritePng(const std::string& path, const RgbImage& image, std::string& error) {
  std::vector<uint8_t> bytes = EncodePng(image);
  if (bytes.empty()) {
    error = path + ": cannot encode the PNG";
    return false;
  }
  return WholeFile(path).write(bytes.data(), bytes.size(), error);
}

void PictureObserver::moment(const platform::Machine& m) {
  // The defaults leave the cursor out and show blinking characters, so a picture does not depend
  // on the blink phase.
  RenderOptions options;
  options.ice = ice_;
  RgbImage img = RenderScreen(ReadScreen(m), font_, options);
  std::vector<uint8_t> bytes = EncodePng(img);
  std::string error;
  if (bytes.empty()) error = path_ + ": cannot encode the PNG";
  if (!error.empty() || !file_.write(bytes.data(), bytes.size(), error)) {
    // Later failures don't replace the first one, and the next moment tries again.
    if (error_.empty()) error_ = error;
    return;
  }
  ++pictures_;
}

#endif  // __EMSCRIPTEN__

}  // namespace host
