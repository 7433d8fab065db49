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

// Starts the two built programs as child processes and judges them from outside: by exit status,
// by the text on both output streams and by the files they leave behind. Nearly all runs go
// through RunIn, which executes a shell command inside a scratch folder and returns a Result; one
// test forks by hand because it needs a pipe with no reader. A test first writes small art files
// or a pack, then runs, then reads the products back with Slurp or Listing. Expected messages are
// mostly compared whole, so rewording one in a program means changing it here too. The statuses
// keep one meaning throughout: 0 for success, 2 for a refused command line or word, 1 for a
// failure while working.
struct Result {
  // Stays outside the 0 to 255 a process can exit with, so a run that did not exit normally cannot
  // match an expected status.
  int status = -1;
  std::string out;
  std::string err;
};

// The environment variable wins over the folder compiled in, so the same test binary can be
// pointed at programs built or installed elsewhere.
std::string Bin(const std::string& name) {
  const char* dir = std::getenv("FENWAX_BIN");
  return std::string(dir ? dir : FENWAX_BINARY_DIR "/apps") + "/" + name;
}

// A file that does not exist reads as an empty string, so comparing with non-empty text also
// proves that the file was written. Binary mode keeps the CR LF pairs and zero bytes that the
// tests compare.
std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `command` through the shell in `dir`, without a terminal.
Result RunIn(const std::filesystem::path& dir, const std::string& command) {
  // The captured streams go to a folder of their own, because several tests list `dir` and expect
  // nothing in it but what the program made.
  harness::TempDir io;
  // The `&&` keeps the program from running in the wrong folder if the cd fails. The redirections
  // bind to the last command of the string, so `command` may begin with variable assignments, env
  // or timeout, but should be a single command. Paths are put in single quotes so that blanks in
  // them survive.
  std::string full = "cd '" + dir.string() + "' && " + command + " </dev/null >'" +
                     (io.path() / "out").string() + "' 2>'" + (io.path() / "err").string() + "'";
  Result r;
  int rc = std::system(full.c_str());
  // system() returns a wait status, not an exit code: exit code 2 arrives as 512 on Linux and has
  // to be unpacked.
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
    // The text is searched for rather than compared whole, so the help may grow without breaking
    // this test.
    EXPECT_NE(help.out.find("--display=auto|terminal|window|none"), std::string::npos);
    EXPECT_NE(help.out.find("--keys=LIST"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status"), std::string::npos);

    // A usage line must not end in a blank after `[--]`, as it would if a program that takes no
    // files printed an empty operand.
    EXPECT_EQ(help.out.find("[--] \n"), std::string::npos) << help.out;
    Result version = RunIn(dir.path(), Bin(prog) + " --version");
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match nowhere but at the start, so this asks whether the output
    // begins with the program's name.
    EXPECT_EQ(version.out.rfind(prog, 0), 0u) << version.out;

    Result bad = RunIn(dir.path(), Bin(prog) + " --no-such-option FILE.ANS");
    EXPECT_EQ(bad.status, 2);
    // A refusal leaves standard output empty, so a script that captures it never takes an error
    // for a result.
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("unknown option --no-such-option"), std::string::npos);
    // One newline means one line: the refusal names the option and does not print the whole help
    // after it.
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  }
}

TEST(Cli, HelpTeachesEachProgramWhatItTakes) {
  harness::TempDir dir;
  Result fenwax = RunIn(dir.path(), Bin("fenwax") + " --help");
  // The blank after `/R` and `/P` is part of the search, so a longer word that merely starts the
  // same way does not satisfy it.
  for (const char* says : {"/R ", "/S0-9", "/P ", "/Dn", "/E.EXT", "left arrow", "right arrow",
                           "any other", "--baud=N", "--audio="})
    EXPECT_NE(fenwax.out.find(says), std::string::npos) << says;

  Result show = RunIn(dir.path(), Bin("screenshow") + " --help");
  // The newline right after the bracket proves that no file operand is offered.
  EXPECT_NE(show.out.find("usage: screenshow [HOST OPTIONS]\n"), std::string::npos) << show.out;
  // Options that belong to fenwax must not leak into this help. The last entry is a single
  // backslash, none of which may appear anywhere in the text.
  for (const char* not_there : {"--baud", "played files", "/E.EXT", "--audio", "--stdout", "\\"})
    EXPECT_EQ(show.out.find(not_there), std::string::npos) << not_there;
}

TEST(Cli, FenwaxMessageGoesToRedirectedStandardOutput) {
  harness::TempDir dir;
  // With no file named, the PC program prints its message and ends. The relative pc.txt lands in
  // the scratch folder because RunIn changes into it first.
  Result r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --stdout=pc.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(dir.path() / "pc.txt"), "\r\nSend File Name(s) as Command Line Option!\r\n\r\n");
}

TEST(Cli, FenwaxDumpHoldsTheScreenAsTheFileLeftIt) {
  harness::TempDir dir;
  // The text is written in bright yellow on blue, then in the default colours after the reset.
  // Byte 1Ah marks the end of the art. The file is stored in lower case and asked for in upper
  // case, as DOS would name it.
  dir.write("pic.ans", "\x1b[2J\x1b[1;33;44mHello\x1b[0m world\x1a ignored");
  Result r =
      RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --dump=out.bin PIC.ANS");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string dump = Slurp(dir.path() / "out.bin");
  // 80 columns by 25 rows at two bytes a cell, character then attribute, make 4000. This is an
  // ASSERT because substr below would throw on a dump shorter than its start offset.
  ASSERT_EQ(dump.size(), 4000u);
  // Attribute 1Eh is background 1 (blue) in the high half and foreground 14 (bright yellow) in the
  // low half. The literal is split because `\x1Ee` would be read as one longer hex escape, e being
  // a hex digit.
  EXPECT_EQ(dump.substr(0, 4), std::string("H\x1E"
                                           "e\x1E",
                                           4));
  // Hello fills cells 0 to 4, so cell 5, at byte 10, is the blank after the reset, with the
  // default attribute 07h.
  EXPECT_EQ(dump.substr(10, 4), std::string(" \x07w\x07", 4));
  EXPECT_EQ(dump.find("ignored"), std::string::npos);
}

