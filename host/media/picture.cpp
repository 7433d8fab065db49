#include "host/media/picture.h"

#include <zlib.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "host/media/output_file.h"
#include "host/media/path_template.h"

namespace host {

namespace {

// The PNG format, written straight with zlib: the signature, the header, the
// palette, the pixel rows (filter type 0 before each) deflated as one zlib
// stream in IDAT chunks, the end. The rows are deflated in pieces of about
// kPieceBytes, each raw deflate stream ended by a sync flush at a byte
// boundary (the last by the stream's end) and the pieces' Adler-32 sums
// joined, so that the pieces of a tall picture can be deflated at once on
// every core; the pieces are the same whether they are, so the file is too.
constexpr size_t kPieceBytes = 256 * 1024;
constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t n) {
  PutU32(out, uint32_t(n));
  out.insert(out.end(), type, type + 4);
  if (n) out.insert(out.end(), data, data + n);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
  if (n) crc = crc32_z(crc, data, n);
  PutU32(out, uint32_t(crc));
}

// A raw deflate stream kept by each thread for its pieces, reset between them.
struct Deflater {
  z_stream z{};
  int level = -2;  // none yet
  ~Deflater() {
    if (level != -2) deflateEnd(&z);
  }
  z_stream* at(int want) {
    if (level != want) {
      if (level != -2) deflateEnd(&z);
      z = z_stream{};
      if (deflateInit2(&z, want, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        level = -2;
        return nullptr;
      }
      level = want;
    } else if (deflateReset(&z) != Z_OK) {
      return nullptr;
    }
    return &z;
  }
};

// The zlib header of a stream deflated at `level` (32K window).
void PutZlibHeader(std::vector<uint8_t>& out, int level) {
  const unsigned flevel = level == Z_DEFAULT_COMPRESSION || level == 6 ? 2
                          : level <= 1                                 ? 0
                          : level <= 5                                 ? 1
                                                                       : 3;
  const unsigned cmf = 0x78, flg0 = flevel << 6;
  out.push_back(uint8_t(cmf));
  out.push_back(uint8_t(flg0 + (31 - (cmf * 256 + flg0) % 31) % 31));
}

// One piece of the rows, as its IDAT chunk (the first with the zlib header).
struct Piece {
  std::vector<uint8_t> chunk;
  uLong adler = 1;
  size_t raw = 0;
  bool ok = false;
};

// What the encoder is given: the picture's size and its rows, a band at a time.
struct PngJob {
  int width = 0;
  int height = 0;
  bool indexed = false;  // 4-bit palette indices, else 8-bit RGB
  int level = kPngLevel;
  int band = 1;  // rows that `rows` fills at once
  // Writes rows `first`.. `first + band` (fewer at the end) as the PNG holds
  // them, each after its filter byte, at `out`; may run on several threads at
  // once for different bands.
  std::function<void(int first, int count, uint8_t* out)> rows;
};

size_t RowBytes(const PngJob& job) {
  return 1 + (job.indexed ? (size_t(job.width) + 1) / 2 : size_t(job.width) * 3);
}

void DeflatePiece(const PngJob& job, int first, int count, bool head, bool last, Piece& piece) {
  // Each thread's stream and buffers, kept from piece to piece: large
  // buffers taken anew would be new pages from the system each time.
  thread_local Deflater deflater;
  thread_local std::vector<uint8_t> raw, data;
  const size_t row_bytes = RowBytes(job);
  raw.resize(row_bytes * size_t(count));
  for (int y = first; y < first + count; y += job.band)
    job.rows(y, std::min(job.band, first + count - y), &raw[row_bytes * size_t(y - first)]);
  piece.raw = raw.size();
  piece.adler = adler32_z(1L, raw.data(), raw.size());
  z_stream* z = deflater.at(job.level);
  if (!z) return;
  data.clear();
  if (head) PutZlibHeader(data, job.level);
  const size_t at = data.size();
  data.resize(at + deflateBound(z, uLong(raw.size())) + 16);
  z->next_in = raw.data();
  z->avail_in = uInt(raw.size());
  z->next_out = data.data() + at;
  z->avail_out = uInt(data.size() - at);
  const int rc = deflate(z, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (rc != (last ? Z_STREAM_END : Z_OK) || z->avail_in != 0) return;
  data.resize(data.size() - z->avail_out);
  PutChunk(piece.chunk, "IDAT", data.data(), data.size());
  piece.ok = true;
}

std::vector<uint8_t> Encode(const PngJob& job, PictureWorkers* workers) {
  if (job.width <= 0 || job.height <= 0 || job.band <= 0) return {};
  const size_t row_bytes = RowBytes(job);
  const int per_piece = std::max(job.band, int(kPieceBytes / row_bytes) / job.band * job.band);
  const int count = (job.height + per_piece - 1) / per_piece;
  std::vector<Piece> pieces(static_cast<size_t>(count));
  std::vector<std::function<void()>> work;
  work.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    const int first = i * per_piece;
    work.push_back([&, i, first] {
      DeflatePiece(job, first, std::min(per_piece, job.height - first), i == 0, i == count - 1,
                   pieces[size_t(i)]);
    });
  }
  RunPieces(workers, work);

  std::vector<uint8_t> out(kSignature, kSignature + sizeof kSignature);
  uint8_t ihdr[13];
  const uint32_t w = uint32_t(job.width), h = uint32_t(job.height);
  for (int k = 0; k < 4; ++k) {
    ihdr[k] = uint8_t(w >> (24 - 8 * k));
    ihdr[4 + k] = uint8_t(h >> (24 - 8 * k));
  }
  ihdr[8] = job.indexed ? 4 : 8;       // bit depth
  ihdr[9] = job.indexed ? 3 : 2;       // colour type: palette, or RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filtering, no interlace
  PutChunk(out, "IHDR", ihdr, sizeof ihdr);
  if (job.indexed) {
    uint8_t palette[16 * 3];
    for (int i = 0; i < 16; ++i) {
      const uint32_t rgb = PcColor(i);
      palette[3 * i] = uint8_t(rgb >> 16);
      palette[3 * i + 1] = uint8_t(rgb >> 8);
      palette[3 * i + 2] = uint8_t(rgb);
    }
    PutChunk(out, "PLTE", palette, sizeof palette);
  }
  uLong adler = 1;
  for (const Piece& p : pieces) {
    if (!p.ok) return {};
    adler = adler32_combine(adler, p.adler, z_off_t(p.raw));
    out.insert(out.end(), p.chunk.begin(), p.chunk.end());
  }
  uint8_t sum[4];
  for (int k = 0; k < 4; ++k) sum[k] = uint8_t(adler >> (24 - 8 * k));
  PutChunk(out, "IDAT", sum, sizeof sum);
  PutChunk(out, "IEND", nullptr, 0);
  return out;
}

}  // namespace

std::vector<uint8_t> EncodeIndexedPng(int width, int height, int band,
                                      const std::function<void(int, uint8_t*)>& fill, int level,
                                      PictureWorkers* workers) {
  PngJob job;
  job.width = width;
  job.height = height;
  job.indexed = true;
  job.level = level;
  job.band = band;
  const size_t row_bytes = RowBytes(job);
  job.rows = [&](int first, int count, uint8_t* out) {
    thread_local std::vector<uint8_t> pixels;
    pixels.resize(size_t(width) * size_t(band));
    fill(first, pixels.data());
    for (int r = 0; r < count; ++r) {
      const uint8_t* p = &pixels[size_t(r) * size_t(width)];
      uint8_t* q = out + size_t(r) * row_bytes;
      *q++ = 0;  // filter type None: a palette picture gains nothing from the others
      const size_t pairs = size_t(width) / 2;
      for (size_t i = 0; i < pairs; ++i) q[i] = uint8_t(p[2 * i] << 4 | p[2 * i + 1]);
      if (width % 2) q[pairs] = uint8_t(p[width - 1] << 4);
    }
  };
  return Encode(job, workers);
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
                                        const std::function<void(int, uint8_t*)>& fill, int level,
                                        PictureWorkers* workers) {
  if (out_height == height) return EncodeIndexedPng(width, height, band, fill, level, workers);
  // Each thread draws the band of the picture's rows it needs into a buffer of
  // its own, kept while the rows it gives come from that band; the pieces of
  // one picture may be deflated on several threads at once.
  static std::atomic<uint64_t> pictures{0};
  const uint64_t picture = ++pictures;
  struct Band {
    uint64_t picture = 0;
    int first = -1;
    std::vector<uint8_t> pixels;
  };
  return EncodeIndexedPng(
      width, out_height, 1,
      [&](int y, uint8_t* out) {
        thread_local Band b;
        const int sy = SourceRow(y, height, out_height);
        const int first = sy - sy % band;
        if (b.picture != picture || b.first != first) {
          b.pixels.resize(size_t(width) * size_t(band));
          fill(first, b.pixels.data());
          b.picture = picture;
          b.first = first;
        }
        std::memcpy(out, &b.pixels[size_t(sy - first) * size_t(width)], size_t(width));
      },
      level, workers);
}

std::vector<uint8_t> EncodeScreenPng(const PcScreen& s, const PsfFont& font,
                                     const RenderOptions& options, int level,
                                     PictureWorkers* workers) {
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
      level, workers);
}

