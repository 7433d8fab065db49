#include "host/media/font.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/harness.h"
#include "tests/support/host/font_fixture.h"

namespace {

int Ink(const host::PsfFont& f, uint8_t ch) {
  int n = 0;
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) n += f.pixel(ch, x, y);
  return n;
}

TEST(PsfFont, SystemFontDrawsTheCodePage) {
  if (!std::filesystem::exists(host::kDefaultFontPath)) GTEST_SKIP() << "no console font";
  host::PsfFont f;
  std::string error;
  ASSERT_TRUE(host::LoadFont(host::kDefaultFontPath, f, error)) << error;
  EXPECT_EQ(f.width(), 8);
  EXPECT_EQ(f.height(), 16);
  EXPECT_TRUE(f.has_unicode_table());
  EXPECT_EQ(Ink(f, 0xDB), 8 * 16);  // full block
  EXPECT_EQ(Ink(f, 0x20), 0);
  EXPECT_EQ(Ink(f, 0x00), 0);
  // Left and right half blocks split the cell between them.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(f.pixel(0xDD, x, y), x < 4);
      EXPECT_EQ(f.pixel(0xDE, x, y), x >= 4);
    }
  // The upper and lower half blocks stack into the cell (the PC's upper half
  // is seven lines of sixteen), one above the other.
  for (int y = 0; y < 16; ++y) {
    EXPECT_NE(f.pixel(0xDF, 0, y), f.pixel(0xDC, 0, y)) << y;
    if (y > 0) {
      EXPECT_LE(f.pixel(0xDF, 0, y), f.pixel(0xDF, 0, y - 1)) << y;
    }
  }
  // Every byte of the code page finds a glyph of its own, blanks aside.
  int drawn = 0;
  for (int b = 1; b < 256; ++b)
    if (b != 0x20 && b != 0xFF) drawn += Ink(f, uint8_t(b)) > 0;
  EXPECT_EQ(drawn, 253);
}

TEST(PsfFont, GlyphsAreFoundThroughTheUnicodeTable) {
  // The same font as PSF2 (UTF-8 table), as PSF1 (16-bit table) and gzip'd.
  harness::TempDir dir;
  std::vector<uint8_t> psf2 = fonttest::Psf2(fonttest::TestGlyphs(), 16);
  std::vector<uint8_t> psf1 = fonttest::Psf1(fonttest::TestGlyphs(), 16);
  std::string gz = (dir.path() / "f.psf.gz").string();
  gzFile out = gzopen(gz.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  gzwrite(out, psf2.data(), unsigned(psf2.size()));
  gzclose(out);
  std::string plain1 = dir.write("f1.psf", std::string(psf1.begin(), psf1.end())).string();

  for (const std::string& path : {gz, plain1}) {
    SCOPED_TRACE(path);
    host::PsfFont f;
    std::string error;
    ASSERT_TRUE(host::LoadFont(path, f, error)) << error;
    EXPECT_EQ(f.height(), 16);
    EXPECT_EQ(f.glyph_of(0x20), 0u);
    EXPECT_EQ(f.glyph_of('A'), 1u);
    EXPECT_EQ(f.glyph_of(0x01), 1u);  // U+263A shares the glyph
    EXPECT_EQ(f.glyph_of(0xDD), 2u);
    EXPECT_EQ(f.glyph_of(0xDB), 3u);
    // Bytes the font lacks draw as its blank; a sequence is no mapping.
    EXPECT_EQ(f.glyph_of('B'), 0u);
    EXPECT_EQ(f.glyph_of_unicode(U'\u0301'), -1);
    EXPECT_EQ(Ink(f, 0xDB), 128);
    EXPECT_TRUE(f.pixel('A', 0, 0));
    EXPECT_FALSE(f.pixel('A', 1, 0));
  }
}

TEST(PsfFont, BrokenFilesAreRefusedWithAReason) {
  std::vector<uint8_t> good = fonttest::Psf2(fonttest::TestGlyphs(), 16);
  std::vector<uint8_t> cut(good.begin(), good.begin() + 40);
  std::vector<uint8_t> wide = good;
  wide[28] = 200;                      // a width the glyph size cannot hold
  std::vector<uint8_t> widest = good;  // the largest widths a header can name
  for (int i = 28; i < 32; ++i) widest[size_t(i)] = 0xFF;
  std::vector<uint8_t> widest_int = widest;
  widest_int[31] = 0x7F;
  const std::vector<std::vector<uint8_t>> cases = {
      {}, {'h', 'e', 'l', 'l', 'o'}, cut, wide, widest, widest_int};
  for (const auto& bytes : cases) {
    host::PsfFont f;
    std::string error;
    EXPECT_FALSE(f.parse(bytes, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(f.loaded());
  }
  host::PsfFont f;
  std::string error;
  EXPECT_FALSE(host::LoadFont("/nonexistent/font.psf", f, error));
  EXPECT_NE(error.find("/nonexistent/font.psf"), std::string::npos);
}

TEST(PsfFont, WhatCannotBeAFontIsRefusedAtOnce) {
  // Nothing here is read without a bound or waited on: a FIFO with no writer,
  // an endless device, a folder, a file larger than any font, and a small
  // gzip file that would unpack into more than any font.
  harness::TempDir dir;
  std::string fifo = (dir.path() / "fifo.psf").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string huge = dir.write("huge.psf", "").string();
  std::filesystem::resize_file(huge, host::kMaxFontFileBytes + 1);  // sparse
  std::string bomb = (dir.path() / "bomb.psf.gz").string();
  gzFile out = gzopen(bomb.c_str(), "wb9");
  ASSERT_NE(out, nullptr);
  std::vector<uint8_t> psf = fonttest::Psf2(fonttest::TestGlyphs(), 16);
  gzwrite(out, psf.data(), unsigned(psf.size()));
  std::vector<uint8_t> zeros(1 << 20, 0);
  for (uint64_t n = 0; n < host::kMaxFontBytes; n += zeros.size())
    gzwrite(out, zeros.data(), unsigned(zeros.size()));
  gzclose(out);
  ASSERT_LT(std::filesystem::file_size(bomb), 64u * 1024);
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {fifo, "not a font file (not a regular file)"},
      {"/dev/zero", "not a font file (not a regular file)"},
      {dir.path().string(), "not a font file (not a regular file)"},
      {huge, "larger than a console font can be"},
      {bomb, "larger than a console font can be, uncompressed"},
      {(dir.path() / "missing.psf").string(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    host::PsfFont f;
    std::string error;
    EXPECT_FALSE(host::LoadFont(c.path, f, error));
    EXPECT_EQ(error, c.path + ": " + c.reason);
    EXPECT_FALSE(f.loaded());
  }
  // Within the bounds a font loads, however it was padded.
  std::string padded = (dir.path() / "padded.psf").string();
  psf.resize(host::kMaxFontBytes, 0);
  dir.write("padded.psf", std::string(psf.begin(), psf.end()));
  host::PsfFont f;
  std::string error;
  EXPECT_TRUE(host::LoadFont(padded, f, error)) << error;
}

}  // namespace