TEST(Cli, FenwaxPlaysHostFilesByTheirOwnNamesFromAnyFolder) {
  harness::TempDir dir;
  // The name on disk and the name on the command line differ in case, so finding the file proves
  // that the lookup ignores case.
  dir.write("here/First-Long-Name.ans", "\x1b[2JONE");
  dir.write("elsewhere/second-long-name.ANS", "\x1b[2JTWO");
  // An absolute path into another folder, again spelled in a different case from the file on disk.
  std::string second = (dir.path() / "elsewhere/SECOND-long-name.ans").string();
  Result r = RunIn(dir.path() / "here", Bin("fenwax") +
                                            " --display=none --clock=fast --dump=out.bin"
                                            " first-long-name.ans '" +
                                            second + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The second file clears the screen before it writes, so the final dump holds TWO and nothing of
  // ONE in its first cells.
  EXPECT_EQ(Slurp(dir.path() / "here/out.bin").substr(0, 6), std::string("T\x07W\x07O\x07", 6));

  // A word that names no host file reaches the PC as it stands.
  r = RunIn(dir.path() / "here",
            Bin("fenwax") + " --display=none --clock=fast --stdout=pc.txt no-such-piece.ans");
  // The PC program reports the name in upper case. The status and the host's own message for such
  // a word are covered by the test of words that name nothing playable.
  EXPECT_EQ(Slurp(dir.path() / "here/pc.txt"), "\r\nNO-SUCH-PIECE.ANS Not Found!\r\n\r\n");
}

TEST(Cli, DirMakesDriveCAFolderOrAnArtPack) {
  harness::TempDir dir;
  dir.write("art/One-Long-Name.ans", "\x1b[2JONE");
  dir.write("art/sub/two.ans", "\x1b[2JTWO");
  dir.write("here.ans", "\x1b[2JHERE");
  // The pack holds the same two pieces under the same paths as the art folder, so both kinds of
  // drive C: can be held to the same behaviour.
  dir.write("pack.zip", pack_test::MakePack("zip", {{"One-Long-Name.ans", "\x1b[2JONE"},
                                                    {"sub/two.ans", "\x1b[2JTWO"}}));
  const std::string run = Bin("fenwax") + " --display=none --clock=fast --stdout=pc.txt ";
  struct Case {
    std::string options;
    std::string played;  // what the files played wrote, one after another
  };
  // /E.ANS takes the top folder of C: alone: the first row gives ONE from it, ONE again from the
  // named file, then HERE, and no TWO from sub. The second row uses DOS spellings, ONE-LO~1.ANS
  // being the short form of One-Long-Name.ans. Single quotes keep the shell from eating the
  // backslashes.
  const Case cases[] = {
      // The host file named is inside the folder of C:, or on D:.
      {"--dir=art /E.ANS art/one-long-name.ans here.ans", "ONEONEHERE"},
      {"--dir=art 'SUB\\TWO.ANS' ONE-LO~1.ANS", "TWOONE"},
      {"--dir=pack.zip /E.ANS 'sub\\two.ans' here.ans", "ONETWOHERE"},
  };
  for (const Case& c : cases) {
    // Names the row in any failure reported inside the loop, since the expectations are the same
    // lines for each row.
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
    // The display variables are removed for this one command, so a desktop session running the
    // tests cannot lend it a screen. XDG_RUNTIME_DIR goes too, as Wayland sockets are found
    // through it. If the timeout strikes, its non-zero status fails the check below.
    Result r = RunIn(dir.path(),
                     "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u XDG_RUNTIME_DIR "
                     "timeout 60 " +
                         Bin(prog) + " --display=window --clock=fast" + tail);
    // A clean exit without the complaint means that a window did open by some other way, so there
    // is nothing to test here. This has to come before the expectations, which would fail on such
    // a machine.
    if (r.err.find("no window") == std::string::npos && r.status == 0)
      GTEST_SKIP() << "a screen without X or Wayland";
    EXPECT_EQ(r.status, 0) << prog << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("; running without a display\n"), std::string::npos) << r.err;
  }
}

TEST(Cli, ScreenshowWithoutKeysShowsTheFirstPageAndEnds) {
  harness::TempDir dir;
  // Standard input is /dev/null and no --keys are given, so no key can arrive: the program has to
  // end by itself instead of waiting for one.
  Result r = RunIn(dir.path(), Bin("screenshow") + " --display=none --clock=fast --dump=page.bin");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(dir.path() / "page.bin").size(), 4000u);
}

