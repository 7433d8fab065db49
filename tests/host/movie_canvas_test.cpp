// The show as a movie and the piece as a canvas, made while fenwax plays a
// small fixture on the fast clock: the movie decoded back with giflib and
// checked frame by frame against the screens the display was shown; the
// canvas read back with libpng and checked row by row against what went by.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "host/media/movie.h"
#include "host/media/picture.h"
#include "tests/player/fenwax_fixture.h"
#include "tests/support/host/font_fixture.h"
#include "tests/support/output_fixture.h"

namespace {

using fonttest::TestFont;

// Every screen the display was shown, with its time.
class ScreenLog : public platform::Display {
 public:
  struct Entry {
    platform::Cycles at;
    host::PcScreen screen;
  };
  void present(const platform::Machine& m) override {
    log.push_back({m.now(), host::ReadScreen(m)});
  }
  std::vector<Entry> log;
};

struct Frame {
  unsigned start_cs = 0;
  unsigned delay_cs = 0;
  std::vector<uint8_t> picture;  // the whole picture once this frame is drawn
};

// The movie as giflib reads it: each frame drawn over the ones before.
std::vector<Frame> DecodeGif(const std::string& path, int& width, int& height) {
  int err = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &err);
  EXPECT_NE(gif, nullptr) << GifErrorString(err);
  std::vector<Frame> frames;
  if (!gif) return frames;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  width = gif->SWidth;
  height = gif->SHeight;
  EXPECT_EQ(gif->SColorMap->ColorCount, 16);
  for (int i = 0; i < 16; ++i) {
    const GifColorType& c = gif->SColorMap->Colors[i];
    EXPECT_EQ(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue, host::PcColor(i));
  }
  std::vector<uint8_t> picture(size_t(width) * size_t(height), 0);
  unsigned at = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& im = gif->SavedImages[i];
    GraphicsControlBlock gcb{};
    EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
    const GifImageDesc& d = im.ImageDesc;
    for (int y = 0; y < d.Height; ++y)
      std::memcpy(&picture[size_t(d.Top + y) * size_t(width) + size_t(d.Left)],
                  &im.RasterBits[size_t(y) * size_t(d.Width)], size_t(d.Width));
    frames.push_back({at, unsigned(gcb.DelayTime), picture});
    at += unsigned(gcb.DelayTime);
  }
  DGifCloseFile(gif, &err);
  return frames;
}

unsigned Centiseconds(platform::Cycles c) {
  return unsigned((c * 100 + platform::kPitHz / 2) / platform::kPitHz);
}

class MovieAndCanvas : public fenwax_test::Fenwax {};

// The screen the movie shows during `f`: the last one the machine showed
// before the next frame begins (null when none); `t0` the movie's start.
const ScreenLog::Entry* ShownDuring(const Frame& f, const ScreenLog& log, platform::Cycles t0) {
  const unsigned next = f.start_cs + f.delay_cs;
  const ScreenLog::Entry* shown = nullptr;
  for (const ScreenLog::Entry& e : log.log)
    if (Centiseconds(e.at - t0) < next) shown = &e;
  return shown;
}

// The blink phases (on, off) in which `s`, drawn in `font` and at 4:3 when
// `four_three`, is the picture of `f`.
std::vector<bool> PhasesShowing(const Frame& f, const host::PcScreen& s, const host::PsfFont& font,
                                bool four_three) {
  std::vector<bool> phases;
  for (bool on : {true, false}) {
    host::RenderOptions o;
    o.blink_on = on;
    o.four_three = four_three;
    if (host::RenderScreenIndexed(s, font, o).index == f.picture) phases.push_back(on);
  }
  return phases;
}

