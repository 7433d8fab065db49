#include "host/picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/font.h"
#include "tests/host/font_fixture.h"
#include "tests/support/harness.h"

namespace {

// Parses the font anew on each call. A failed parse is recorded but does not stop the test, since
// EXPECT lets the function go on and return f.
host::PsfFont TestFont() {
  host::PsfFont f;
  std::string error;
  EXPECT_TRUE(f.parse(fonttest::Psf2(fonttest::TestGlyphs(), 16), error)) << error;
  return f;
}

// A screen of blanks in 07h with the given cells set.
struct Screen {
  host::PcScreen s;
  explicit Screen(uint8_t mode = 3, int columns = 80, bool mono = false) {
    // Cells are pairs of character and attribute, hence the step of 2. The whole array is filled,
    // whatever the number of columns.
    for (size_t i = 0; i < s.cells.size(); i += 2) {
      s.cells[i] = 0x20;
      s.cells[i + 1] = 0x07;
    }
    // Nothing here checks that mode, columns and adapter agree: a caller wanting mode 1 must also
    // pass 40 columns, and one wanting mode 7 must pass mono.
    s.mode = mode;
    s.columns = columns;
    s.adapter = mono ? platform::Adapter::mono : platform::Adapter::color;
  }
  void set(int row, int col, uint8_t ch, uint8_t attr) { s.set(row, col, ch, attr); }
};

// Decodes a PNG file with libpng into 8-bit RGB.
host::RgbImage ReadPng(const std::string& path) {
  host::RgbImage img;
  png_image image;
  // libpng's simplified interface wants the structure zeroed and its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return img;
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which depends on it. Asking for RGB makes libpng expand a palette picture too.
  image.format = PNG_FORMAT_RGB;
  img.width = int(image.width);
  img.height = int(image.height);
  img.rgb.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, so the buffer can be compared byte for
  // byte.
  if (!png_image_finish_read(&image, nullptr, img.rgb.data(), 0, nullptr)) return {};
  return img;
}

TEST(RenderScreen, TextCellsInTheSixteenColours) {
  Screen sc;
  sc.set(0, 0, 0xDB, 0x1E);    // full block, yellow on blue
  sc.set(0, 1, 0x20, 0x1E);    // blank, blue
  sc.set(0, 2, 'A', 0x4F);     // a dot, white on red
  sc.set(24, 79, 0xDD, 0x6A);  // left half, bright green on brown, bottom right
  host::RgbImage img = host::RenderScreen(sc.s, TestFont(), {});
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 400);
  EXPECT_EQ(img.pixel(0, 0), 0xFFFF55u);
  EXPECT_EQ(img.pixel(7, 15), 0xFFFF55u);
  EXPECT_EQ(img.pixel(8, 0), 0x0000AAu);
  EXPECT_EQ(img.pixel(16, 0), 0xFFFFFFu);  // the dot
  EXPECT_EQ(img.pixel(17, 0), 0xAA0000u);
  EXPECT_EQ(img.pixel(16, 1), 0xAA0000u);
  // Column 79 begins at x 632 and row 24 at y 384, so this is the cell's lowest line, in its left
  // half. The next check, at x 636, is the first pixel of the right half.
  EXPECT_EQ(img.pixel(632, 399), 0x55FF55u);
  EXPECT_EQ(img.pixel(636, 384), 0xAA5500u);
  EXPECT_EQ(img.pixel(24, 0), 0x000000u);  // blank in 07h
}

TEST(RenderScreen, TheBackgroundHasThreeBitsWithoutIce) {
  Screen sc;
  // F0h has bit 7 set. Without ice that bit means blinking and leaves background 7, grey; with ice
  // it belongs to the background, giving 15, white. The character is a blank, so only background
  // is seen.
  sc.set(1, 0, 0x20, 0xF0);
  EXPECT_EQ(host::RenderScreen(sc.s, TestFont(), {}).pixel(0, 16), 0xAAAAAAu);
  host::RenderOptions ice;
  ice.ice = true;
  EXPECT_EQ(host::RenderScreen(sc.s, TestFont(), ice).pixel(0, 16), 0xFFFFFFu);
}

TEST(RenderScreen, FortyColumnsAreDoubledInWidth) {
  Screen sc(1, 40);
  sc.set(0, 0, 'A', 0x0E);
  sc.set(0, 39, 0xDD, 0x0C);
  host::RgbImage img = host::RenderScreen(sc.s, TestFont(), {});
  ASSERT_EQ(img.width, 640);
  EXPECT_EQ(img.pixel(0, 0), 0xFFFF55u);
  EXPECT_EQ(img.pixel(1, 0), 0xFFFF55u);  // one dot of the font, two pixels
  EXPECT_EQ(img.pixel(2, 0), 0x000000u);
  // Cells are 16 pixels wide here, so column 39 begins at 39 * 16 = 624.
  EXPECT_EQ(img.pixel(624 + 7, 5), 0xFF5555u);  // left half: 4 dots, 8 pixels
  EXPECT_EQ(img.pixel(624 + 8, 5), 0x000000u);
}

