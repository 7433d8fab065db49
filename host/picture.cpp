#include "host/picture.h"

#include <png.h>

#include "host/output_file.h"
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

namespace {

void AppendPngBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// libpng's part, apart from every C++ object (its errors jump back here).
bool WritePngRows(png_structp png, png_infop info, const RgbImage& image, png_bytep* rows,
                  std::vector<uint8_t>* out) {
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
  for (int y = 0; y < image.height; ++y)
    rows[size_t(y)] = const_cast<png_bytep>(&image.rgb[size_t(y) * size_t(image.width) * 3]);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && WritePngRows(png, info, image, rows.data(), &out);
  png_destroy_write_struct(&png, &info);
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
  RenderOptions options;
  options.ice = ice_;
  RgbImage img = RenderScreen(ReadScreen(m), font_, options);
  std::vector<uint8_t> bytes = EncodePng(img);
  std::string error;
  if (bytes.empty()) error = path_ + ": cannot encode the PNG";
  if (!error.empty() || !file_.write(bytes.data(), bytes.size(), error)) {
    if (error_.empty()) error_ = error;
    return;
  }
  ++pictures_;
}

}  // namespace host