TEST_F(MovieAndCanvas, TheMovieShowsEachScreenAtItsTimeAndLastsAsLongAsTheShow) {
  // A paced show: a blinking cell that stands a while (A: the test font has
  // ink for it), colour escapes one
  // after another, and rows that scroll off the top.
  std::string art = "\x1b[2J\x1b[5;31mA\x1b[0m";
  for (int i = 0; i < 6; ++i) art += "\x1b[1;3" + std::to_string(i) + "m*";
  art += "\x1b[23;1Hone\r\ntwo\r\nthree\r\nfour\r\n\x1b[0m\x1b[0m";
  Write("SHOW.ANS", art);
  harness::TempDir out;
  const std::string path = (out.path() / "show.gif").string();
  host::PsfFont font = TestFont();
  host::MovieRecorder movie(path, font, false);
  ScreenLog log;
  host::MovieDisplay display(movie, &log);
  display_ = &display;
  extra_observers_ = {&movie};
  Play("/S5 SHOW.ANS");
  ASSERT_TRUE(movie.error().empty()) << movie.error();
  ASSERT_EQ(movie.movies(), 1u);
  ASSERT_GT(log.log.size(), 10u);

  int width = 0, height = 0;
  std::vector<Frame> frames = DecodeGif(path, width, height);
  ASSERT_GT(frames.size(), 10u);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 400);

  // The delays add up to the machine time of the show, each at least 2/100 s.
  const platform::Cycles t0 = log.log.front().at;
  unsigned total = frames.back().start_cs + frames.back().delay_cs;
  EXPECT_NEAR(double(total), double(Centiseconds(h().machine().now() - t0)), 2.0);
  for (const Frame& f : frames) EXPECT_GE(f.delay_cs, 2u);

  // Each frame is the last screen shown before the next frame begins, in one
  // of its blink phases; the blinking cell shows both.
  bool blink_seen[2] = {false, false};
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const ScreenLog::Entry* shown = ShownDuring(frames[i], log, t0);
    ASSERT_NE(shown, nullptr);
    const std::vector<bool> phases = PhasesShowing(frames[i], shown->screen, font, false);
    EXPECT_FALSE(phases.empty());
    if (shown->screen.blinks(false))
      for (bool on : phases) blink_seen[on] = true;
  }
  EXPECT_TRUE(blink_seen[0] && blink_seen[1]);
  // The rows scrolled: a screen shows "four" above the cursor row, "one" three rows higher.
  bool scrolled = false;
  for (const ScreenLog::Entry& e : log.log)
    scrolled = scrolled || (e.screen.ch(22, 0) == 'f' && e.screen.ch(19, 0) == 'o');
  EXPECT_TRUE(scrolled);
}

// `text` as a row of 80 cells in 07h.
TEST_F(MovieAndCanvas, AMovieAtFourThreeShowsEachScreenStretchedAsThePicturesAre) {
  // Changes in a few rows here and there: each frame's rectangle stretched
  // on its own must join the rest as the whole stretched screen.
  std::string art = "\x1b[2J\x1b[5;31mB\x1b[0m";
  for (int i = 0; i < 6; ++i)
    art += "\x1b[" + std::to_string(3 * i + 2) + ";9H\x1b[1;3" + std::to_string(i) + "m*";
  art += "\x1b[23;1Hone\r\ntwo\r\nthree\r\nfour\r\n\x1b[0m";
  Write("SHOW.ANS", art);
  harness::TempDir out;
  const std::string path = (out.path() / "show.gif").string();
  host::PsfFont font = TestFont();
  host::MovieRecorder movie(path, font, false);
  movie.set_four_three(true);
  ScreenLog log;
  host::MovieDisplay display(movie, &log);
  display_ = &display;
  extra_observers_ = {&movie};
  Play("/S5 SHOW.ANS");
  ASSERT_TRUE(movie.error().empty()) << movie.error();
  int width = 0, height = 0;
  std::vector<Frame> frames = DecodeGif(path, width, height);
  ASSERT_GT(frames.size(), 5u);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  const platform::Cycles t0 = log.log.front().at;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const ScreenLog::Entry* shown = ShownDuring(frames[i], log, t0);
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(PhasesShowing(frames[i], shown->screen, font, true).empty());
  }
}

std::vector<uint8_t> Cells(const std::string& text) {
  std::vector<uint8_t> cells(160);
  for (size_t c = 0; c < 80; ++c) {
    cells[2 * c] = uint8_t(c < text.size() ? text[c] : ' ');
    cells[2 * c + 1] = 0x07;
  }
  return cells;
}