TEST(RenderScreen, TheFontSetsTheCell) {
  // An 8x8 font: a 640x200 picture; the colour cursor's lines 6-7 are the
  // font's last two.
  host::PsfFont f;
  std::string error;
  ASSERT_TRUE(f.parse(fonttest::Psf2(fonttest::TestGlyphs(), 8), error)) << error;
  Screen sc;
  sc.set(24, 79, 0xDB, 0x0E);
  sc.s.cursor_visible = true;
  host::RenderOptions o;
  o.cursor = true;
  host::RgbImage img = host::RenderScreen(sc.s, f, o);
  ASSERT_EQ(img.width, 640);
  ASSERT_EQ(img.height, 200);
  EXPECT_EQ(img.pixel(639, 199), 0xFFFF55u);
  EXPECT_EQ(img.pixel(632, 192), 0xFFFF55u);
  // The cursor stands in the top left cell, a blank in 07h, so its lines are grey and the line
  // above them stays black.
  EXPECT_EQ(img.pixel(0, 5), 0x000000u);
  EXPECT_EQ(img.pixel(0, 6), 0xAAAAAAu);
  EXPECT_EQ(img.pixel(7, 7), 0xAAAAAAu);
}

TEST(RenderScreen, BlinkAndIce) {
  // 9Eh: yellow on blue, blinking; with --ice a bright blue background.
  struct Case {
    bool ice;
    bool blink_on;
    uint32_t ink;
    uint32_t back;
  };
  // In the off phase without ice the ink takes the background colour, so both are blue. With ice
  // nothing blinks, and the phase must make no difference.
  const Case cases[] = {
      {false, true, 0xFFFF55, 0x0000AA},
      {false, false, 0x0000AA, 0x0000AA},
      {true, false, 0xFFFF55, 0x5555FF},
      {true, true, 0xFFFF55, 0x5555FF},
  };
  Screen sc;
  sc.set(3, 3, 0xDD, 0x9E);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ice << c.blink_on);
    host::RenderOptions o;
    o.ice = c.ice;
    o.blink_on = c.blink_on;
    host::RgbImage img = host::RenderScreen(sc.s, TestFont(), o);
    EXPECT_EQ(img.pixel(24, 48), c.ink);
    EXPECT_EQ(img.pixel(31, 63), c.back);
  }
}

TEST(RenderScreen, MonochromeAttributes) {
  struct Case {
    uint8_t attr;
    uint32_t ink;
    uint32_t back;
    bool underline;
  };
  const Case cases[] = {
      {0x07, 0xAAAAAA, 0x000000, false}, {0x0F, 0xFFFFFF, 0x000000, false},
      {0x70, 0x000000, 0xAAAAAA, false}, {0x01, 0xAAAAAA, 0x000000, true},
      {0x09, 0xFFFFFF, 0x000000, true},  {0x00, 0x000000, 0x000000, false},
      {0x1F, 0xFFFFFF, 0x000000, false},  // colours the adapter cannot show
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.attr));
    Screen sc(7, 80, true);
    sc.set(0, 0, 0xDD, c.attr);
    sc.set(0, 1, 0x20, c.attr);
    host::RgbImage img = host::RenderScreen(sc.s, TestFont(), {});
    EXPECT_EQ(img.pixel(0, 0), c.ink);
    EXPECT_EQ(img.pixel(7, 0), c.back);
    EXPECT_EQ(img.pixel(10, 14), c.underline ? c.ink : c.back);  // under a blank
    EXPECT_EQ(img.pixel(10, 13), c.back);
  }
}