// Gives the names directly inside `dir`, subfolders included but not entered. The iterator's order
// is unspecified, hence the sort. It goes by byte value: digits, then capitals, then small
// letters, and `-` before `.`, so expected lists must be written in that order.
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
  // Opening a fifo normally blocks until the other end is opened, so a program that tried to use
  // this one would hang. The rows naming it need the path's type checked first.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const std::string run = Bin("fenwax") + " --display=none --clock=fast ";
  struct Case {
    std::string options;
    std::string message;
  };
  // Most rows pair a good output with a bad path, so a program that opened files as it parsed
  // would leave the good one behind. A plain path is named whole in the message, nodir/m.gif,
  // while a pattern such as nodir/%n.png names its folder, as the final file name depends on the
  // piece played.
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
       "bad value for --snapshot: %x.png: a % stands before n (the file's own name), a (its DOS "
       "name), i (the moment's number) or %"},
      {"--stdout=pc.txt --dump=%n/d.bin",
       "bad value for --dump: %n/d.bin: %n, %a and %i stand in the file's name, not in its "
       "folder"},
      {"--stdout=pc.txt --dir=PIC.ANS", "PIC.ANS is not an archive (Unrecognized archive format)"},
      {"--stdout=pc.txt --dir=fifo",
       "cannot use fifo (--dir): neither a folder nor an archive file"},
      {"--stdout=pc.txt --dir=nothing.zip",
       "cannot open nothing.zip (--dir): No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Result r = RunIn(dir.path(), run + c.options + " PIC.ANS");
    // 2 says that the command line was refused; a path that opens well and fails later gives 1, as
    // the /dev/full test shows.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "fenwax: " + c.message + "\n");
    // Exactly the three entries set up above. The folder is shared by all the rows, so a file left
    // by one row would fail the following ones as well.
    EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"PIC.ANS", "fifo", "folder"}));
    // Listing does not look inside folders, so the one offered as an output path is checked on its
    // own.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "folder"));
  }
}

TEST(Cli, PatternPathsGiveAFilePerPieceAndPerMoment) {
  // A three-file show: %n names each piece by its own name, %a by its DOS name,
  // %i counts the moments, %% is a percent sign.
  harness::TempDir dir;
  // Each piece draws a single digit equal to its place in the show, so the first byte of a dump
  // tells which piece it holds and has to match the %i in the dump's name.
  dir.write("ONE.ANS", "\x1b[2J1");
  dir.write("TWO.ANS", "\x1b[2J2");
  dir.write("three-long.ans", "\x1b[2J3");
  // The output folder must be there beforehand, since a pattern into a folder that does not exist
  // is refused.
  std::filesystem::create_directory(dir.path() / "out");
  Result r = RunIn(dir.path(), Bin("fenwax") +
                                   " --display=none --clock=fast --snapshot=out/%n-%i.png"
                                   " --canvas=out/c-%a.png --dump=out/100%%-%i.bin"
                                   " --movie=out/%n.gif ONE.ANS TWO.ANS three-long.ans");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Four patterns times three pieces give twelve files. %i runs on through the show instead of
  // restarting, giving ONE-1, TWO-2 and three-long-3, and %a turns three-long into THREE-~1.
  EXPECT_EQ(Listing(dir.path() / "out"),
            (std::vector<std::string>{"100%-1.bin", "100%-2.bin", "100%-3.bin", "ONE-1.png",
                                      "ONE.gif", "TWO-2.png", "TWO.gif", "c-ONE.png",
                                      "c-THREE-~1.png", "c-TWO.png", "three-long-3.png",
                                      "three-long.gif"}));
  // Each dump holds its own piece's screen.
  for (char piece : {'1', '2', '3'})
    EXPECT_EQ(Slurp(dir.path() / "out" / ("100%-" + std::string(1, piece) + ".bin"))[0], piece);
  // Without a %, one file that each moment replaces, as before.
  Result one = RunIn(dir.path(), Bin("fenwax") +
                                     " --display=none --clock=fast --dump=last.bin"
                                     " ONE.ANS TWO.ANS");
  ASSERT_EQ(one.status, 0) << one.err;
  // Both pieces wrote to last.bin in turn, so the digit of the second one is what remains.
  EXPECT_EQ(Slurp(dir.path() / "last.bin")[0], '2');
}

TEST(Cli, AWriteThatFailsDuringTheRunIsTheHostsFailure) {
  // /dev/full opens like an ordinary file and fails on writing with "No space left on device". It
  // therefore gets past the checks made before the start and brings the failure into the run
  // itself.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  harness::TempDir dir;
  dir.write("PIC.ANS", "\x1b[2JHello");
  const std::string run = Bin("fenwax") + " --display=none --clock=fast ";
  for (const char* option : {"--stdout=/dev/full", "--record=/dev/full", "--dump=/dev/full"}) {
    SCOPED_TRACE(option);
    // The PC program ends normally; the host says what failed, once, with status 1.
    Result r = RunIn(dir.path(), run + option + " PIC.ANS");
    // 1 and not 2: the command line was good and the work failed.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fenwax: cannot write /dev/full: No space left on device\n");
  }
}

