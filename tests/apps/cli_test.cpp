// The two executables as a user runs them: host options, exit statuses,
// redirected PC output, dumps.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/host/pack_fixture.h"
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
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);

    EXPECT_EQ(help.out.find("[--] \n"), std::string::npos) << help.out;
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

TEST(Cli, HelpTeachesEachProgramWhatItTakes) {
  harness::TempDir dir;
  Result fenwax = RunIn(dir.path(), Bin("fenwax") + " --help");
  for (const char* says : {"/R ", "/S0-9", "/P ", "/Dn", "/E.EXT", "left arrow", "right arrow",
                           "any other", "--baud=N", "--audio="})
    EXPECT_NE(fenwax.out.find(says), std::string::npos) << says;

  Result show = RunIn(dir.path(), Bin("screenshow") + " --help");
  EXPECT_NE(show.out.find("usage: screenshow [HOST OPTIONS]\n"), std::string::npos) << show.out;
  for (const char* not_there : {"--baud", "played files", "/E.EXT", "--audio", "--stdout", "\\"})
    EXPECT_EQ(show.out.find(not_there), std::string::npos) << not_there;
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

TEST(Cli, DirMakesDriveCAFolderOrAnArtPack) {
  harness::TempDir dir;
  dir.write("art/One-Long-Name.ans", "\x1b[2JONE");
  dir.write("art/sub/two.ans", "\x1b[2JTWO");
  dir.write("here.ans", "\x1b[2JHERE");
  dir.write("pack.zip", pack_test::MakePack("zip", {{"One-Long-Name.ans", "\x1b[2JONE"},
                                                    {"sub/two.ans", "\x1b[2JTWO"}}));
  const std::string run = Bin("fenwax") + " --display=none --clock=fast --stdout=pc.txt ";
  struct Case {
    std::string options;
    std::string played;  // what the files played wrote, one after another
  };
  const Case cases[] = {
      // The host file named is inside the folder of C:, or on D:.
      {"--dir=art /E.ANS art/one-long-name.ans here.ans", "ONEONEHERE"},
      {"--dir=art 'SUB\\TWO.ANS' ONE-LO~1.ANS", "TWOONE"},
      {"--dir=pack.zip /E.ANS 'sub\\two.ans' here.ans", "ONETWOHERE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Result r = RunIn(dir.path(), run + c.options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Slurp(dir.path() / "pc.txt"), c.played);
  }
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

std::vector<std::string> Listing(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Cli, APathThatCannotBeUsedStopsTheRunBeforeItStarts) {
  // Each run would write pc.txt (or shown.bin) first thing: neither appears,
  // nor anything else, and the one line names the path.
  harness::TempDir dir;
  dir.write("PIC.ANS", "\x1b[2JHello");
  std::filesystem::create_directory(dir.path() / "folder");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const std::string run = Bin("fenwax") + " --display=none --clock=fast ";
  struct Case {
    std::string options;
    std::string message;
  };
  const Case cases[] = {
      {"--stdout=pc.txt --snapshot=/nonexistent/dir/a.png",
       "cannot write /nonexistent/dir/a.png: No such file or directory"},
      {"--stdout=pc.txt --dump=nodir/d.bin", "cannot write nodir/d.bin: No such file or directory"},
      {"--stdout=pc.txt --dump=folder", "cannot write folder: Is a directory"},
      {"--stdout=pc.txt --record=nodir/r.cast",
       "cannot write nodir/r.cast: No such file or directory"},
      {"--stdout=pc.txt --audio=nodir/a.wav", "cannot write nodir/a.wav: No such file or directory"},
      {"--dump=shown.bin --stdout=folder", "cannot write folder: Is a directory"},
      {"--dump=shown.bin --stdin=folder", "cannot read folder: Is a directory"},
      {"--dump=shown.bin --font=fifo", "cannot load the font fifo: not a font file (not a regular file)"},
      {"--stdout=pc.txt --canvas=nodir/%n.png", "cannot write into nodir: No such file or directory"},
      {"--stdout=pc.txt --movie=PIC.ANS/%n.gif", "cannot write into PIC.ANS: Not a directory"},
      {"--stdout=pc.txt --movie=nodir/m.gif", "cannot write nodir/m.gif: No such file or directory"},
      {"--stdout=pc.txt --snapshot=%x.png",
       "bad value for --snapshot: %x.png: a % stands before n (the file's name), i (the moment's "
       "number) or %"},
      {"--stdout=pc.txt --dump=%n/d.bin",
       "bad value for --dump: %n/d.bin: %n and %i stand in the file's name, not in its folder"},
      {"--stdout=pc.txt --dir=PIC.ANS", "PIC.ANS is not an archive (Unrecognized archive format)"},
      {"--stdout=pc.txt --dir=fifo",
       "cannot use fifo (--dir): neither a folder nor an archive file"},
      {"--stdout=pc.txt --dir=nothing.zip",
       "cannot open nothing.zip (--dir): No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Result r = RunIn(dir.path(), run + c.options + " PIC.ANS");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "fenwax: " + c.message + "\n");
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"PIC.ANS", "fifo", "folder"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "folder"));
  }
}

TEST(Cli, PatternPathsGiveAFilePerPieceAndPerMoment) {
  // A three-file show: %n names each piece, %i counts the moments, %% is a percent sign.
  harness::TempDir dir;
  dir.write("ONE.ANS", "\x1b[2J1");
  dir.write("TWO.ANS", "\x1b[2J2");
  dir.write("three.ans", "\x1b[2J3");
  std::filesystem::create_directory(dir.path() / "out");
  Result r = RunIn(dir.path(), Bin("fenwax") +
                                   " --display=none --clock=fast --snapshot=out/%n-%i.png"
                                   " --canvas=out/c-%n.png --dump=out/100%%-%i.bin"
                                   " --movie=out/%n.gif ONE.ANS TWO.ANS three.ans");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Listing(dir.path() / "out"),
            (std::vector<std::string>{"100%-1.bin", "100%-2.bin", "100%-3.bin", "ONE-1.png",
                                      "ONE.gif", "THREE-3.png", "THREE.gif", "TWO-2.png",
                                      "TWO.gif", "c-ONE.png", "c-THREE.png", "c-TWO.png"}));
  // Each dump holds its own piece's screen.
  for (char piece : {'1', '2', '3'})
    EXPECT_EQ(Slurp(dir.path() / "out" / ("100%-" + std::string(1, piece) + ".bin"))[0], piece);
  // Without a %, one file that each moment replaces, as before.
  Result one = RunIn(dir.path(), Bin("fenwax") +
                                     " --display=none --clock=fast --dump=last.bin"
                                     " ONE.ANS TWO.ANS");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(Slurp(dir.path() / "last.bin")[0], '2');
}

TEST(Cli, AWriteThatFailsDuringTheRunIsTheHostsFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  harness::TempDir dir;
  dir.write("PIC.ANS", "\x1b[2JHello");
  const std::string run = Bin("fenwax") + " --display=none --clock=fast ";
  for (const char* option : {"--stdout=/dev/full", "--record=/dev/full", "--dump=/dev/full"}) {
    SCOPED_TRACE(option);
    // The PC program ends normally; the host says what failed, once, with status 1.
    Result r = RunIn(dir.path(), run + option + " PIC.ANS");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fenwax: cannot write /dev/full: No space left on device\n");
  }
}

TEST(Cli, AReaderThatGoesAwayIsABrokenPipeNotASilentDeath) {
  // The host's standard output is a pipe whose reader has gone before the
  // PC writes its message.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Gone before the program starts: however fast it writes, no one reads.
  ::close(fds[0]);
  harness::TempDir io;
  std::string err = (io.path() / "err").string();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], 1);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(e, 2);
    std::string bin = Bin("fenwax");
    ::execl(bin.c_str(), bin.c_str(), "--display=none", "--clock=fast", "--stdout=-", nullptr);
    ::_exit(127);
  }
  ::close(fds[1]);
  int rc = 0;
  ASSERT_EQ(::waitpid(pid, &rc, 0), pid);
  ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << WTERMSIG(rc);
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_EQ(Slurp(err), "fenwax: cannot write the standard output: Broken pipe\n");
}

TEST(Cli, AFolderThatCannotBeListedStopsTheRunBeforeItStarts) {
  // A --dir folder DOS could not list: one line, status 2, nothing played
  // (not an empty drive C:). Run as another user where the test is root,
  // whom no folder's mode keeps out.
  harness::TempDir dir;
  dir.write("PIC.ANS", "\x1b[2JHello");
  std::filesystem::create_directory(dir.path() / "locked");
  dir.write("locked/IN.ANS", "\x1b[2JIN");
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms(0311));
  std::string run = Bin("fenwax");
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "root, no setpriv";
    run = "setpriv --reuid=65534 --regid=65534 --clear-groups " + run;
  }
  Result r = RunIn(dir.path(), run + " --display=none --clock=fast --dir=locked /E.ANS");
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms(0755));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "fenwax: cannot open locked (--dir): Permission denied\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