// Reads a PNG with libpng into 8-bit RGB.
std::vector<uint8_t> ReadPngRgb(const std::string& path, int& width, int& height) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> rgb;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
  image.format = PNG_FORMAT_RGB;
  width = int(image.width);
  height = int(image.height);
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  return rgb;
}

TEST_F(MovieAndCanvas, TheCanvasHoldsEveryRowThatScrolledOffThenTheScreen) {
  // 53 lines: the text area (rows 1 to 24) scrolls 30 times; rows 1 to 30 go by.
  std::string art;
  for (int i = 1; i <= 53; ++i) art += "ROW " + std::to_string(i) + "\r\n";
  Write("LONG.ANS", art);
  harness::TempDir out;
  host::PsfFont font = TestFont();
  struct Case {
    const char* name;
    size_t max_rows;
    int rows_kept;
    int warnings;
  };
  const Case cases[] = {{"all rows", host::CanvasObserver::kMaxRows, 30, 0},
                        {"a bound of 10 rows", 10, 10, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (out.path() / "canvas.png").string();
    int warnings = 0;
    host::CanvasObserver canvas(
        path, font, false, [&](const std::string&) { ++warnings; }, c.max_rows);
    extra_observers_ = {&canvas};
    Play("LONG.ANS");
    ASSERT_TRUE(canvas.error().empty()) << canvas.error();
    EXPECT_EQ(warnings, c.warnings);
    int width = 0, height = 0;
    std::vector<uint8_t> rgb = ReadPngRgb(path, width, height);
    ASSERT_FALSE(rgb.empty());
    EXPECT_EQ(width, 640);
    ASSERT_EQ(height, (c.rows_kept + 25) * 16);
    // The rows that went by, then the screen at the moment: rows 31 to 53, a
    // blank cursor row and the blank last row.
    std::vector<std::string> rows;
    for (int i = 1; i <= c.rows_kept; ++i) rows.push_back("ROW " + std::to_string(i));
    for (int i = 31; i <= 53; ++i) rows.push_back("ROW " + std::to_string(i));
    rows.push_back("");
    rows.push_back("");
    ASSERT_EQ(copies().size(), 1u);
    for (size_t r = 0; r < rows.size(); ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      std::vector<uint8_t> want(640 * 16);
      host::DrawRowCells(host::RowMode{}, Cells(rows[r]).data(), 0, 80, font, {}, want.data(), 640);
      bool same = true;
      for (size_t i = 0; i < want.size() && same; ++i) {
        uint32_t rgb_want = host::PcColor(want[i]);
        const uint8_t* p = &rgb[(r * 640 * 16 + i) * 3];
        same = (uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) == rgb_want;
      }
      EXPECT_TRUE(same);
    }
  }
}

// Screens of random cells, a colour a row, one after another (a frame at
// each row, as /S1 waits a tick at each ESC): a movie of some hundreds of
// kilobytes.
std::string BusyScreens(int screens) {
  std::mt19937 rng(7);
  const char glyphs[] = {'A', ' ', char(0xDB), char(0xDD)};
  std::string art;
  for (int s = 0; s < screens; ++s) {
    art += "\x1b[H";
    for (int r = 0; r < 24; ++r) {
      art += "\x1b[3" + std::to_string(rng() % 8) + ";4" + std::to_string(rng() % 8) + "m";
      for (int c = 0; c < 80; ++c) art += glyphs[rng() % 4];
    }
  }
  return art;
}

std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What stands in the movie's folder at each moment.
class FolderAtMoments : public platform::Observer {
 public:
  explicit FolderAtMoments(std::filesystem::path dir) : dir_(std::move(dir)) {}
  void moment(const platform::Machine&) override {
    uintmax_t bytes = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) bytes += e.file_size();
    seen.push_back({Listing(dir_), bytes});
  }
  void finish(const platform::Machine&, unsigned) override {}
  std::vector<std::pair<std::vector<std::string>, uintmax_t>> seen;

 private:
  std::filesystem::path dir_;
};

