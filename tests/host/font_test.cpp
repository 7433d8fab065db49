#include "host/font.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/font_fixture.h"
#include "tests/support/harness.h"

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
  ASSERT_TRUE(f.load(host::kDefaultFontPath, error)) << error;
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
    ASSERT_TRUE(f.load(path, error)) << error;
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
  wide[28] = 200;  // a width the glyph size cannot hold
  const std::vector<std::vector<uint8_t>> cases = {{}, {'h', 'e', 'l', 'l', 'o'}, cut, wide};
  for (const auto& bytes : cases) {
    host::PsfFont f;
    std::string error;
    EXPECT_FALSE(f.parse(bytes, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(f.loaded());
  }
  host::PsfFont f;
  std::string error;
  EXPECT_FALSE(f.load("/nonexistent/font.psf", error));
  EXPECT_NE(error.find("/nonexistent/font.psf"), std::string::npos);
}

}  // namespace
