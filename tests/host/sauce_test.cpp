// The SAUCE record at the end of an art file as the host reads it: a table of
// files against the title bar's text, the iCE choice and the comment lines;
// the watcher told of the pieces a whole fenwax run opens; and --ice=auto seen
// in the pictures the program takes.
#include "host/media/sauce.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/media/piece_watcher.h"
#include "player/player.h"
#include "tests/support/harness.h"
#include "tests/support/host/font_fixture.h"
#include "tests/support/host/sauce_fixture.h"

namespace {

using saucetest::Comments;
using saucetest::Rec;
using saucetest::Record;

const std::string kArt = "\x1b[2J\x1b[1;33mHELLO\r\n" + std::string(400, '\xDB') + "\x1a";
const std::string kTiny = "HI\x1a";
const std::string kNamed = "fenwax: HONEY.ANS";
const std::string kWhole = "fenwax: HONEY.ANS - Honey Blunt by MSd (Soap, 1996-11-26)";

TEST(Sauce, RecordsAgainstTheTitleAndTheIceChoice) {
  // One case a line or two.
  // clang-format off
  struct Case {
    const char* what;
    std::string file;
    std::string title;  // what the title bar says
    bool ice;
    std::vector<std::string> comments;
  } cases[] = {
      {"no record", kArt, kNamed, false, {}},
      {"whole", kArt + Record({}), kWhole, false, {}},
      {"fields padded with zero bytes", kArt + Record({.pad = '\0'}), kWhole, false, {}},
      {"only a title; a date that is none",
       kArt + Record({.title = "Pic Tutorial", .author = "", .group = "", .date = "199905 8"}),
       "fenwax: HONEY.ANS - Pic Tutorial", false, {}},
      {"a group and a date only", kArt + Record({.title = "", .author = ""}),
       "fenwax: HONEY.ANS (Soap, 1996-11-26)", false, {}},
      {"a month 13 is no date", kArt + Record({.date = "19961326"}),
       "fenwax: HONEY.ANS - Honey Blunt by MSd (Soap)", false, {}},
      {"the bytes shown as the PC's glyphs, controls too",
       kArt + Record({.title = "\x1b]2;X\x07", .group = "x\xfa" "ARt"}),
       "fenwax: HONEY.ANS - \u2190]2;X\u2022 by MSd (x\u00B7ARt, 1996-11-26)", false, {}},
      {"wrong version", kArt + Record({.version = "01", .flags = 1}), kNamed, false, {}},
      {"short: the file is less than a record", Record({}).substr(1), kNamed, false, {}},
      {"short: the record's last byte missing", kArt + Record({}).substr(0, 127), kNamed, false,
       {}},
      {"comments", kArt + Comments({"first line", "  second"}) + Record({.comments = 2}), kWhole,
       false, {"first line", "second"}},
      {"a comment count without its block: the record without comments",
       kArt + Record({.comments = 3}), kWhole, false, {}},
      {"comments past the file's start", kTiny + Record({.comments = 1, .flags = 1}), kNamed,
       false, {}},
      {"the most comments, past the file's start", kArt + Record({.comments = 255}), kNamed,
       false, {}},
      {"iCE set", kArt + Record({.flags = 0x01}), kWhole, true, {}},
      {"iCE set with letter spacing and aspect", kArt + Record({.flags = 0x13}), kWhole, true, {}},
      {"iCE not set, letter spacing and aspect are", kArt + Record({.flags = 0x12}), kWhole,
       false, {}},
      {"iCE set on binary text", kArt + Record({.data_type = 5, .flags = 1}), kWhole, true, {}},
      {"the same bit of a bitmap is no iCE", kArt + Record({.data_type = 2, .flags = 1}), kWhole,
       false, {}},
      {"iCE in a record past a short file's start", kTiny + Record({.comments = 2, .flags = 1}),
       kNamed, false, {}},
  };
  // clang-format on
  harness::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // From the whole file, and from the host file as the watcher reads it.
    auto parsed = host::ParseSauce(c.file);
    auto read = host::ReadSauce(dir.write("HONEY.ANS", c.file).string());
    for (const auto* s : {&parsed, &read}) {
      EXPECT_EQ(host::PieceTitle("fenwax", "HONEY.ANS", *s ? &**s : nullptr), c.title);
      EXPECT_EQ(*s && (*s)->ice(), c.ice);
      EXPECT_EQ(*s ? (*s)->comments : std::vector<std::string>{}, c.comments);
    }
    // The end of the file alone, as much as a record can take.
    std::string_view end(c.file);
    if (end.size() > host::kSauceMaxBytes) end = end.substr(end.size() - host::kSauceMaxBytes);
    auto tail = host::ParseSauce(end, c.file.size());
    EXPECT_EQ(host::PieceTitle("fenwax", "HONEY.ANS", tail ? &*tail : nullptr), c.title);
  }
  EXPECT_FALSE(host::ReadSauce((dir.path() / "NONE.ANS").string()));
  EXPECT_FALSE(host::ReadSauce(dir.path().string()));  // a folder
  // A pipe is not opened (that would wait for a writer).
  std::string fifo = (dir.path() / "PIPE.ANS").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(host::ReadSauce(fifo));
}