TEST(Cli, ARepeatEndsWhenNothingCanEndItOrItsOutputFails) {
  harness::TempDir dir;
  dir.write("PIC.ANS", "\x1b[2JHello");
  std::filesystem::create_directory(dir.path() / "dumps");
  // With %i in the name each file played leaves a dump of its own, so counting the files in dumps
  // counts the plays.
  const std::string run = Bin("fenwax") + " --display=none --clock=fast --dump=dumps/%i.bin ";
  struct Case {
    const char* what;
    const char* options;
    int status;
    const char* err;
    size_t dumps;  // files played
  };
  // Without keys on the fast clock nothing could stop /R, so the show ends after two passes,
  // giving two dumps. In the second row a key does exist, though far off, so that rule does not
  // apply, and it is the failed recording that must end the show after the first file.
  const Case cases[] = {
      {"no keys: twice, and said", "", 0,
       "fenwax: /R with no keys on the fast clock: the list played twice, and the show ended\n", 2},
      {"the recording failing, a key far away: the file playing ends it", "--record=/dev/full "
       "--keys=x@999999999", 1, "fenwax: cannot write /dev/full: No space left on device\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Leaves out the one row that needs the device instead of skipping the test, so the row
    // without it is still checked.
    if (std::string(c.options).find("/dev/full") != std::string::npos &&
        !std::filesystem::exists("/dev/full"))
      continue;
    // Starts each row with an empty folder, so that dumps from the row before are not counted. It
    // is created again because the pattern needs it to exist.
    std::filesystem::remove_all(dir.path() / "dumps");
    std::filesystem::create_directory(dir.path() / "dumps");
    Result r = RunIn(dir.path(), run + c.options + " /R PIC.ANS");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // A default-constructed directory iterator is the end marker, so the distance to it is the
    // number of entries.
    EXPECT_EQ(size_t(std::distance(std::filesystem::directory_iterator(dir.path() / "dumps"),
                                   std::filesystem::directory_iterator())),
              c.dumps);
  }
}

TEST(Cli, AReaderThatGoesAwayIsABrokenPipeNotASilentDeath) {
  // The host's standard output is a pipe whose reader has gone before the
  // PC writes its message.
  int fds[2];
  // The test builds this pipe itself, because RunIn sends standard output to a file, where a
  // vanished reader cannot be imitated.
  ASSERT_EQ(::pipe(fds), 0);
  // Gone before the program starts: however fast it writes, no one reads.
  ::close(fds[0]);
  // Closing the read end has to come before the fork: a copy inherited by the child would count as
  // a reader, and the write would succeed.
  harness::TempDir io;
  std::string err = (io.path() / "err").string();
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child puts the pipe on descriptor 1 and a file on descriptor 2, then becomes fenwax. If
  // exec fails it leaves by _exit, so the copied test process does not run on, and 127 fails the
  // status check below.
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
  // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default. A normal
  // exit shows that the program met the error itself and could report it.
  ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << WTERMSIG(rc);
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  // The second line is the hint given when no words are passed; it appears here because this run
  // names no file.
  EXPECT_EQ(Slurp(err),
            "fenwax: cannot write the standard output: Broken pipe\n"
            "fenwax: fenwax --help lists the switches, the keys and the host options\n");
}

}  // namespace

namespace {

// The first line of the desktop entry that starts with `key`=, without it.
std::string DesktopValue(const std::string& key) {
  // A missing file and a missing key both come back as an empty string, so the caller checks the
  // value before using it.
  std::istringstream in(Slurp(FENWAX_SOURCE_DIR "/dist/fenwax.desktop"));
  // The key must start the line and be followed directly by `=`, so looking for Exec does not stop
  // at a TryExec line.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return "";
}

TEST(Cli, WordsThatNameNothingPlayableAreSaidAfterTheShowWithStatusTwo) {
  harness::TempDir dir;
  dir.write("art/x84-wfc.ans", "\x1b[2JWFC");
  dir.write("art/locked.ans", "\x1b[2JLOCKED");
  dir.write("art/a-long-name.ans", "\x1b[2JLONG");
  dir.write("pack.zip", pack_test::MakePack("zip", {{"in-pack.ans", "\x1b[2JPACK"}}));
  // With all permission bits removed, an ordinary user cannot open the file although the folder
  // still lists it.
  std::filesystem::permissions(dir.path() / "art/locked.ans", std::filesystem::perms::none);
  // Root can read a file whatever its mode, so the locked file proves something only for other
  // users.
  const bool root = ::geteuid() == 0;
  const std::string run = Bin("fenwax") + " --display=none --clock=fast --stdout=pc.txt ";
  struct Case {
    std::string words;
    int status;
    std::string err;  // after "fenwax: "
    std::string pc;   // what the PC wrote
  };
  const std::string not_found = "\r\nX84-WFX.ANS Not Found!\r\n\r\n";
  // A word may draw two reports, the host's on the error stream and the PC's on its screen. With
  // two missing words the host names both, while the PC names the first and plays nothing, not
  // even the good file before them. In the last row x84-wfc.ans is missing because it lies in art,
  // not in the folder the run starts from.
  const Case cases[] = {
      {"x84-wfx.ans", 2, "x84-wfx.ans: no such file\n", not_found},
      {"art/x84-wfx.ans", 2, "art/x84-wfx.ans: no such file\n",
       "\r\nSend File Name(s) as Command Line Option!\r\n\r\n"},
      {"art", 2, "art: a folder; --dir=art /E.ANS plays every .ANS file in it\n",
       "\r\nART Not Found!\r\n\r\n"},
      {"art/", 2, "art/: a folder; --dir=art /E.ANS plays every .ANS file in it\n", ""},
      {"art/x84-wfc.ans x84-wfx.ans nope.ans", 2,
       "x84-wfx.ans: no such file\nfenwax: nope.ans: no such file\n", not_found},
      // A DOS name the PC finds is no fault, nor are switches.
      {"/S0 art/x84-wfc.ans 'ART\\A-LONG~1.ANS' 'art\\x84-wfc.ans'", 0, "", ""},
      {"--dir=pack.zip in-pack.ans", 0, "", ""},
      {"--dir=pack.zip IN-PACK.ANS x84-wfc.ans", 2, "x84-wfc.ans: no such file\n",
       "\r\nX84-WFC.ANS Not Found!\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // Otherwise a run that wrote nothing could be judged by the text of the row before.
    std::filesystem::remove(dir.path() / "pc.txt");
    Result r = RunIn(dir.path(), run + c.words);
    EXPECT_EQ(r.status, c.status);
    // The prefix is added once here, so a row that expects two lines spells out the second prefix
    // itself.
    EXPECT_EQ(r.err, c.err.empty() ? "" : "fenwax: " + c.err);
    // An empty `pc` means that the row does not check the PC's output, not that the output has to
    // be empty.
    if (!c.pc.empty()) {
      EXPECT_EQ(Slurp(dir.path() / "pc.txt"), c.pc);
    }
  }
  if (!root) {
    Result r = RunIn(dir.path(), run + "art/locked.ans");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "fenwax: art/locked.ans: cannot read it (Permission denied)\n");
  }
}

TEST(Cli, NoWordsOrAHelpWordPointsToHelp) {
  harness::TempDir dir;
  const std::string hint = "fenwax: fenwax --help lists the switches, the keys and the host options\n";
  // No words and /? end with status 0, while -h and -? reach the PC as names of files it cannot
  // find and give 2. The host's line is the same in all four: the help words get the hint in place
  // of "no such file".
  struct Case {
    const char* words;
    int status;
    const char* pc;
  } cases[] = {
      {"", 0, "\r\nSend File Name(s) as Command Line Option!\r\n\r\n"},
      {"/?", 0, "\r\nSend File Name(s) as Command Line Option!\r\n\r\n"},
      {"-h", 2, "\r\n-H Not Found!\r\n\r\n"},
      {"-?", 2, "\r\n-? Not Found!\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    Result r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --stdout=pc.txt " +
                                     c.words);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, hint);
    EXPECT_EQ(Slurp(dir.path() / "pc.txt"), c.pc);
  }
  Result help = RunIn(dir.path(), Bin("fenwax") + " --help");
  EXPECT_NE(help.out.find("For example: fenwax /S1 /P FILE"), std::string::npos) << help.out;
}