TEST(RenderScreen, GraphicsModesAtCellLevelInTheirPalettes) {
  struct Case {
    uint8_t mode;
    uint8_t color_select;
    uint8_t colour;  // the attribute byte: the colour the BIOS drew with
    uint32_t ink;
    uint32_t back;
  };
  // In modes 4 and 5 the low four bits of the colour select are the background, 10h makes the
  // palette bright and 20h picks palette 1: 11h is bright palette 0 on blue, so colour 2 is bright
  // red. In mode 6 the low four bits are the ink instead: 3Ah gives 10, bright green, on black.
  const Case cases[] = {
      {4, 0x30, 1, 0x55FFFF, 0x000000},  // the BIOS default: bright palette 1
      {4, 0x30, 2, 0xFF55FF, 0x000000}, {4, 0x30, 3, 0xFFFFFF, 0x000000},
      {4, 0x01, 1, 0x00AA00, 0x0000AA},  // palette 0, blue background
      {4, 0x01, 3, 0xAA5500, 0x0000AA}, {4, 0x11, 2, 0xFF5555, 0x0000AA},
      {5, 0x30, 2, 0xFF5555, 0x000000},  // burst off: cyan, red, white
      {6, 0x3F, 1, 0xFFFFFF, 0x000000}, {6, 0x3A, 1, 0x55FF55, 0x000000},
      {4, 0x30, 0, 0x000000, 0x000000},  // colour 0 draws nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << int(c.mode) << " " << int(c.color_select) << " " << int(c.colour));
    Screen sc(c.mode, c.mode == 6 ? 80 : 40);
    sc.s.cells.fill(0);
    sc.s.color_select = c.color_select;
    sc.set(1, 1, 0xDD, c.colour);
    host::RgbImage img = host::RenderScreen(sc.s, TestFont(), {});
    ASSERT_EQ(img.width, 640);
    // Column 1 begins at 8 with 80 columns and at 16 with 40, where each font dot is two pixels
    // wide.
    int x = c.mode == 6 ? 8 : 16;
    EXPECT_EQ(img.pixel(x, 16), c.ink);
    EXPECT_EQ(img.pixel(x + (c.mode == 6 ? 7 : 15), 16), c.back);
    EXPECT_EQ(img.pixel(0, 0), c.back);
  }
}

TEST(RenderScreen, CursorInTheCellsForegroundAtItsScanLines) {
  Screen sc;
  sc.set(2, 5, 0x20, 0x1C);
  sc.s.cursor_visible = true;
  sc.s.cursor_row = 2;
  sc.s.cursor_col = 5;
  host::RenderOptions o;
  o.cursor = true;
  // Lines 6-7 of the colour adapter's 8 are the last four of 16.
  host::RgbImage img = host::RenderScreen(sc.s, TestFont(), o);
  EXPECT_EQ(img.pixel(40, 32 + 11), 0x0000AAu);
  EXPECT_EQ(img.pixel(40, 32 + 12), 0xFF5555u);
  EXPECT_EQ(img.pixel(47, 32 + 15), 0xFF5555u);
  // Off phase, hidden by the shape, or not asked for: no cursor.
  o.cursor_on = false;
  EXPECT_EQ(host::RenderScreen(sc.s, TestFont(), o).pixel(40, 47), 0x0000AAu);
  // Each switch is put back before the next one is turned off, so that each check has a single
  // reason for the missing cursor.
  o.cursor_on = true;
  sc.s.cursor_visible = false;
  EXPECT_EQ(host::RenderScreen(sc.s, TestFont(), o).pixel(40, 47), 0x0000AAu);
  sc.s.cursor_visible = true;
  EXPECT_EQ(host::RenderScreen(sc.s, TestFont(), {}).pixel(40, 47), 0x0000AAu);
  // A full block cursor (lines 0-7).
  sc.s.cursor_start = 0;
  EXPECT_EQ(host::RenderScreen(sc.s, TestFont(), o).pixel(40, 32), 0xFF5555u);
}

TEST(WritePng, DecodesToTheSamePixels) {
  Screen sc;
  for (int c = 0; c < 16; ++c) sc.set(0, c, 0xDB, uint8_t(c));
  sc.set(5, 5, 'A', 0x5A);
  host::RgbImage img = host::RenderScreen(sc.s, TestFont(), {});
  harness::TempDir dir;
  std::string path = (dir.path() / "s.png").string();
  std::string error;
  ASSERT_TRUE(host::WritePng(path, img, error)) << error;
  host::RgbImage back = ReadPng(path);
  EXPECT_EQ(back.width, 640);
  EXPECT_EQ(back.height, 400);
  EXPECT_TRUE(back.rgb == img.rgb);
  // Samples inside each block: colour 6 is read at x 51 and must be brown.
  for (int c = 0; c < 16; ++c) EXPECT_EQ(back.pixel(c * 8 + 3, 7), host::PcColor(c));
  EXPECT_FALSE(host::WritePng((dir.path() / "no" / "s.png").string(), img, error));
  EXPECT_NE(error.find("s.png"), std::string::npos);
}

