// The PC's character generator for the window, the pictures and the web page:
// a PSF console font (version 1 or 2) read from its bytes, whose glyphs are
// looked up by CP437 byte through the font's own Unicode table, so a font in
// any order draws the PC's code page. Reading a font file (gzip'd or not) is
// the host's (host/media/font.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace host {

class PsfFont {
 public:
  // Reads a font from its bytes (already uncompressed); false with the reason
  // in `error`.
  bool parse(const std::vector<uint8_t>& bytes, std::string& error);
  // A font of the 256 glyphs of code page 437 in byte order: `bits` holds
  // 256 x height scan lines of (width + 7) / 8 bytes, the leftmost pixel in
  // the top bit of the first.
  static PsfFont FromCp437Glyphs(int width, int height, std::vector<uint8_t> bits);
  // The font as a PSF2 file with a Unicode table, which parse() reads back
  // to the same glyphs for every byte (the web page's fonts are these).
  std::vector<uint8_t> psf2() const;

  bool loaded() const { return glyph_count_ > 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool has_unicode_table() const { return has_table_; }
  // The glyph index that draws CP437 byte `ch`.
  uint32_t glyph_of(uint8_t ch) const { return glyph_of_[ch]; }
  // The glyph index of code point `cp`, or -1 when the font's table has none
  // (without a table: the index itself for cp below the glyph count).
  int64_t glyph_of_unicode(char32_t cp) const;
  // True where CP437 byte `ch` has ink at column x, scan line y of its cell.
  bool pixel(uint8_t ch, int x, int y) const {
    const uint8_t* row = &bits_[(size_t(glyph_of_[ch]) * height_ + size_t(y)) * row_bytes_];
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
  // Scan line y of CP437 byte `ch`'s glyph: (width + 7) / 8 bytes, the leftmost pixel
  // in the top bit of the first.
  const uint8_t* scan_line(uint8_t ch, int y) const {
    return &bits_[(size_t(glyph_of_[ch]) * height_ + size_t(y)) * row_bytes_];
  }

 private:
  // The font's Unicode table in [p, end).
  void read_table(const uint8_t* p, const uint8_t* end, bool psf1);
  void map_cp437();

  int width_ = 0;
  int height_ = 0;
  size_t row_bytes_ = 0;
  size_t glyph_count_ = 0;
  bool has_table_ = false;
  std::vector<uint8_t> bits_;                         // glyph_count x height x row_bytes
  std::vector<std::pair<char32_t, uint32_t>> table_;  // code point -> glyph, sorted
  std::array<uint32_t, 256> glyph_of_{};
};

}  // namespace host
