#include "host/media/pc_font.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "host/media/font.h"

namespace {

bool HaveFontsPc() {
  return std::filesystem::exists(std::string(host::kPcFontDir) + "/Px_IBM_VGA8.ttf");
}

int Ink(const host::PsfFont& f, uint8_t ch) {
  int n = 0;
  for (int y = 0; y < f.height(); ++y)
    for (int x = 0; x < f.width(); ++x) n += f.pixel(ch, x, y);
  return n;
}

TEST(PcFont, EveryAdaptersFontFillsItsCellGrid) {
  if (!HaveFontsPc()) GTEST_SKIP() << "no fonts-pc";
  struct Case {
    host::PcFont font;
    int width, height;
  };
  for (Case c : {Case{host::PcFont::cga, 8, 8}, Case{host::PcFont::ega, 8, 14},
                 Case{host::PcFont::mda, 9, 14}, Case{host::PcFont::vga, 8, 16},
                 Case{host::PcFont::vga9, 9, 16}}) {
    SCOPED_TRACE(host::FaceOf(c.font).name);
    host::PsfFont f;
    std::string error;
    std::vector<uint8_t> spilled;
    ASSERT_TRUE(host::LoadPcFont(c.font, f, error, host::kPcFontDir, &spilled)) << error;
    // No ink outside the cell, but for the MDA's Y, whose outline has one
    // pixel on the line above its cell (left out).
    EXPECT_EQ(spilled,
              c.font == host::PcFont::mda ? std::vector<uint8_t>{0x59} : std::vector<uint8_t>{});
    EXPECT_EQ(f.width(), c.width);
    EXPECT_EQ(f.height(), c.height);
    EXPECT_EQ(Ink(f, 0xDB), c.width * c.height);  // the full block fills it
    EXPECT_EQ(Ink(f, 0x00), 0);
    EXPECT_EQ(Ink(f, 0x20), 0);
    EXPECT_EQ(Ink(f, 0xFF), 0);
    // The half blocks split the cell's width and height between them.
    for (int y = 0; y < c.height; ++y) {
      EXPECT_NE(f.pixel(0xDC, 0, y), f.pixel(0xDF, 0, y)) << y;
      for (int x = 0; x < 8; ++x) EXPECT_NE(f.pixel(0xDD, x, y), f.pixel(0xDE, x, y)) << x;
    }
    int drawn = 0;
    for (int b = 1; b < 256; ++b)
      if (b != 0x20 && b != 0xFF) drawn += Ink(f, uint8_t(b)) > 0;
    EXPECT_EQ(drawn, 253);
  }
}

TEST(PcFont, VgaGlyphsAgreeWithTheConsoleFontButAFew) {
  if (!HaveFontsPc() || !std::filesystem::exists(host::kDefaultFontPath))
    GTEST_SKIP() << "no fonts-pc or no console font";
  host::PsfFont rom, console;
  std::string error;
  ASSERT_TRUE(host::LoadPcFont(host::PcFont::vga, rom, error)) << error;
  ASSERT_TRUE(host::LoadFont(host::kDefaultFontPath, console, error)) << error;
  std::set<int> differ;
  for (int b = 0; b < 256; ++b)
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x)
        if (rom.pixel(uint8_t(b), x, y) != console.pixel(uint8_t(b), x, y)) differ.insert(b);
  // The 33 glyphs where console-data drew shapes of its own: the ROM's zero
  // is dotted, not slashed; its M T V W X Y Z m v w x are seven pixels wide;
  // and @, -, the left-right arrow, the ae ligature, the cent, yen and peseta
  // signs, the halves and quarters and the Greek letters are its own.
  const std::set<int> rom_own = {0x1D, 0x2D, 0x30, 0x40, 0x4D, 0x54, 0x56, 0x57, 0x58, 0x59, 0x5A,
                                 0x6D, 0x76, 0x77, 0x78, 0x91, 0x9B, 0x9D, 0x9E, 0xAB, 0xAC, 0xE0,
                                 0xE2, 0xE3, 0xE4, 0xE5, 0xE7, 0xE8, 0xE9, 0xEA, 0xED, 0xEE, 0xF4};
  EXPECT_EQ(differ, rom_own);
}

TEST(PcFont, NamesAndMissingFiles) {
  EXPECT_EQ(host::PcFontNamed("vga9"), host::PcFont::vga9);
  EXPECT_EQ(host::PcFontNamed("mda"), host::PcFont::mda);
  EXPECT_FALSE(host::PcFontNamed("VGA"));
  EXPECT_FALSE(host::PcFontNamed("f.psf"));
  host::PsfFont f;
  std::string error;
  EXPECT_FALSE(host::LoadPcFont(host::PcFont::cga, f, error, "/nonexistent"));
  EXPECT_NE(error.find("/nonexistent/Px_IBM_CGA.ttf"), std::string::npos) << error;
  EXPECT_FALSE(f.loaded());
}

TEST(PcFont, WithoutFontsPcAutoDrawsTheConsoleFontAndANamedFontIsRefused) {
  if (!std::filesystem::exists(host::kDefaultFontPath)) GTEST_SKIP() << "no console font";
  host::PictureLook vga9;
  vga9.pc = host::PcFont::vga9;
  std::string error;
  host::FontBook automatic(true, "/nonexistent");
  const host::PsfFont* f = automatic.font(vga9, error);
  ASSERT_NE(f, nullptr) << error;
  EXPECT_EQ(f->width(), 8);
  EXPECT_EQ(f->height(), 16);
  EXPECT_EQ(automatic.font(vga9, error), f);  // read once
  host::FontBook named(false, "/nonexistent");
  EXPECT_EQ(named.font(vga9, error), nullptr);
  EXPECT_NE(error.find("Px_IBM_VGA9.ttf"), std::string::npos) << error;
}

TEST(PcFont, AFontWrittenAsPsfReadsBackToTheSameGlyphsForEveryByte) {
  // Glyphs 9 wide (two bytes a line) that differ for every byte and line.
  std::vector<uint8_t> bits;
  for (int b = 0; b < 256; ++b)
    for (int y = 0; y < 3; ++y) bits.insert(bits.end(), {uint8_t(b ^ (y * 37)), uint8_t(y << 7)});
  const host::PsfFont f = host::PsfFont::FromCp437Glyphs(9, 3, bits);
  ASSERT_TRUE(f.loaded());
  host::PsfFont back;
  std::string error;
  ASSERT_TRUE(back.parse(f.psf2(), error)) << error;
  EXPECT_TRUE(back.has_unicode_table());
  ASSERT_EQ(back.width(), 9);
  ASSERT_EQ(back.height(), 3);
  for (int b = 1; b < 256; ++b) {  // 00h draws as the space does
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 9; ++x)
        ASSERT_EQ(back.pixel(uint8_t(b), x, y), f.pixel(uint8_t(b), x, y)) << b;
  }
  EXPECT_FALSE(host::PsfFont::FromCp437Glyphs(8, 16, bits).loaded());  // a wrong size
}

}  // namespace
