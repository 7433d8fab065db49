// Galleries as a user makes them: --each plays every file of the play list on
// a PC of its own, --at adds moments at chosen machine times.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

std::string Bin(const std::string& name) {
  const char* dir = std::getenv("FENWAX_BIN");
  return std::string(dir ? dir : FENWAX_BINARY_DIR "/apps") + "/" + name;
}

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `command` through the shell in `dir` without a terminal: its status,
// its standard error in `err`.
int RunIn(const fs::path& dir, const std::string& command, std::string* err = nullptr) {
  harness::TempDir io;
  std::string full = "cd '" + dir.string() + "' && " + command + " </dev/null >/dev/null 2>'" +
                     (io.path() / "err").string() + "'";
  int rc = std::system(full.c_str());
  if (err) *err = Slurp(io.path() / "err");
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> Files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename()] = Slurp(e.path());
  return out;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : Files(dir)) out.push_back(name);
  return out;
}

const std::string kFast = " --display=none --clock=fast ";

TEST(Each, EveryPieceStartsOnAFreshScreenWithItsOwnMoments) {
  // Played as one show, TWO would start where ONE left the cursor and on its
  // screen; each on its own PC, it starts at the top-left of a blank screen,
  // and its moments count from 1 again.
  harness::TempDir dir;
  dir.write("ONE.ANS", "\x1b[1;31mAAAA\r\nAAAA");
  dir.write("TWO.ANS", "B");
  fs::create_directory(dir.path() / "out");
  std::string err;
  ASSERT_EQ(RunIn(dir.path(), Bin("fenwax") + kFast + "--each --dump=out/%n-%i.bin ONE.ANS TWO.ANS",
                  &err),
            0)
      << err;
  EXPECT_EQ(Names(dir.path() / "out"), (std::vector<std::string>{"ONE-1.bin", "TWO-1.bin"}));
  const std::string two = Slurp(dir.path() / "out" / "TWO-1.bin");
  ASSERT_EQ(two.size(), 4000u);
  EXPECT_EQ(two.substr(0, 4), std::string("B\x07 \x07", 4));
  EXPECT_EQ(two.find('A'), std::string::npos);
}

TEST(Each, ExtensionListedAsThePcSearchesUpToThePlayListsRoom) {
  // /E.ANS gives the entries in the order and by the names of the PC's own
  // search (8.3 aliases for long names), and no more than the play list
  // holds: the pieces are those the show of them all plays.
  harness::TempDir dir;
  for (int i = 0; i <= 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.ANS", i);
    dir.write(name, "x");
  }
  dir.write("a-long-name.ans", "x");
  dir.write("OTHER.TXT", "x");
  fs::create_directory(dir.path() / "each");
  fs::create_directory(dir.path() / "show");
  std::string err;
  ASSERT_EQ(RunIn(dir.path(), Bin("fenwax") + kFast + "--each --dump=each/%n.bin /E.ANS", &err), 0)
      << err;
  ASSERT_EQ(RunIn(dir.path(), Bin("fenwax") + kFast + "--dump=show/%n.bin /E.ANS", &err), 0) << err;
  std::vector<std::string> names = Names(dir.path() / "each");
  EXPECT_EQ(names.size(), 1000u);
  EXPECT_EQ(names, Names(dir.path() / "show"));
}