std::vector<uint8_t> EncodePng(const RgbImage& image) {
  PngJob job;
  job.width = image.width;
  job.height = image.height;
  const size_t line = size_t(image.width) * 3;
  job.rows = [&](int first, int count, uint8_t* out) {
    for (int r = 0; r < count; ++r) {
      out[r * (line + 1)] = 0;
      std::memcpy(&out[r * (line + 1) + 1], &image.rgb[size_t(first + r) * line], line);
    }
  };
  return Encode(job, nullptr);
}

bool WritePng(const std::string& path, const RgbImage& image, std::string& error) {
  std::vector<uint8_t> bytes = EncodePng(image);
  if (bytes.empty()) {
    error = path + ": cannot encode the PNG";
    return false;
  }
  return WholeFile(path).write(bytes.data(), bytes.size(), error);
}

PictureFiles::Slot PictureFiles::take() {
  Slot slot;
  slot.path = names_.reserve();
  std::shared_ptr<WholeFile>& file = files_[slot.path];
  slot.follows = file != nullptr;
  if (!file) file = std::make_shared<WholeFile>(slot.path);
  slot.file = file;
  slot.ticket = order_.take();
  return slot;
}

void PictureFiles::write(const Slot& slot, const std::vector<uint8_t>& bytes) {
  if (slot.follows) order_.wait_turn(slot.ticket);
  std::string error;
  if (bytes.empty()) error = slot.path + ": cannot encode the PNG";
  const bool ok = error.empty() && slot.file->write(bytes.data(), bytes.size(), error);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (ok) {
      ++written_;
    } else if (error_.empty()) {
      error_ = error;
    }
  }
  order_.done(slot.ticket);
}