TEST(WritePng, TheIndexedPictureReadsBackAsTheRgbOneOfTheSameScreen) {
  // Every attribute and character on each adapter and mode, in both blink
  // phases and with iCE colours: the 4-bit palette PNG that the pictures are
  // written as decodes to the pixels of the RGB picture, pixel for pixel.
  struct Case {
    const char* name;
    uint8_t mode;
    int columns;
    bool mono;
    host::RenderOptions options;
  };
  host::RenderOptions off, ice;
  off.blink_on = false;
  ice.ice = true;
  const Case cases[] = {
      {"colour 80", 3, 80, false, {}}, {"blink off", 3, 80, false, off},
      {"ice", 3, 80, false, ice},      {"40 columns", 1, 40, false, {}},
      {"mono", 7, 80, true, off},      {"320x200", 4, 40, false, {}},
      {"640x200", 6, 80, false, {}},
  };
  harness::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen sc(c.mode, c.columns, c.mono);
    sc.s.color_select = 0x2B;
    // As 7 is odd, i * 7 runs through all 256 characters while i runs through all 256 attributes;
    // even 40 columns give 1000 cells, enough for both. Each attribute comes with one fixed
    // character, not with every one.
    for (int i = 0; i < 25 * c.columns; ++i)
      sc.set(i / c.columns, i % c.columns, uint8_t(i * 7), uint8_t(i));
    host::RgbImage rgb = host::RenderScreen(sc.s, TestFont(), c.options);
    std::vector<uint8_t> png = host::EncodePng(host::RenderScreenIndexed(sc.s, TestFont(), c.options));
    // Drawing and encoding in two steps must give the very bytes of the single call.
    EXPECT_TRUE(png == host::EncodeScreenPng(sc.s, TestFont(), c.options));
    // The header's depth and colour type sit at offsets 24 and 25: 8 bytes of signature, 8 of
    // chunk length and type, 4 each of width and height. The assertion keeps the two reads inside
    // the vector.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 4);  // bit depth
    EXPECT_EQ(png[25], 3);  // colour type: palette
    std::string path = (dir.path() / "i.png").string();
    std::string error;
    ASSERT_TRUE(host::WholeFile(path).write(png.data(), png.size(), error)) << error;
    host::RgbImage back = ReadPng(path);
    EXPECT_EQ(back.width, rgb.width);
    EXPECT_EQ(back.height, rgb.height);
    EXPECT_TRUE(back.rgb == rgb.rgb);
  }
}

TEST(PictureObserver, TakesTheScreenAtEachMomentAndAtTheEndOnlyWhenNoneCame) {
  harness::TempDir dir;
  std::string path = (dir.path() / "shot.png").string();
  host::PictureObserver pictures(path, TestFont(), false);
  harness::Options opt;
  // The options hold only a pointer, so the observer is declared before the harness and outlives
  // it.
  opt.observers = {&pictures};
  harness::Harness h(opt);
  h.run([&] {
    platform::Machine& m = h.machine();
    // B8000h holds the top left character and the next byte its attribute.
    m.poke8(0xB8000, 0xDB);
    m.poke8(0xB8001, 0x0C);
    m.mark_moment();
    m.poke8(0xB8001, 0x0A);  // after the moment: not in the picture
  });
  // Still one after the run has ended: the moment's picture was not followed by one of the final
  // screen, which would be green.
  EXPECT_EQ(pictures.pictures(), 1u);
  EXPECT_TRUE(pictures.error().empty());
  host::RgbImage img = ReadPng(path);
  ASSERT_EQ(img.width, 640);
  EXPECT_EQ(img.pixel(0, 0), 0xFF5555u);

  // No moment: one picture of the final screen.
  std::string end_path = (dir.path() / "end.png").string();
  host::PictureObserver at_end(end_path, TestFont(), false);
  harness::Options opt2;
  opt2.observers = {&at_end};
  harness::Harness h2(opt2);
  h2.run([&] {
    h2.machine().poke8(0xB8000, 0xDB);
    h2.machine().poke8(0xB8001, 0x0A);
  });
  EXPECT_EQ(at_end.pictures(), 1u);
  EXPECT_EQ(ReadPng(end_path).pixel(0, 0), 0x55FF55u);
  // No partial file may be left beside the finished picture.
  EXPECT_FALSE(std::filesystem::exists(end_path + ".part"));

  // A picture that cannot be written is reported, with its file's name.
  host::PictureObserver nowhere("/nonexistent-dir/p.png", TestFont(), false);
  // Called directly, without being attached to a run; the machine only supplies a screen.
  nowhere.moment(h2.machine());
  EXPECT_EQ(nowhere.pictures(), 0u);
  EXPECT_EQ(nowhere.error(), "cannot write /nonexistent-dir/p.png: No such file or directory");
}