TEST_F(MovieAndCanvas, TheMovieGoesIntoAFileBesideItsTargetAsItIsMade) {
  Write("BUSY.ANS", BusyScreens(12));
  Write("END.ANS", "end");
  harness::TempDir out;
  out.write("show.gif", "the old movie");
  const std::string path = (out.path() / "show.gif").string();
  host::MovieRecorder movie(path, TestFont(), false);
  host::MovieDisplay display(movie, nullptr);
  FolderAtMoments folder(out.path());
  display_ = &display;
  extra_observers_ = {&movie, &folder};
  Play("/S1 BUSY.ANS END.ANS");
  ASSERT_TRUE(movie.error().empty()) << movie.error();
  // After the first piece: the old movie untouched, the new one growing beside it.
  ASSERT_EQ(folder.seen.size(), 2u);
  const auto& [names, bytes] = folder.seen[0];
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].rfind(".show.gif.", 0), 0u) << names[0];
  EXPECT_GT(bytes, 64u * 1024);
  // At the end, the new movie in its place and nothing beside it.
  EXPECT_EQ(Listing(out.path()), std::vector<std::string>{"show.gif"});
  int width = 0, height = 0;
  EXPECT_GE(DecodeGif(path, width, height).size(), 12u);
}

TEST_F(MovieAndCanvas, AMovieThatCannotBeWrittenToItsEndEndsAfterItsLastWholeFrame) {
  Write("BUSY.ANS", BusyScreens(12));
  harness::TempDir out;
  const std::string path = (out.path() / "show.gif").string();
  int width = 0, height = 0;
  constexpr uintmax_t kRoom = 100 * 1024;
  size_t whole = 0;  // the frames of the whole movie
  {
    host::MovieRecorder movie(path, TestFont(), false);
    host::MovieDisplay display(movie, nullptr);
    display_ = &display;
    extra_observers_ = {&movie};
    Play("/S1 BUSY.ANS");
    whole = DecodeGif(path, width, height).size();
    ASSERT_GT(std::filesystem::file_size(path), 2 * kRoom);
    std::filesystem::remove(path);
  }
  host::MovieRecorder movie(path, TestFont(), false);
  host::MovieDisplay display(movie, nullptr);
  display_ = &display;
  extra_observers_ = {&movie};
  {
    outtest::FileSizeLimit limit(kRoom);  // a disk that fills up half way
    Play("/S1 BUSY.ANS");
  }
  EXPECT_EQ(movie.error(), "cannot write " + path +
                               ": File too large (the movie ends with the frames written before)");
  EXPECT_EQ(movie.movies(), 0u);
  EXPECT_EQ(Listing(out.path()), std::vector<std::string>{"show.gif"});
  EXPECT_LE(std::filesystem::file_size(path), kRoom);
  std::vector<Frame> frames = DecodeGif(path, width, height);  // a whole GIF
  EXPECT_GE(frames.size(), 2u);
  EXPECT_LT(frames.size(), whole);
}

TEST_F(MovieAndCanvas, ABlinkThatShowsNoDifferentPixelMakesNoFrames) {
  // The cell stands through a gap of two seconds, seven blink phases.
  struct Case {
    const char* what;
    const char* colours;  // the cell's, besides the blink
    const char* ch;
    bool shows;
  };
  const Case cases[] = {
      {"a blinking A", "31", "A", true},
      {"a blinking blank", "31", " ", false},
      {"a blinking A in its own background colour", "31;41", "A", false},
  };
  auto frames_of = [&](const std::string& cell) {
    Write("CELL.ANS", "\x1b[2J" + cell + "\x1b[0m");
    harness::TempDir out;
    const std::string path = (out.path() / "cell.gif").string();
    host::MovieRecorder movie(path, TestFont(), false);
    host::MovieDisplay display(movie, nullptr);
    display_ = &display;
    extra_observers_ = {&movie};
    Play("/D2 CELL.ANS");
    EXPECT_TRUE(movie.error().empty()) << movie.error();
    int width = 0, height = 0;
    return DecodeGif(path, width, height).size();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // As many bytes, so that the frames fall at the same times.
    const size_t still = frames_of(std::string("\x1b[0;") + c.colours + "m" + c.ch);
    const size_t n = frames_of(std::string("\x1b[5;") + c.colours + "m" + c.ch);
    if (c.shows)
      EXPECT_GE(n, still + 6);
    else
      EXPECT_EQ(n, still);
  }
}

}  // namespace