TEST(Cli, HostOptionsAnywhereAndHostPathsWithBlanks) {
  harness::TempDir dir;
  dir.write("x84-wfc.ans", "\x1b[2JWFC");
  dir.write("wfc screen.ans", "\x1b[2JSCREEN");
  dir.write("sp ace/in folder.ans", "\x1b[2JFOLDER");
  // An option after the files still counts; after "--" it is the PC's word.
  Result r = RunIn(dir.path(), Bin("fenwax") + " --display=none x84-wfc.ans --clock=fast"
                                               " --dump=late.bin");
  EXPECT_EQ(r.status, 0) << r.err;
  // The literal is cut into pieces because F and C are hex digits and would be taken into the
  // `\x07` before them.
  EXPECT_EQ(Slurp(dir.path() / "late.bin").substr(0, 6), std::string("W\x07" "F\x07" "C\x07", 6));
  // After `--` even a word that looks like an option goes to the PC, which takes it for a file
  // name and puts it in capitals.
  r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --stdout=pc.txt -- --x");
  EXPECT_EQ(Slurp(dir.path() / "pc.txt"), "\r\n--X Not Found!\r\n\r\n");

  // A name with a blank, inside C: and in a folder of D: whose name has one.
  r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --dump=d.bin 'wfc screen.ans'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Slurp(dir.path() / "d.bin")[0], 'S');

  // The desktop entry's command, as a file manager runs it on such a file
  // (its window swapped for no display by options that follow).
  std::string exec = DesktopValue("Exec");
  // The command must start with the bare program name, since the lines below swap those six
  // letters for the path of the program under test.
  ASSERT_EQ(exec.rfind("fenwax ", 0), 0u) << exec;
  size_t at = exec.find("%f");
  ASSERT_NE(at, std::string::npos) << exec;
  std::string file = (dir.path() / "sp ace/in folder.ans").string();
  // substr(6, at - 6) keeps what lies between the name and %f: in "fenwax --a %f", %f is at 11 and
  // the part kept is " --a " with both its blanks. The file goes in quoted, as one word. The added
  // options stand after the entry's own so that --display=none overrides its window.
  std::string command = Bin("fenwax") + exec.substr(6, at - 6) + "'" + file + "'" +
                        exec.substr(at + 2) + " --display=none --clock=fast --keys=q@50 --dump=e.bin";
  // Running from an unrelated folder shows that the file is found by its full path, not through
  // the current folder.
  harness::TempDir elsewhere;
  r = RunIn(elsewhere.path(), command);
  EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
  EXPECT_EQ(Slurp(elsewhere.path() / "e.bin")[0], 'F');
}

TEST(Cli, ATailTooLongForDosSuggestsTheExtensionSwitch) {
  harness::TempDir dir;
  std::string words;
  // Even as short DOS names of twelve characters, each with a blank before it, twelve words take
  // 156 characters, more than the 126 the tail can hold. What is in the files does not matter,
  // because the run is refused before it plays them.
  for (int i = 0; i < 12; ++i) {
    std::string name = "a-long-piece-name-" + std::to_string(i) + ".ans";
    dir.write("art/" + name, "x");
    words += " art/" + name;
  }
  Result r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast" + words);
  EXPECT_EQ(r.status, 2);
  // The files lie one folder below, so the advice has to name that folder and offer --dir as well.
  EXPECT_NE(r.err.find("DOS holds at most 126; to play every .ANS file of art: /E.ANS in that "
                       "folder, or --dir=art /E.ANS\n"),
            std::string::npos)
      << r.err;
  // Named from inside their folder: the switch alone.
  std::string here;
  for (int i = 0; i < 12; ++i) here += " a-long-piece-name-" + std::to_string(i) + ".ans";
  r = RunIn(dir.path() / "art", Bin("fenwax") + " --display=none --clock=fast" + here);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("; to play every .ANS file of this folder: /E.ANS\n"), std::string::npos)
      << r.err;
}