TEST(RenderScreen, RealFontDrawsTheScreen) {
  if (!std::filesystem::exists(host::kDefaultFontPath)) GTEST_SKIP() << "no console font";
  host::PsfFont f;
  std::string error;
  ASSERT_TRUE(host::LoadFont(host::kDefaultFontPath, f, error)) << error;
  Screen sc;
  sc.set(0, 0, 0xDB, 0x0F);
  sc.set(0, 1, 0xC4, 0x0F);  // a horizontal line through the middle
  host::RgbImage img = host::RenderScreen(sc.s, f, {});
  EXPECT_EQ(img.pixel(0, 0), 0xFFFFFFu);
  int lit = 0;
  // Counts the white pixels down one column of the second cell, x 8 to 15. Exactly one means a
  // line one pixel thick, and the last check shows it is not at the top.
  for (int y = 0; y < 16; ++y) lit += img.pixel(12, y) == 0xFFFFFFu;
  EXPECT_EQ(lit, 1);
  EXPECT_EQ(img.pixel(12, 0), 0u);
}

}  // namespace

namespace {

TEST(WritePng, TallPicturesDeflatedInPiecesOnEveryWorker) {
  // Pictures of one piece and of many (more rows than one piece of the
  // deflate holds, a last band cut short, an odd width): drawn and deflated
  // on four workers they are the same bytes as on this thread alone, and
  // libpng reads them back pixel for pixel.
  struct Case {
    int width, height, band;
  } cases[] = {{640, 400, 16}, {640, 16 * 1000 + 7, 16}, {641, 3001, 1}, {8, 1, 1}};
  host::PictureWorkers workers(4);
  harness::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto index = [&](int x, int y) { return uint8_t((x / 3 + y * 7 + (y / 97) * x) % 16); };
    auto fill = [&](int first, uint8_t* out) {
      for (int y = first; y < std::min(first + c.band, c.height); ++y)
        for (int x = 0; x < c.width; ++x)
          out[size_t(y - first) * size_t(c.width) + size_t(x)] = index(x, y);
    };
    std::vector<uint8_t> alone = host::EncodeIndexedPng(c.width, c.height, c.band, fill);
    std::vector<uint8_t> shared =
        host::EncodeIndexedPng(c.width, c.height, c.band, fill, host::kPngLevel, &workers);
    ASSERT_FALSE(alone.empty());
    EXPECT_TRUE(alone == shared);
    std::string path = (dir.path() / "tall.png").string();
    std::string error;
    ASSERT_TRUE(host::WholeFile(path).write(shared.data(), shared.size(), error)) << error;
    host::RgbImage back = ReadPng(path);
    ASSERT_EQ(back.width, c.width);
    ASSERT_EQ(back.height, c.height);
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) wrong += back.pixel(x, y) != host::PcColor(index(x, y));
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PictureObserver, OnWorkersThePicturesKeepTheOrderOfTheirMoments) {
  // Moments in quick succession, encoded on workers: each file holds its own
  // moment's screen, a fixed path the last one, and a failed write is told
  // once the program has ended.
  harness::TempDir dir;
  host::PictureWorkers workers(3);
  host::PictureObserver each((dir.path() / "m-%i.png").string(), TestFont(), false, &workers);
  host::PictureObserver last((dir.path() / "last.png").string(), TestFont(), false, &workers);
  host::PictureObserver nowhere("/nonexistent-dir/p.png", TestFont(), false, &workers);
  harness::Options opt;
  opt.observers = {&each, &last, &nowhere};
  harness::Harness h(opt);
  constexpr int kMoments = 12;
  h.run([&] {
    platform::Machine& m = h.machine();
    m.poke8(0xB8000, 0xDB);
    for (int i = 0; i < kMoments; ++i) {
      m.poke8(0xB8001, uint8_t(i % 15 + 1));
      m.mark_moment();
    }
  });
  EXPECT_EQ(each.pictures(), unsigned(kMoments));
  for (int i = 0; i < kMoments; ++i)
    EXPECT_EQ(ReadPng((dir.path() / ("m-" + std::to_string(i + 1) + ".png")).string()).pixel(0, 0),
              host::PcColor(i % 15 + 1))
        << i;
  EXPECT_EQ(last.pictures(), unsigned(kMoments));  // all written: the last one stays
  EXPECT_EQ(ReadPng((dir.path() / "last.png").string()).pixel(0, 0),
            host::PcColor((kMoments - 1) % 15 + 1));
  EXPECT_EQ(nowhere.pictures(), 0u);
  EXPECT_EQ(nowhere.error(), "cannot write /nonexistent-dir/p.png: No such file or directory");
}

}  // namespace
