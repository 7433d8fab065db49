// Small PSF fonts made in the test, in an order that is not the PC's, so that
// a lookup that ignores the font's Unicode table shows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/psf_font.h"

namespace fonttest {

struct Glyph {
  std::vector<uint8_t> rows;       // one byte a scan line (8 wide)
  std::vector<char32_t> codes;     // the code points it draws
  std::vector<char32_t> sequence;  // an extra combining sequence (skipped by readers)
};

inline void PutUtf8(std::vector<uint8_t>& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(uint8_t(cp));
  } else if (cp < 0x800) {
    out.push_back(uint8_t(0xC0 | (cp >> 6)));
    out.push_back(uint8_t(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(uint8_t(0xE0 | (cp >> 12)));
    out.push_back(uint8_t(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(uint8_t(0x80 | (cp & 0x3F)));
  }
}

inline void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// A PSF2 font 8 wide and `height` high with a UTF-8 Unicode table.
inline std::vector<uint8_t> Psf2(const std::vector<Glyph>& glyphs, uint32_t height) {
  std::vector<uint8_t> b = {0x72, 0xB5, 0x4A, 0x86};
  PutLe32(b, 0);   // version
  PutLe32(b, 32);  // header size
  PutLe32(b, 1);   // has a Unicode table
  PutLe32(b, uint32_t(glyphs.size()));
  PutLe32(b, height);  // bytes a glyph
  PutLe32(b, height);
  PutLe32(b, 8);
  for (const Glyph& g : glyphs) {
    std::vector<uint8_t> rows = g.rows;
    rows.resize(height, 0);
    b.insert(b.end(), rows.begin(), rows.end());
  }
  for (const Glyph& g : glyphs) {
    for (char32_t c : g.codes) PutUtf8(b, c);
    if (!g.sequence.empty()) {
      b.push_back(0xFE);
      for (char32_t c : g.sequence) PutUtf8(b, c);
    }
    b.push_back(0xFF);
  }
  return b;
}

// A PSF1 font of 256 glyphs (8 wide) with a 16-bit Unicode table; glyphs past
// the ones given are blank and draw nothing.
inline std::vector<uint8_t> Psf1(const std::vector<Glyph>& glyphs, uint8_t height) {
  std::vector<uint8_t> b = {0x36, 0x04, 0x02, height};
  for (size_t i = 0; i < 256; ++i) {
    std::vector<uint8_t> rows = i < glyphs.size() ? glyphs[i].rows : std::vector<uint8_t>{};
    rows.resize(height, 0);
    b.insert(b.end(), rows.begin(), rows.end());
  }
  auto put16 = [&](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  for (size_t i = 0; i < 256; ++i) {
    if (i < glyphs.size()) {
      for (char32_t c : glyphs[i].codes) put16(c);
      if (!glyphs[i].sequence.empty()) {
        put16(0xFFFE);
        for (char32_t c : glyphs[i].sequence) put16(c);
      }
    }
    put16(0xFFFF);
  }
  return b;
}

// Glyph shapes for the pictures: a blank, a full block, a single dot at the
// top left, and a left half.
inline std::vector<uint8_t> Rows(uint8_t value, size_t height = 16) {
  return std::vector<uint8_t>(height, value);
}
inline std::vector<uint8_t> Dot() {
  std::vector<uint8_t> r(16, 0);
  r[0] = 0x80;
  return r;
}

// A font in its own order: blank (space), a dot ('A' and the smiley U+263A),
// the left half block, the full block.
inline std::vector<Glyph> TestGlyphs() {
  return {
      {Rows(0x00), {U' '}, {}},
      {Dot(), {U'A', U'\u263A'}, {U'A', U'\u0301'}},
      {Rows(0xF0), {U'\u258C'}, {}},
      {Rows(0xFF), {U'\u2588'}, {}},
  };
}

// The test font read as the programs read a font: a 16-line font whose glyphs
// stand in their own order.
inline host::PsfFont TestFont() {
  host::PsfFont f;
  std::string error;
  EXPECT_TRUE(f.parse(Psf2(TestGlyphs(), 16), error)) << error;
  return f;
}

}  // namespace fonttest