TEST(Cli, PatternsNeverWriteOnePathForTwoPieces) {
  harness::TempDir dir;
  // Three pieces of one own name in three folders; a name of an old code page.
  dir.write("pack.zip", pack_test::MakePack("zip", {{"a/x.ans", "\x1b[2JA"},
                                                    {"b/x.ans", "\x1b[2JB"},
                                                    {"c/x.ans", "\x1b[2JC"}}));
  std::filesystem::create_directory(dir.path() / "g");
  // The first piece comes again at the end, so four plays must give three files: the number added
  // to a name belongs to a piece, not to a play.
  Result r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --dir=pack.zip"
                                               " --dump=g/%n.bin 'A\\X.ANS' 'B\\X.ANS'"
                                               " 'C\\X.ANS' 'A\\X.ANS'");
  EXPECT_EQ(r.status, 0) << r.err;
  // B and C both clash with x.bin, yet the notice comes once and covers the later numbers in its
  // brackets.
  EXPECT_EQ(r.err,
            "fenwax: g/x.bin is another piece's: this one is written as g/x-2.bin (and so on "
            "with -3, -4, ...)\n");
  EXPECT_EQ(Listing(dir.path() / "g"), (std::vector<std::string>{"x-2.bin", "x-3.bin", "x.bin"}));
  // The first piece played again keeps its own file.
  for (auto [name, c] : {std::pair{"x.bin", 'A'}, {"x-2.bin", 'B'}, {"x-3.bin", 'C'}})
    EXPECT_EQ(Slurp(dir.path() / "g" / name)[0], c) << name;

  // A movie per piece the same way, though the pieces share their names.
  std::filesystem::remove_all(dir.path() / "g");
  std::filesystem::create_directory(dir.path() / "g");
  r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --dir=pack.zip"
                                        " --movie=g/%n.gif 'A\\X.ANS' 'B\\X.ANS' 'C\\X.ANS'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Listing(dir.path() / "g"), (std::vector<std::string>{"x-2.gif", "x-3.gif", "x.gif"}));
  // Listing proves that three movies exist; comparing neighbours shows that one movie was not
  // simply written again under the next name.
  EXPECT_NE(Slurp(dir.path() / "g" / "x.gif"), Slurp(dir.path() / "g" / "x-2.gif"));
  EXPECT_NE(Slurp(dir.path() / "g" / "x-2.gif"), Slurp(dir.path() / "g" / "x-3.gif"));

  // A host name of an old code page: its high byte as the code page 437 character.
  std::filesystem::remove_all(dir.path() / "g");
  std::filesystem::create_directory(dir.path() / "g");
  // The name holds the single byte E9h, which is not valid UTF-8 on its own.
  dir.write("caf\xe9.ans", "\x1b[2JE");
  // The shell's printf makes the byte from octal 351, which is 3*64 + 5*8 + 1 = 233, or E9h, so
  // the command line itself stays plain ASCII.
  r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --dump=g/%n.bin"
                                        " \"$(printf 'caf\\351.ans')\"");
  EXPECT_EQ(r.status, 0) << r.err;
  // E9h is the Greek capital theta in code page 437, and the output name carries that character as
  // UTF-8.
  EXPECT_EQ(Listing(dir.path() / "g"), (std::vector<std::string>{"caf\u0398.bin"}));

  // Nothing played: the moment is named after the program, said once.
  std::filesystem::remove_all(dir.path() / "g");
  std::filesystem::create_directory(dir.path() / "g");
  // The pack holds no file with this extension, so the show ends without a piece whose name %n
  // could take.
  r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --dir=pack.zip"
                                        " --dump=g/%n.bin --stdout=pc.txt /E.XYZ");
  EXPECT_EQ(r.err, "fenwax: g/fenwax.bin: no file had been played yet; named after the program\n");
  EXPECT_EQ(Listing(dir.path() / "g"), (std::vector<std::string>{"fenwax.bin"}));
}

TEST(Cli, ControlBytesOfHostWordsAreShownEscaped) {
  harness::TempDir dir;
  // Octal 033 and 007 are ESC and BEL. Together with `]0;` they form the sequence that sets a
  // terminal's title, so printing the word raw would let a file name drive the user's terminal.
  Result r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast"
                                               " --dir=\"$(printf 'evil\\033]0;PWNED\\007.zip')\""
                                               " x.ans");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  // The control bytes come out as the visible text \x1B and \x07, and the rest of the name stays
  // readable.
  EXPECT_NE(r.err.find("evil\\x1B]0;PWNED\\x07.zip"), std::string::npos) << r.err;
  r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --stdout=pc.txt"
                                        " \"$(printf 'a\\033[2J.ans')\"");
  EXPECT_EQ(r.err, "fenwax: a\\x1B[2J.ans: no such file\n");
}

TEST(Cli, ScreenshowRefusesTheOptionsOfWhatItDoesNotDo) {
  harness::TempDir dir;
  for (const char* option :
       {"--audio=x.wav", "--baud=2400", "--dir=.", "--stdout=x.txt", "--ice=auto"}) {
    SCOPED_TRACE(option);
    Result r = RunIn(dir.path(), Bin("screenshow") + " --display=none --clock=fast " + option);
    EXPECT_EQ(r.status, 2);
    std::string name = option;
    // The message names the option without its value, --audio for --audio=x.wav. --ice=auto is
    // kept whole because the value alone is what is refused: plain --ice is accepted by the run
    // below.
    if (name != "--ice=auto") name = name.substr(0, name.find('='));
    EXPECT_EQ(r.err, "screenshow: " + name + " is an option of fenwax\n");
    // The refusal comes before any output file is made.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  // Its own options are taken as ever.
  Result ok = RunIn(dir.path(), Bin("screenshow") + " --display=none --clock=fast --ice "
                                                    "--keys=a@1,b@2,c@3,d@4,e@5,f@6,g@7");
  EXPECT_EQ(ok.status, 0) << ok.err;
}

}  // namespace

