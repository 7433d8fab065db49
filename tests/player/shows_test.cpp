// Whole shows of real files: our sample art and, when it is there, the folder
// of scene art next to the project, played as a show from one /E switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/player/fenwax_fixture.h"

namespace fenwax_test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool RowHas(const ScreenCopy& s, int row, const std::string& text) {
  return s.row(row).find(text) != std::string::npos;
}

TEST_F(Fenwax, TheSampleArtPlaysAsAShow) {
  const fs::path examples = fs::path(FENWAX_SOURCE_DIR) / "examples";
  for (const char* name : {"title.ans", "harbor.ans", "rocket.ans"})
    Write(name, ReadFile(examples / name));
  Play("/S1 /D1 TITLE.ANS HARBOR.ANS ROCKET.ANS");
  ASSERT_EQ(copies().size(), 3u);
  EXPECT_TRUE(RowHas(copies()[0], 15, "an ANSI-art player for the PC text screen"));
  EXPECT_EQ(copies()[0].ch(3, 7), 0xC9);  // the frame's corner
  EXPECT_TRUE(RowHas(copies()[1], 24, " night harbour "));
  EXPECT_TRUE(RowHas(copies()[2], 2, "LIFTOFF!"));
  EXPECT_TRUE(RowHas(copies()[2], 10, "bon voyage"));
  // The rocket is drawn frame by frame: at speed 1 it takes a good part of a minute.
  EXPECT_GT(Ticks(copies()[2].at - copies()[1].at), 10 * kTicksPerSecond);
  EXPECT_EQ(status_, 0);
  ExpectClearedInLightCyan();  // no error report on the screen
}

TEST_F(Fenwax, AFolderOfSceneArtPlaysAsAShow) {
  const fs::path art = harness::ArtDir();
  if (art.empty()) GTEST_SKIP() << "no art folder next to the project";
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(art)) {
    if (e.path().extension() != ".ans") continue;
    // Host names that are not 8.3 names play under their DOS aliases.
    Write(e.path().filename().string(), ReadFile(e.path()));
    ++files;
  }
  ASSERT_GT(files, 0u);
  Play("/E.ANS /S2 /D1");
  EXPECT_EQ(copies().size(), files);
  EXPECT_EQ(status_, 0);
  ExpectClearedInLightCyan();
}

}  // namespace
}  // namespace fenwax_test