// The line under the window's screen: the record's fields where it has
// them, in its own bytes (drawn as the PC's glyphs, so a control byte is
// one more glyph).
TEST(SauceLine, TheRecordsFieldsWhereItHasThem) {
  struct Case {
    saucetest::Rec rec;
    const char* line;
  } cases[] = {
      {{}, "Honey Blunt by MSd (Soap, 1996-11-26)"},
      {{.title = ""}, "by MSd (Soap, 1996-11-26)"},
      {{.author = "", .group = ""}, "Honey Blunt (1996-11-26)"},
      {{.title = "", .author = "", .date = ""}, "(Soap)"},
      {{.title = "", .author = "", .group = "", .date = ""}, ""},
      {{.title = "caf\x82 \x1b[2J", .date = "1996"}, "caf\x82 \x1b[2J by MSd (Soap)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto sauce = host::ParseSauce(kArt + saucetest::Record(c.rec));
    ASSERT_TRUE(sauce);
    EXPECT_EQ(host::SauceLine(*sauce), c.line);
  }
}

// A whole fenwax run: each file the player opens is told of once per change.
TEST(PieceWatcher, ToldOfEachPieceTheRunOpens) {
  harness::TempDir dir;
  dir.write("ICE.ANS", kArt + Record({.flags = 1}));
  dir.write("plain.ans", kTiny);
  struct Told {
    std::string title;
    bool ice;
    bool operator==(const Told&) const = default;
  };
  std::vector<Told> told;
  host::PieceWatcher watcher("fenwax", [&](const std::string& t, bool ice) {
    told.push_back({t, ice});
  });
  std::vector<std::string> lines;
  watcher.set_record_listener([&](const std::string& l) { lines.push_back(l); });
  harness::Options o;
  o.config.command_tail = " ice.ans PLAIN.ANS PLAIN.ANS";
  o.host_dir = dir.path().string();
  o.observers = {&watcher};
  harness::Harness h(o);
  player::RunFenwax(h.machine());
  const Told ice{"fenwax: ICE.ANS - Honey Blunt by MSd (Soap, 1996-11-26)", true};
  const Told plain{"fenwax: plain.ans", false};
  // The files are checked for first (each opened and closed): nothing is told
  // until one is read; then each by its own name as it plays.
  std::vector<Told> expected = {ice, plain};
  EXPECT_EQ(told, expected);
  // The line under the screen with them: the record's, then none.
  EXPECT_EQ(lines, (std::vector<std::string>{"Honey Blunt by MSd (Soap, 1996-11-26)", ""}));
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The colour of the top-left pixel of a PNG file, 0xRRGGBB; -1 when unreadable.
long TopLeftPixel(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return -1;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return -1;
  return long(rgb[0]) << 16 | long(rgb[1]) << 8 | long(rgb[2]);
}

std::string Bin(const std::string& name) {
  const char* dir = std::getenv("FENWAX_BIN");
  return std::string(dir ? dir : FENWAX_BINARY_DIR "/apps") + "/" + name;
}

TEST(IceAuto, TheBlinkBitAsTheRecordAsks) {
  if (access(Bin("fenwax").c_str(), X_OK) != 0) GTEST_SKIP() << "fenwax is not built";
  harness::TempDir dir;
  auto font = fonttest::Psf2(fonttest::TestGlyphs(), 16);
  dir.write("font.psf", std::string(font.begin(), font.end()));
  // A blank cell, blinking on blue: light blue as a bright background.
  const std::string art = "\x1b[2J\x1b[5;44m \x1a";
  dir.write("ICE.ANS", art + Record({.flags = 1}));
  dir.write("BLINK.ANS", art + Record({}));
  dir.write("NONE.ANS", art);
  constexpr long kBlue = 0x0000AA, kLightBlue = 0x5555FF;
  struct Case {
    const char* option;
    const char* file;
    long pixel;
  } cases[] = {
      {"--ice=auto", "ICE.ANS", kLightBlue}, {"--ice=auto", "BLINK.ANS", kBlue},
      {"--ice=auto", "NONE.ANS", kBlue},     {"--ice", "BLINK.ANS", kLightBlue},
      {"--ice", "NONE.ANS", kLightBlue},     {"", "ICE.ANS", kBlue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.file);
    std::string cmd = "cd '" + dir.path().string() + "' && " + Bin("fenwax") +
                      " --display=none --clock=fast --font=font.psf --snapshot=out.png " +
                      c.option + " " + c.file + " </dev/null >/dev/null 2>err.txt";
    int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << Slurp(dir.path() / "err.txt");
    EXPECT_EQ(TopLeftPixel((dir.path() / "out.png").string()), c.pixel);
  }
}

}  // namespace