unsigned PictureFiles::written() const {
  std::lock_guard<std::mutex> lock(mu_);
  return written_;
}

std::string PictureFiles::error() const {
  std::lock_guard<std::mutex> lock(mu_);
  return error_;
}

void PictureObserver::moment(const platform::Machine& m) {
  RenderOptions options;
  options.ice = ice_;
  options.four_three = four_three_;
  // The screen as it is now; the picture drawn, deflated and written on a
  // worker while the PC goes on.
  auto screen = std::make_shared<const PcScreen>(ReadScreen(m));
  auto job = [this, screen, font = font_, options, slot = file_.take()] {
    file_.write(slot, EncodeScreenPng(*screen, *font, options, kPngLevel));
  };
  if (workers_) {
    workers_->submit(std::move(job));
  } else {
    job();
  }
}

void CanvasObserver::file_opened(const platform::Machine&, const platform::OpenedFile& file) {
  file_.opened(file);
  rows_.clear();
}

void CanvasObserver::scrolling(const platform::Machine& m, uint8_t page, uint8_t top, uint8_t,
                               uint8_t lines) {
  if (rows_.scrolling(m, page, top, lines) && warn_)
    warn_(file_.next_path() + ": the canvas keeps the first " + std::to_string(rows_.max_rows()) +
          " rows that scrolled by; the rest are left out");
}

// The rows that went by and the screen, as they were at a moment.
struct CanvasObserver::Rows {
  std::vector<uint8_t> cells;
  std::vector<RowMode> modes;
  PcScreen screen;
};

std::vector<uint8_t> CanvasObserver::encode(const Rows& rows, const PsfFont& font,
                                            const RenderOptions& options, int level,
                                            PictureWorkers* workers) {
  const RowMode screen_mode = RowModeOf(rows.screen);
  const int fh = CellHeight(font);
  const int width = PcScreen::kMaxColumns * CellWidth(font, PcScreen::kMaxColumns);
  const size_t kept = rows.modes.size();
  const int height = (int(kept) + PcScreen::kRows) * fh;
  const int out_height =
      options.four_three ? FourThreeRows(height, PcScreen::kRows * fh, width) : height;
  return EncodeStretchedPng(
      width, height, out_height, fh,
      [&](int y, uint8_t* out) {
        size_t r = size_t(y / fh);
        if (r < kept) {
          DrawRowCells(rows.modes[r], &rows.cells[r * 2 * PcScreen::kMaxColumns], 0,
                       rows.modes[r].columns, font, options, out, size_t(width));
        } else {
          const PcScreen& s = rows.screen;
          DrawRowCells(screen_mode, &s.cells[s.offset(int(r - kept), 0)], 0, s.columns, font,
                       options, out, size_t(width));
        }
      },
      level, workers);
}

std::vector<uint8_t> CanvasObserver::encode(const platform::Machine& m, int level) const {
  RenderOptions options;
  options.ice = ice_;
  options.four_three = four_three_;
  Rows rows{rows_.cells(), rows_.modes(), ReadScreen(m)};
  return encode(rows, *font_, options, level, workers_);
}

void CanvasObserver::moment(const platform::Machine& m) {
  RenderOptions options;
  options.ice = ice_;
  options.four_three = four_three_;
  auto rows = std::make_shared<const Rows>(Rows{rows_.cells(), rows_.modes(), ReadScreen(m)});
  auto job = [this, rows, font = font_, options, slot = file_.take()] {
    file_.write(slot, encode(*rows, *font, options, kPngLevel, workers_));
  };
  if (workers_) {
    workers_->submit(std::move(job));
  } else {
    job();
  }
}

}  // namespace host
