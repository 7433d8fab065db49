// The two executables as a user runs them: host options, exit statuses,
// redirected PC output, dumps.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/harness.h"

namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Bin(const std::string& name) {
  const char* dir = std::getenv("FENWAX_BIN");
  return std::string(dir ? dir : FENWAX_BINARY_DIR "/apps") + "/" + name;
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `command` through the shell in `dir`, without a terminal.
Result RunIn(const std::filesystem::path& dir, const std::string& command) {
  harness::TempDir io;
  std::string full = "cd '" + dir.string() + "' && " + command + " </dev/null >'" +
                     (io.path() / "out").string() + "' 2>'" + (io.path() / "err").string() + "'";
  Result r;
  int rc = std::system(full.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = Slurp(io.path() / "out");
  r.err = Slurp(io.path() / "err");
  return r;
}

TEST(Cli, HelpVersionAndBadOptions) {
  harness::TempDir dir;
  for (const char* prog : {"fenwax", "screenshow"}) {
    Result help = RunIn(dir.path(), Bin(prog) + " --help");
    EXPECT_EQ(help.status, 0) << prog;
    EXPECT_NE(help.out.find("--display=auto|terminal|window|none"), std::string::npos);
    EXPECT_NE(help.out.find("--keys=LIST"), std::string::npos);

    Result version = RunIn(dir.path(), Bin(prog) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind(prog, 0), 0u) << version.out;

    Result bad = RunIn(dir.path(), Bin(prog) + " --no-such-option FILE.ANS");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("unknown option --no-such-option"), std::string::npos);
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  }
}

TEST(Cli, FenwaxMessageGoesToRedirectedStandardOutput) {
  harness::TempDir dir;
  Result r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --stdout=pc.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(dir.path() / "pc.txt"), "\r\nSend File Name(s) as Command Line Option!\r\n\r\n");
}

TEST(Cli, FenwaxDumpHoldsTheScreenAsTheFileLeftIt) {
  harness::TempDir dir;
  dir.write("pic.ans", "\x1b[2J\x1b[1;33;44mHello\x1b[0m world\x1a ignored");
  Result r =
      RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --dump=out.bin PIC.ANS");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string dump = Slurp(dir.path() / "out.bin");
  ASSERT_EQ(dump.size(), 4000u);
  EXPECT_EQ(dump.substr(0, 4), std::string("H\x1E"
                                           "e\x1E",
                                           4));
  EXPECT_EQ(dump.substr(10, 4), std::string(" \x07w\x07", 4));
  EXPECT_EQ(dump.find("ignored"), std::string::npos);
}

TEST(Cli, FenwaxPlaysHostFilesByTheirOwnNamesFromAnyFolder) {
  harness::TempDir dir;
  dir.write("here/First-Long-Name.ans", "\x1b[2JONE");
  dir.write("elsewhere/second-long-name.ANS", "\x1b[2JTWO");
  std::string second = (dir.path() / "elsewhere/SECOND-long-name.ans").string();
  Result r = RunIn(dir.path() / "here", Bin("fenwax") +
                                            " --display=none --clock=fast --dump=out.bin"
                                            " first-long-name.ans '" +
                                            second + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Slurp(dir.path() / "here/out.bin").substr(0, 6), std::string("T\x07W\x07O\x07", 6));

  // A word that names no host file reaches the PC as it stands.
  r = RunIn(dir.path() / "here",
            Bin("fenwax") + " --display=none --clock=fast --stdout=pc.txt no-such-piece.ans");
  EXPECT_EQ(Slurp(dir.path() / "here/pc.txt"), "\r\nNO-SUCH-PIECE.ANS Not Found!\r\n\r\n");
}

// No X, no Wayland: a window is asked for and there is no screen for it. Both
// programs say so in one line and run on without a display (the timeout only
// guards the test run against a hang).
TEST(Cli, WindowWithoutAScreenIsOneLineAndTheRunEnds) {
  harness::TempDir dir;
  dir.write("pic.ans", "\x1b[2JHello");
  const std::pair<const char*, const char*> runs[] = {{"screenshow", ""},
                                                      {"fenwax", " /P PIC.ANS"}};
  for (const auto& [prog, tail] : runs) {
    Result r = RunIn(dir.path(),
                     "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR "
                     "timeout 60 " +
                         Bin(prog) + " --display=window --clock=fast" + tail);
    if (r.err.find("no window") == std::string::npos && r.status == 0)
      GTEST_SKIP() << "a screen without X or Wayland";
    EXPECT_EQ(r.status, 0) << prog << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("; running without a display\n"), std::string::npos) << r.err;
  }
}

TEST(Cli, ScreenshowWithoutKeysShowsTheFirstPageAndEnds) {
  harness::TempDir dir;
  Result r = RunIn(dir.path(), Bin("screenshow") + " --display=none --clock=fast --dump=page.bin");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(dir.path() / "page.bin").size(), 4000u);
}

}  // namespace