TEST(Each, KeysStatusesAndThePlayersOwnMessages) {
  harness::TempDir dir;
  dir.write("ONE.ANS", "\x1b[2J1\x1b[0m\x1b[0m\x1b[0m");
  dir.write("TWO.ANS", "\x1b[2J2");
  struct Case {
    const char* args;
    std::vector<std::string> dumps;  // the pieces that played
    int status;                      // -1: that of GONE.ANS played alone
  } cases[] = {
      // A key that ends a show ends the run: TWO does not play.
      {"--keys=x@2 /S9 ONE.ANS TWO.ANS", {"ONE.bin"}, 0},
      // Arrows only change the speed.
      {"--keys=right@2 /S9 ONE.ANS TWO.ANS", {"ONE.bin", "TWO.bin"}, 0},
      // /P waits for a key after each piece: that key ends only its piece.
      {"--keys=x@100 /P ONE.ANS TWO.ANS", {"ONE.bin", "TWO.bin"}, 0},
      // A missing file stops its own piece, pictured at its end under the
      // program's name; the others play, and the run's status is the failed
      // piece's.
      {"ONE.ANS GONE.ANS TWO.ANS", {"ONE.bin", "TWO.bin", "fenwax.bin"}, -1},
      // An extension with no file, as in one show: the player's message.
      {"/E.XYZ ONE.ANS", {}, 0},
      // Moments numbered alone would give every piece the same files: refused
      // before anything plays.
      {"--snapshot=out/shot-%i.png ONE.ANS TWO.ANS", {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    fs::remove_all(dir.path() / "out");
    fs::create_directory(dir.path() / "out");
    std::string err;
    const int status =
        c.status >= 0 ? c.status : RunIn(dir.path(), Bin("fenwax") + kFast + "GONE.ANS");
    EXPECT_EQ(RunIn(dir.path(), Bin("fenwax") + kFast + "--each --dump=out/%n.bin " + c.args, &err),
              status);
    std::vector<std::string> dumps = Names(dir.path() / "out");
    if (c.status == 2) {
      EXPECT_EQ(dumps, std::vector<std::string>{});
      EXPECT_NE(err.find("name the piece too (%n)"), std::string::npos) << err;
    } else if (c.dumps.empty()) {
      // The one moment at the end of a program that played nothing: its message.
      ASSERT_EQ(dumps.size(), 1u);
      std::string says;
      for (char ch : std::string("No File with Extension")) says += {ch, '\x07'};
      EXPECT_NE(Slurp(dir.path() / "out" / dumps[0]).find(says), std::string::npos);
    } else {
      EXPECT_EQ(dumps, c.dumps);
    }
  }
}

TEST(Each, TheArtGalleryEqualsEachPiecePlayedAlone) {
  // The snapshots and canvases of one --each run over the art, byte for byte
  // those of each piece played by a run of its own.
  const fs::path art = harness::ArtDir();
  if (art.empty()) GTEST_SKIP() << "no ../shared/art";
  harness::TempDir out;
  fs::create_directory(out.path() / "each");
  fs::create_directory(out.path() / "alone");
  const std::string pictures = " --snapshot=" + (out.path() / "%s").string() +
                               "/%n.png --canvas=" + (out.path() / "%s").string() + "/c-%n.png ";
  auto with = [&](const std::string& folder) {
    std::string s = pictures;
    for (size_t at = s.find("%s"); at != std::string::npos; at = s.find("%s"))
      s.replace(at, 2, folder);
    return s;
  };
  std::string err;
  ASSERT_EQ(RunIn(art, Bin("fenwax") + kFast + "--each" + with("each") + "/E.ANS", &err), 0) << err;
  for (const auto& e : fs::directory_iterator(art)) {
    std::string ext = e.path().extension();
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (ext != ".ans") continue;
    ASSERT_EQ(
        RunIn(art, Bin("fenwax") + kFast + with("alone") + "'" + e.path().filename().string() + "'",
              &err),
        0)
        << e.path() << err;
  }
  const auto each = Files(out.path() / "each"), alone = Files(out.path() / "alone");
  EXPECT_GT(each.size(), 0u);
  EXPECT_EQ(Names(out.path() / "each"), Names(out.path() / "alone"));
  for (const auto& [name, bytes] : alone) {
    auto it = each.find(name);
    if (it != each.end()) {
      EXPECT_TRUE(it->second == bytes) << name;
    }
  }
}

TEST(Each, APictureThatCannotBeWrittenIsOneLineAndTheHostsFailure) {
  // Pictures are written on worker threads; a write that fails is still told
  // once, with status 1, alone or piece by piece.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  harness::TempDir dir;
  dir.write("PIC.ANS", "\x1b[2JHello");
  // full.png: a link to the device, which takes no byte.
  fs::create_symlink("/dev/full", dir.path() / "full.png");
  for (const char* args : {"--snapshot=full.png PIC.ANS", "--canvas=full.png PIC.ANS",
                           "--each --canvas=full.png PIC.ANS"}) {
    SCOPED_TRACE(args);
    std::string err;
    EXPECT_EQ(RunIn(dir.path(), Bin("fenwax") + kFast + args, &err), 1);
    EXPECT_EQ(err, "fenwax: cannot write full.png: No space left on device\n");
  }
}

TEST(At, MomentsAtMachineTimesBesideTheEndOfTheFile) {
  // /S9: 9 ticks (0.494 s) at each ESC. On the fast clock a moment is at its
  // time exactly: 0.49 s sees the screen before the first letter, 0.5 s after.
  harness::TempDir dir;
  dir.write("T.ANS", "\x1b[2JA\x1b[2JB\x1b[2JC");
  std::string err;
  ASSERT_EQ(RunIn(dir.path(),
                  Bin("fenwax") + kFast + "--at=0.49,0.5,1,1,60 --dump=d-%i.bin /S9 T.ANS", &err),
            0)
      << err;
  // 60 s is never reached: the program ended after the file, its own moment.
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"T.ANS", "d-1.bin", "d-2.bin", "d-3.bin", "d-4.bin"}));
  std::string firsts;
  for (int i = 1; i <= 4; ++i) firsts += Slurp(dir.path() / ("d-" + std::to_string(i) + ".bin"))[0];
  EXPECT_EQ(firsts, " ABC");
  // The slide show too: the blank screen at 0, then its first page painted.
  ASSERT_EQ(RunIn(dir.path(), Bin("screenshow") + kFast + "--at=0 --dump=s-%i.bin", &err), 0)
      << err;
  std::string blank;
  for (int i = 0; i < 2000; ++i) blank += " \x07";
  EXPECT_EQ(Slurp(dir.path() / "s-1.bin"), blank);
  EXPECT_NE(Slurp(dir.path() / "s-2.bin"), blank);
}

}  // namespace
