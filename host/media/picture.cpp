#include "host/media/picture.h"

#include <png.h>

#include <cstring>

#include "host/media/output_file.h"
#include "host/media/path_template.h"

namespace host {

namespace {

void AppendPngBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// What libpng is given: the picture's size and how it comes, row by row.
struct PngJob {
  int width = 0;
  int height = 0;
  bool indexed = false;
  int level = kPngLevel;
  // Pixel row y, as libpng takes it (4-bit indices packed two a byte, or RGB).
  std::function<png_bytep(int y)> row;
};

// libpng's part, apart from every C++ object but the job (its errors jump back here).
bool WritePngRows(png_structp png, png_infop info, const PngJob& job, png_colorp palette,
                  std::vector<uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendPngBytes, nullptr);
  png_set_IHDR(png, info, png_uint_32(job.width), png_uint_32(job.height), job.indexed ? 4 : 8,
               job.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (job.indexed) {
    png_set_PLTE(png, info, palette, 16);
    // A palette picture gains nothing from the filters (the PNG book's advice).
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, job.level);
  }
  png_write_info(png, info);
  for (int y = 0; y < job.height; ++y) png_write_row(png, job.row(y));
  png_write_end(png, nullptr);
  return true;
}

std::vector<uint8_t> Encode(const PngJob& job) {
  std::vector<uint8_t> out;
  png_color palette[16];
  for (int i = 0; i < 16; ++i) {
    uint32_t rgb = PcColor(i);
    palette[i] = png_color{uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info && WritePngRows(png, info, job, palette, &out);
  png_destroy_write_struct(&png, &info);
  if (!ok) out.clear();
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeIndexedPng(int width, int height, int band,
                                      const std::function<void(int, uint8_t*)>& fill, int level) {
  std::vector<uint8_t> pixels(size_t(width) * size_t(band));
  std::vector<uint8_t> packed(size_t(width + 1) / 2);
  int filled = -1;  // the first row of the band in `pixels`
  PngJob job;
  job.width = width;
  job.height = height;
  job.indexed = true;
  job.level = level;
  job.row = [&](int y) {
    int first = y - y % band;
    if (first != filled) {
      fill(first, pixels.data());
      filled = first;
    }
    const uint8_t* p = &pixels[size_t(y - first) * size_t(width)];
    uint8_t* q = packed.data();
    const size_t pairs = size_t(width) / 2;
    for (size_t i = 0; i < pairs; ++i) q[i] = uint8_t(p[2 * i] << 4 | p[2 * i + 1]);
    if (width % 2) q[pairs] = uint8_t(p[width - 1] << 4);
    return q;
  };
  return Encode(job);
}

std::vector<uint8_t> EncodePng(const IndexedImage& image, int level) {
  return EncodeIndexedPng(
      image.width, image.height, 1,
      [&](int y, uint8_t* out) {
        std::memcpy(out, &image.index[size_t(y) * size_t(image.width)], size_t(image.width));
      },
      level);
}

std::vector<uint8_t> EncodeStretchedPng(int width, int height, int out_height, int band,
                                        const std::function<void(int, uint8_t*)>& fill, int level) {
  if (out_height == height) return EncodeIndexedPng(width, height, band, fill, level);
  std::vector<uint8_t> pixels(size_t(width) * size_t(band));
  int filled = -1;  // the first row of the band in `pixels`
  return EncodeIndexedPng(
      width, out_height, 1,
      [&](int y, uint8_t* out) {
        const int sy = SourceRow(y, height, out_height);
        const int first = sy - sy % band;
        if (first != filled) {
          fill(first, pixels.data());
          filled = first;
        }
        std::memcpy(out, &pixels[size_t(sy - first) * size_t(width)], size_t(width));
      },
      level);
}

std::vector<uint8_t> EncodeScreenPng(const PcScreen& s, const PsfFont& font,
                                     const RenderOptions& options, int level) {
  const int fh = CellHeight(font);
  const int width = s.columns * CellWidth(font, s.columns);
  const int height = PcScreen::kRows * fh;
  const RowMode mode = RowModeOf(s);
  return EncodeStretchedPng(
      width, height, options.four_three ? FourThreeRows(height, height, width) : height, fh,
      [&](int y, uint8_t* out) {
        DrawRowCells(mode, &s.cells[s.offset(y / fh, 0)], 0, s.columns, font, options, out,
                     size_t(width));
      },
      level);
}

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  PngJob job;
  job.width = image.width;
  job.height = image.height;
  job.row = [&](int y) {
    return const_cast<png_bytep>(&image.rgb[size_t(y) * size_t(image.width) * 3]);
  };
  return Encode(job);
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
  options.four_three = four_three_;
  std::vector<uint8_t> bytes = EncodeScreenPng(ReadScreen(m), font_, options);
  std::string error;
  if (bytes.empty()) error = file_.next_path() + ": cannot encode the PNG";
  if (!error.empty() || !file_.write(bytes.data(), bytes.size(), error)) {
    if (error_.empty()) error_ = error;
    return;
  }
  ++pictures_;
}

void CanvasObserver::file_opened(const platform::Machine&, const platform::OpenedFile& file) {
  file_.opened(file);
  cells_.clear();
  modes_.clear();
  full_ = false;
}

void CanvasObserver::scrolling(const platform::Machine& m, uint8_t page, uint8_t top, uint8_t,
                               uint8_t lines) {
  // Only rows that leave the top of the screen the PC shows go by.
  if (top != 0 || page != m.active_page() || full_) return;
  RowMode mode{m.video_mode(), m.columns() <= 40 ? 40 : 80, m.adapter(), m.color_select()};
  const uint8_t* page_cells = m.memory() + m.active_page_addr();
  const size_t row_bytes = 2 * size_t(mode.columns);
  for (unsigned r = 0; r < lines; ++r) {
    if (modes_.size() >= max_rows_) {
      full_ = true;
      if (warn_)
        warn_(file_.next_path() + ": the canvas keeps the first " + std::to_string(max_rows_) +
              " rows that scrolled by; the rest are left out");
      return;
    }
    size_t at = cells_.size();
    cells_.resize(at + 2 * size_t(PcScreen::kMaxColumns));
    std::memcpy(&cells_[at], page_cells + r * row_bytes, row_bytes);
    modes_.push_back(mode);
  }
}

std::vector<uint8_t> CanvasObserver::encode(const platform::Machine& m, int level) const {
  RenderOptions options;
  options.ice = ice_;
  const PcScreen screen = ReadScreen(m);
  const RowMode screen_mode = RowModeOf(screen);
  const int fh = CellHeight(font_);
  const int width = PcScreen::kMaxColumns * CellWidth(font_, PcScreen::kMaxColumns);
  const int rows = int(modes_.size()) + PcScreen::kRows;
  const int height = rows * fh;
  const int out_height = four_three_ ? FourThreeRows(height, PcScreen::kRows * fh, width) : height;
  return EncodeStretchedPng(
      width, height, out_height, fh,
      [&](int y, uint8_t* out) {
        size_t r = size_t(y / fh);
        if (r < modes_.size()) {
          DrawRowCells(modes_[r], &cells_[r * 2 * PcScreen::kMaxColumns], 0, modes_[r].columns,
                       font_, options, out, size_t(width));
        } else {
          int sr = int(r - modes_.size());
          DrawRowCells(screen_mode, &screen.cells[screen.offset(sr, 0)], 0, screen.columns, font_,
                       options, out, size_t(width));
        }
      },
      level);
}

void CanvasObserver::moment(const platform::Machine& m) {
  std::vector<uint8_t> bytes = encode(m);
  std::string error;
  if (bytes.empty()) error = file_.next_path() + ": cannot encode the PNG";
  if (!error.empty() || !file_.write(bytes.data(), bytes.size(), error)) {
    if (error_.empty()) error_ = error;
    return;
  }
  ++pictures_;
}

}  // namespace host
