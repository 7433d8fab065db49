// asciicast v2 recordings: the JSON of the events, and the headless
// recording display whose frames follow machine time.
#include "host/cast.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/output_fixture.h"
#include "tests/support/harness.h"

namespace {

TEST(Cast, EventLinesAreJson) {
  struct Case {
    double seconds;
    std::string bytes;
    const char* line;
  } cases[] = {
      {0, "plain", "[0.000000, \"o\", \"plain\"]"},
      {1.5, "\x1b[0m\r\n", "[1.500000, \"o\", \"\\u001b[0m\\r\\n\"]"},
      {2.25, "q\"\\\t\x7f", "[2.250000, \"o\", \"q\\\"\\\\\\t\\u007f\"]"},
      // UTF-8 glyphs stay as they are.
      {3, "\xE2\x96\x91", "[3.000000, \"o\", \"\xE2\x96\x91\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::CastEventLine(c.seconds, c.bytes), c.line);
}

std::vector<std::string> Lines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

TEST(Cast, HeadlessRecordingFollowsMachineTime) {
  harness::TempDir dir;
  auto path = dir.path() / "show.cast";
  host::CastRecorder rec;
  std::string error;
  ASSERT_TRUE(rec.open(path.string(), 80, 25, error)) << error;
  host::CastDisplay display(rec, host::TermColors::ansi256, false);
  harness::Harness h;
  platform::Machine& m = h.machine();
  auto put = [&](int col, uint8_t ch) {
    m.poke8(m.active_page_addr() + 2 * uint32_t(col), ch);
    m.poke8(m.active_page_addr() + 2 * uint32_t(col) + 1, 0x1F);
  };
  h.run([&] {
    display.present(m);  // power-on: a whole repaint at 0 s
    put(0, 'a');
    display.present(m);                     // the same instant: held back
    for (int i = 0; i < 18; ++i) m.halt();  // about a second
    put(1, 'b');
    display.present(m);
    put(2, 'c');
  });
  display.finish(m);  // always drawn
  rec.close();
  auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "{\"version\": 2, \"width\": 80, \"height\": 25, \"env\": {\"TERM\": "
            "\"xterm-256color\"}}");
  EXPECT_EQ(lines[1].rfind("[0.000000, \"o\", \"\\u001b[?7l", 0), 0u) << lines[1];
  // The "a" held back for the rate was on the screen during the wait: it
  // comes one frame (1/60 s) later, not lost and not at the wait's end.
  EXPECT_EQ(lines[2].rfind("[0.016666, ", 0), 0u) << lines[2].substr(0, 30);
  EXPECT_NE(lines[2].find("48;5;19ma"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3].rfind("[0.988657, ", 0), 0u) << lines[3].substr(0, 30);  // 18 ticks
  EXPECT_NE(lines[3].find("b"), std::string::npos) << lines[3];
  // Only what changed; "ab" written again is shorter than a move past them.
  EXPECT_EQ(lines[4], "[0.988657, \"o\", \"abc\\r\"]");
}

TEST(Cast, UnwritableFileIsAnError) {
  host::CastRecorder rec;
  std::string error;
  EXPECT_FALSE(rec.open("/nonexistent-dir/x.cast", 80, 25, error));
  EXPECT_NE(error.find("/nonexistent-dir/x.cast"), std::string::npos);
  rec.output(0, "ignored");  // not open: nothing happens
}

TEST(Cast, AFullDiskEndsTheRecordingWithItsLastWholeLine) {
  harness::TempDir dir;
  auto path = dir.path() / "cut.cast";
  host::CastRecorder rec;
  std::string error;
  ASSERT_TRUE(rec.open(path.string(), 80, 25, error)) << error;
  {
    outtest::FileSizeLimit limit(200);  // the header and a little more
    for (int i = 0; i < 20; ++i) rec.output(platform::Cycles(i) * 1000, "0123456789");
  }
  EXPECT_FALSE(rec.close());
  EXPECT_EQ(rec.error(), "cannot write " + path.string() + ": File too large");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(bytes.empty());
  EXPECT_LE(bytes.size(), 200u);
  EXPECT_EQ(bytes.back(), '\n');
  auto lines = Lines(path);
  ASSERT_GE(lines.size(), 2u);  // the header and at least one event
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], host::CastEventLine(double(i - 1) * 1000 / double(platform::kPitHz),
                                            "0123456789"));
}

}  // namespace