namespace {

// A PNG's width and height, from its header.
std::pair<uint32_t, uint32_t> PngSize(const std::string& png) {
  // PNG stores its numbers with the high byte first. The cast to uint8_t comes before the widening
  // because a plain char may be signed, and a byte of 80h or more would fill the upper bits with
  // ones.
  auto be32 = [&png](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  // The signature takes 8 bytes, the chunk's length and type 4 each, then come width at 16 and
  // height at 20, ending at 24. A shorter or missing file gives 0 by 0, which matches no expected
  // size.
  if (png.size() < 24) return {0, 0};
  return {be32(16), be32(20)};
}

// One font file stands for the whole set: tests of drawn pictures skip themselves where it is not
// installed.
bool HaveFontsPc() { return std::filesystem::exists("/usr/share/fonts/pc/Px_IBM_VGA9.ttf"); }

// A record of a character file with TFlags `flags` (bit 0 iCE, bits 1-2
// letter spacing, 3-4 aspect) and font name `font`.
std::string WithSauce(const std::string& art, uint8_t flags, const std::string& font) {
  // The record has fixed fields adding up to 128 bytes: 7 for the mark and version, 75 for the
  // blank title, author and group, 8 for the date, then size, types, dimensions, flags and a
  // 22-byte font name. A change in any length shifts the fields after it.
  std::string r = "SAUCE00" + std::string(35 + 20 + 20, ' ') + "20240101";
  uint32_t size = uint32_t(art.size());
  // The size goes in low byte first, so 6 becomes 06 00 00 00. It counts the art alone, without
  // the 1Ah added below.
  for (int i = 0; i < 4; ++i) r += char(size >> (8 * i));
  r += '\x01';
  r += '\x01';
  // 50h is 80 columns and 19h is 25 lines, each a 16-bit number with the low byte first. The
  // explicit length is needed because the text would otherwise stop at the first zero byte.
  r += std::string("\x50\0\x19\0\0\0\0\0", 8);
  r += '\0';
  r += char(flags);
  std::string f = font;
  // Pads with zeros or cuts to 22 bytes, so the record keeps its length whatever the font name.
  f.resize(22, '\0');
  return art + "\x1a" + r + f;
}

TEST(Cli, PicturesAreDrawnInTheAdaptersFontsAndShapes) {
  if (!HaveFontsPc()) GTEST_SKIP() << "no fonts-pc";
  harness::TempDir dir;
  const std::string art = "\x1b[1;37;44m\xc9\xcd\xbb Hi";
  dir.write("plain.ans", art);
  // Flags 04h set the letter spacing bits to 2, nine pixels. The 0Ch of the next file adds the
  // aspect bits at 1, which ask for the stretched picture.
  dir.write("nine.ans", WithSauce(art, 0x04, "IBM VGA"));
  dir.write("tall.ans", WithSauce(art, 0x0C, "IBM VGA"));
  dir.write("ega.ans", WithSauce(art, 0x00, "IBM EGA"));
  // Sizes follow from 80 columns by 25 rows: cells 8 or 9 wide give 640 or 720, and cells 16, 14
  // or 8 high give 400, 350 or 200. At 4:3 the height is three quarters of the width, so 640 gives
  // 480 and 720 gives 540. The last two rows show that a named font or the mono adapter overrides
  // the file's record.
  struct Case {
    const char* options;
    const char* file;
    uint32_t width, height;
  } cases[] = {
      {"", "PLAIN.ANS", 640, 400},
      {"--adapter=mono", "PLAIN.ANS", 720, 350},
      {"--font=cga", "PLAIN.ANS", 640, 200},
      {"--font=ega", "PLAIN.ANS", 640, 350},
      {"--font=vga9", "PLAIN.ANS", 720, 400},
      {"--aspect=4:3", "PLAIN.ANS", 640, 480},
      {"--adapter=mono --aspect=4:3", "PLAIN.ANS", 720, 540},
      {"--font=cga --aspect=4:3", "PLAIN.ANS", 640, 480},
      // SAUCE obeyed under auto: 9-pixel letter spacing, the font named, the
      // stretch asked for only with --aspect=auto.
      {"", "NINE.ANS", 720, 400},
      {"--font=auto", "EGA.ANS", 640, 350},
      {"", "TALL.ANS", 720, 400},
      {"--aspect=auto", "TALL.ANS", 720, 540},
      {"--aspect=auto", "NINE.ANS", 720, 400},
      {"--font=vga", "NINE.ANS", 640, 400},
      {"--adapter=mono", "NINE.ANS", 720, 350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.file);
    Result r =
        RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --snapshot=out.png " +
                              c.options + " " + c.file);
    // out.png is written anew for each row, so a failed run must stop here before the picture of
    // the row before is measured.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PngSize(Slurp(dir.path() / "out.png")), std::make_pair(c.width, c.height));
  }
  // The canvas of 30 lines: the rows that scrolled by, then the screen, 32
  // rows of cells in all; at 4:3 480/400 of their height, to the nearest row.
  std::string tall;
  for (int i = 0; i < 30; ++i) tall += "line\r\n";
  dir.write("long.ans", tall);
  for (const char* aspect : {"square", "4:3"}) {
    SCOPED_TRACE(aspect);
    Result r = RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --canvas=c.png " +
                                     "--aspect=" + aspect + " LONG.ANS");
    ASSERT_EQ(r.status, 0) << r.err;
    // 32 rows of 16 pixels are 512; stretched by 480/400 they come to 614.4, which is rounded to
    // 614.
    EXPECT_EQ(PngSize(Slurp(dir.path() / "c.png")),
              std::make_pair(640u, std::string(aspect) == "4:3" ? 614u : 512u));
  }
  Result bad =
      RunIn(dir.path(), Bin("fenwax") + " --display=none --clock=fast --aspect=5:4 PLAIN.ANS");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("square, 4:3 or auto"), std::string::npos) << bad.err;
}

