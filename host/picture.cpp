#include "host/picture.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/machine.h"

namespace host {

namespace {

constexpr uint32_t kPcColors[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

bool GraphicsMode(const PcScreen& s) {
  return !s.mono && s.mode >= 4 && s.mode <= 6;
}

// The monochrome adapter's reading of an attribute, in grey shades: fore- and
// background 0 is invisible, background 7 with foreground 0 is reverse video,
// foreground 1 on black is underlined, bit 3 brightens the foreground.
CellLook MonoLook(uint8_t attr) {
  CellLook look;
  bool bright = attr & 0x08;
  uint8_t fg3 = attr & 0x07;
  uint8_t bg3 = (attr >> 4) & 0x07;
  if (bg3 == 7 && fg3 == 0) {
    look.fg = bright ? 8 : 0;
    look.bg = 7;
  } else if (fg3 == 0 && bg3 == 0) {
    look.fg = 0;
    look.bg = 0;
    look.blank = true;
  } else {
    look.fg = bright ? 15 : 7;
    look.bg = 0;
    look.underline = fg3 == 1;
  }
  return look;
}

// The four colours of the CGA's 320x200 modes: the background from the colour
// select register's low nibble; bit 5 picks palette 1 (cyan, magenta, white)
// over palette 0 (green, red, brown), bit 4 their bright versions; mode 5, the
// colour burst off, shows cyan, red and white.
void CgaPalette(const PcScreen& s, uint8_t out[4]) {
  uint8_t cs = s.color_select;
  if (s.mode == 6) {
    out[0] = 0;
    out[1] = out[2] = out[3] = cs & 0x0F;
    return;
  }
  uint8_t bright = (cs & 0x10) ? 8 : 0;
  out[0] = cs & 0x0F;
  if (s.mode == 5) {
    out[1] = 3 | bright;
    out[2] = 4 | bright;
    out[3] = 7 | bright;
  } else if (cs & 0x20) {
    out[1] = 3 | bright;
    out[2] = 5 | bright;
    out[3] = 7 | bright;
  } else {
    out[1] = 2 | bright;
    out[2] = 4 | bright;
    out[3] = 6 | bright;
  }
}

}  // namespace

uint32_t PcColor(int index) {
  return kPcColors[index & 15];
}

PcScreen ReadScreen(const platform::Machine& m) {
  PcScreen s;
  s.cells = m.memory() + m.active_page_addr();
  s.mode = m.video_mode();
  s.columns = m.columns() <= 40 ? 40 : 80;
  s.mono = m.adapter() == platform::Adapter::mono;
  s.color_select = m.color_select();
  platform::CursorInfo c = m.cursor(m.active_page());
  s.cursor_visible = m.cursor_visible();
  s.cursor_row = c.row;
  s.cursor_col = c.col;
  s.cursor_start = uint8_t((c.shape >> 8) & 0x1F);
  s.cursor_end = uint8_t(c.shape & 0x1F);
  return s;
}

CellLook LookOf(const PcScreen& s, uint8_t ch, uint8_t attr, bool ice) {
  CellLook look;
  if (GraphicsMode(s)) {
    // The BIOS draws a character in the graphics modes in one colour of the
    // palette on the background; code 00h draws nothing.
    uint8_t palette[4];
    CgaPalette(s, palette);
    uint8_t colour = s.mode == 6 ? (attr & 1) : (attr & 3);
    look.bg = palette[0];
    look.fg = palette[colour];
    look.blank = ch == 0 || colour == 0;
    return look;
  }
  bool blink = attr & 0x80;
  if (s.mono) {
    look = MonoLook(attr);
    if (blink && ice) look.bg = look.bg == 7 ? 15 : 8;
  } else {
    look.fg = attr & 0x0F;
    look.bg = (attr >> 4) & 0x07;
    if (blink && ice) look.bg |= 8;
  }
  look.blink = blink && !ice;
  return look;
}

RgbImage RenderScreen(const PcScreen& s, const PsfFont& font, const RenderOptions& options) {
  const int cols = s.columns <= 40 ? 40 : 80;
  const int scale_x = cols == 40 ? 2 : 1;
  const int fw = font.loaded() ? font.width() : 8;
  const int fh = font.loaded() ? font.height() : 16;
  const int cell_w = fw * scale_x;
  RgbImage img;
  img.width = cols * cell_w;
  img.height = kScreenRowsPc * fh;
  img.rgb.assign(size_t(img.width) * size_t(img.height) * 3, 0);
  const bool text = !GraphicsMode(s);

  // The cursor's scan lines, from the adapter's own cell height to the font's.
  int cur_y0 = 0, cur_y1 = 0;
  bool cursor = options.cursor && options.cursor_on && text && s.cursor_visible &&
                s.cursor_row >= 0 && s.cursor_row < kScreenRowsPc && s.cursor_col >= 0 &&
                s.cursor_col < cols && s.cursor_start <= s.cursor_end;
  if (cursor) {
    int native = s.mono ? 14 : 8;
    cur_y0 = s.cursor_start * fh / native;
    cur_y1 = (s.cursor_end + 1) * fh / native;
    if (cur_y1 > fh) cur_y1 = fh;
  }
  const int underline_y = fh - 2;

  for (int r = 0; r < kScreenRowsPc; ++r) {
    for (int c = 0; c < cols; ++c) {
      size_t off = 2 * (size_t(r) * size_t(cols) + size_t(c));
      uint8_t ch = s.cells[off];
      uint8_t attr = s.cells[off + 1];
      CellLook look = LookOf(s, ch, attr, options.ice);
      bool shows = !look.blank && !(look.blink && !options.blink_on) && font.loaded();
      bool cursor_here = cursor && r == s.cursor_row && c == s.cursor_col;
      uint32_t fg = PcColor(look.fg), bg = PcColor(look.bg);
      for (int y = 0; y < fh; ++y) {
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

bool WritePng(const std::string& path, const RgbImage& image, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    error = path + ": out of memory for the PNG";
    return false;
  }
  std::vector<png_bytep> rows(size_t(image.height));
  for (int y = 0; y < image.height; ++y)
    rows[size_t(y)] = const_cast<png_bytep>(&image.rgb[size_t(y) * size_t(image.width) * 3]);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    error = path + ": cannot write the PNG";
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void PictureObserver::moment(const platform::Machine& m) {
  RenderOptions options;
  options.ice = ice_;
  RgbImage img = RenderScreen(ReadScreen(m), font_, options);
  // Written beside and renamed over, so that the file is always a whole picture.
  std::string part = path_ + ".part";
  std::string error;
  if (!WritePng(part, img, error)) {
    error_ = path_ + ": " + error.substr(error.find(": ") + 2);
    std::remove(part.c_str());
    return;
  }
  if (std::rename(part.c_str(), path_.c_str()) != 0) {
    error_ = path_ + ": " + std::strerror(errno);
    std::remove(part.c_str());
    return;
  }
  ++pictures_;
}

}  // namespace host