TEST(Cli, FreeTypeIsLoadedOnlyByARunThatDrawsPixels) {
  if (!HaveFontsPc()) GTEST_SKIP() << "no fonts-pc";
  harness::TempDir dir;
  dir.write("a.ans", "Hi");
  // The dynamic linker tells of every library it loads.
  const std::string run = "LD_DEBUG=libs " + Bin("fenwax") + " --display=none --clock=fast ";
  Result headless = RunIn(dir.path(), run + "A.ANS");
  EXPECT_EQ(headless.status, 0);
  // A control for the next check: if the linker had reported nothing, the absence of libfreetype
  // would prove nothing.
  EXPECT_NE(headless.err.find("libc.so"), std::string::npos) << "LD_DEBUG said nothing";
  EXPECT_EQ(headless.err.find("libfreetype"), std::string::npos);
  Result picture = RunIn(dir.path(), run + "--snapshot=a.png A.ANS");
  EXPECT_EQ(picture.status, 0);
  EXPECT_NE(picture.err.find("libfreetype"), std::string::npos);
}

TEST(Cli, InfoTellsTheRecordWithoutPlaying) {
  harness::TempDir dir;
  // Flags 05h are bit 0, iCE colours, plus letter spacing 2, nine pixels. The art is 6 bytes long,
  // which is the size the record states.
  std::string rec = WithSauce("\x1b[2JHi", 0x05, "IBM VGA");
  // Five blanks of the title give way to five bytes, so the record keeps its length. The output
  // must show 07h and 1Bh as their code page 437 pictures, a bullet and a left arrow.
  rec.replace(rec.find("SAUCE00") + 7, 5, "T\x07\x1b[2");  // a title with control bytes in it
  // Now X, the 6 bytes of art and the 1Ah stand before the record, 8 bytes against the 6 recorded.
  rec.insert(0, "X");  // a byte more than the record says
  dir.write("a.ans", rec);
  std::string no_eof = WithSauce("Hi", 0x00, "Amiga Topaz 1");
  // The art is 2 bytes long, so index 2 is the 1Ah.
  no_eof.erase(2, 1);  // no 1Ah before the record
  dir.write("b.ans", no_eof);
  Result r = RunIn(dir.path(),
                   Bin("fenwax") + " --info --ice=auto --dump=out.bin a.ans b.ans c.ans");
  // One missing file makes the status 1, but the other two are still described, as the checks
  // below require.
  EXPECT_EQ(r.status, 1);  // c.ans is not there
  EXPECT_NE(r.err.find("c.ans"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.bin"));  // nothing played
  // The cast matters: the UTF-8 bytes of the bullet and the arrow are above 7Fh and would be
  // negative as signed chars, failing the comparison.
  for (char c : r.out) EXPECT_TRUE(uint8_t(c) >= 0x20 || c == '\n') << int(c);
  for (const char* want :
       {"title      T\u2022\u2190[2", "9 pixels", "IBM VGA", "80 columns, 25 lines",
        "shown in   vga9 font, square pixels, iCE colours", "shown in   vga font",
        "! no font of ours is Amiga Topaz 1", "! no 1Ah before the record",
        "! the record's file size (6) disagrees with the file (8 bytes)"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  // The search starts at b.ans, because the complaint about a.ans comes earlier in the same
  // output.
  EXPECT_EQ(r.out.find("disagrees", r.out.find("b.ans")), std::string::npos);
  // The record of b.ans does not ask for iCE colours, so blinking is reported, and the mono
  // adapter brings its own font.
  Result mono = RunIn(dir.path(), Bin("fenwax") + " --info --adapter=mono --aspect=4:3 b.ans");
  EXPECT_EQ(mono.status, 0) << mono.err;
  EXPECT_NE(mono.out.find("shown in   mda font, 4:3, blinking"), std::string::npos) << mono.out;
  // With no file there is nothing to describe, which counts as a wrong command line.
  Result none = RunIn(dir.path(), Bin("fenwax") + " --info");
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("--info"), std::string::npos) << none.err;
}

TEST(Cli, AFolderThatCannotBeListedStopsTheRunBeforeItStarts) {
  // A --dir folder DOS could not list: one line, status 2, nothing played
  // (not an empty drive C:). Run as another user where the test is root,
  // whom no folder's mode keeps out.
  harness::TempDir dir;
  dir.write("PIC.ANS", "\x1b[2JHello");
  std::filesystem::create_directory(dir.path() / "locked");
  dir.write("locked/IN.ANS", "\x1b[2JIN");
  // The scratch folder must let other users through, or the unprivileged run below would fail on
  // it instead of on the locked folder.
  std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
  // Write and enter for the owner, enter for the rest, read for nobody: a file inside can be
  // opened by its name, but the folder cannot be listed.
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms(0311));
  std::string run = Bin("fenwax");
  if (::geteuid() == 0) {
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0) GTEST_SKIP() << "root, no setpriv";
    // Gives up root's user, group and extra groups for this one program, so that the folder's mode
    // applies to it.
    run = "setpriv --reuid=65534 --regid=65534 --clear-groups " + run;
  }
  Result r = RunIn(dir.path(), run + " --display=none --clock=fast --dir=locked /E.ANS");
  // Restored before the checks, so that the folder can be listed and cleared away again even if
  // one of them fails.
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms(0755));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "fenwax: cannot open locked (--dir): Permission denied\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
