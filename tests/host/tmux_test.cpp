// Both programs in a real terminal (a tmux pane): what the pane shows, with
// its colours, keys typed with send-keys, and the terminal given back after a
// normal end, an error report and SIGTERM; a file of terminal control
// sequences cannot reach the host terminal. Skipped without tmux or without
// the programs' terminal display.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/harness.h"
#include "tests/support/host/sauce_fixture.h"

namespace {

std::string Bin(const std::string& name) {
  const char* dir = std::getenv("FENWAX_BIN");
  return std::string(dir ? dir : FENWAX_BINARY_DIR "/apps") + "/" + name;
}

std::string Run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool HaveTmux() {
  return std::system("tmux -V >/dev/null 2>&1") == 0;
}

// The programs as built may not have the terminal display yet.
bool ProgramsHaveTerminal() {
  std::string out = Run("setsid " + Bin("fenwax") +
                        " --display=terminal --clock=fast </dev/null 2>&1 >/dev/null");
  return out.find("not built") == std::string::npos;
}

// One tmux server of our own, one pane running a script that starts the
// program, waits for it, and then notes its status and the terminal's modes.
class Pane {
 public:
  Pane() : socket_("fenwax-test-" + std::to_string(getpid())) {}
  ~Pane() { tmux("kill-server"); }

  std::string tmux(const std::string& args) {
    return Run("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
  }

  // Runs `program` (a shell command line) in a pane of cols x rows.
  void start(const std::string& program, int cols = 90, int rows = 30) {
    std::ofstream script(dir_.path() / "run.sh");
    script << "cd '" << dir_.path().string() << "'\n"
           << program << " &\n"
           << "echo $! > pid\n"
           << "wait $!\n"
           << "echo \"EXIT=$?\"\n"
           << "stty -a > stty.txt\n"
           << "tmux -L " << socket_ << " wait-for -S done\n"
           << "exec cat\n";
    script.close();
    tmux("new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
         " \"sh '" + (dir_.path() / "run.sh").string() + "'\"");
  }

  std::string capture(bool colours = false) {
    return tmux(std::string("capture-pane -p -t t") + (colours ? " -e" : ""));
  }
  std::string show(const std::string& format) {
    std::string s = tmux("display -p -t t '" + format + "'");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // Waits until the pane shows `text` (a guard of some seconds, not a timing).
  bool wait_for(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (capture().find(text) != std::string::npos) return true;
    }
    return false;
  }
  void keys(const std::string& keys) { tmux("send-keys -t t " + keys); }
  // Waits until the script has seen the program end.
  void wait_done() { Run("timeout 30 tmux -L " + socket_ + " wait-for done"); }
  std::string file(const std::string& name) { return Slurp(dir_.path() / name); }
  const harness::TempDir& dir() const { return dir_; }

 private:
  std::string socket_;
  harness::TempDir dir_;
};

class Tmux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is absent";
    if (access(Bin("fenwax").c_str(), X_OK) != 0 || access(Bin("screenshow").c_str(), X_OK) != 0)
      GTEST_SKIP() << "the programs are not built in " << Bin("");
    if (!ProgramsHaveTerminal()) GTEST_SKIP() << "the programs have no terminal display yet";
  }
  // The terminal is as it was: modes sane, the normal screen.
  void ExpectRestored() {
    std::string stty = pane_.file("stty.txt");
    std::set<std::string> words;
    std::istringstream in(stty);
    for (std::string w; in >> w;) words.insert(w);
    for (const char* mode : {"icanon", "echo", "isig", "icrnl", "opost", "ixon", "iexten"})
      EXPECT_TRUE(words.count(mode)) << mode << "\n" << stty;
    EXPECT_EQ(pane_.show("#{alternate_on}"), "0");
    EXPECT_EQ(pane_.show("#{cursor_flag}"), "1");  // the host cursor shown again
  }
  Pane pane_;
};

const char kSmall[] = "\x1b[1;33;44mHELLO\x1b[0m \x01 world\r\n";

TEST_F(Tmux, PlaysInColourTakesArrowsAndAStopKeyAndGivesTheTerminalBack) {
  pane_.dir().write("SMALL.ANS", kSmall);
  pane_.start(Bin("fenwax") + " --clock=fast --colors=16 /P small.ans");
  ASSERT_TRUE(pane_.wait_for("HELLO")) << pane_.capture();
  EXPECT_EQ(pane_.show("#{alternate_on}"), "1");
  std::string text = pane_.capture();
  EXPECT_NE(text.find("HELLO \u263A world"), std::string::npos) << text;
  // Bright yellow on blue, as the 16 ANSI colours.
  std::string colours = pane_.capture(true);
  size_t at = colours.find("HELLO");
  ASSERT_NE(at, std::string::npos);
  std::string line = colours.substr(0, at);
  line = line.substr(line.rfind('\n') + 1);  // the styles set on HELLO's row before it
  EXPECT_NE(line.find("93"), std::string::npos) << line;
  EXPECT_NE(line.find("44"), std::string::npos) << line;

  // The arrows are ignored by the final pause; another key ends it.
  pane_.keys("Left Right");
  pane_.keys("q");
  pane_.wait_done();
  EXPECT_NE(pane_.capture().find("EXIT=0"), std::string::npos) << pane_.capture();
  ExpectRestored();
}

// The piece playing names itself, from its SAUCE record, in the pane's title,
// and asks for iCE colours; the shell's title comes back at the end.
TEST_F(Tmux, ThePieceNamesItselfInThePaneTitleUntilTheEnd) {
  saucetest::Rec rec;
  rec.title = "Honey \x03 Blunt";  // a heart, not a control character
  rec.flags = 1;                   // iCE
  pane_.dir().write("HONEY.ANS",
                    std::string(kSmall) + "\x1b[5;44mBRIGHT\x1b[0m\x1a" + saucetest::Record(rec));
  pane_.start("printf '\\033]2;SHELL\\033\\\\'; " + Bin("fenwax") +
              " --clock=fast --colors=16 --ice=auto /P honey.ans");
  ASSERT_TRUE(pane_.wait_for("BRIGHT")) << pane_.capture();
  EXPECT_EQ(pane_.show("#{pane_title}"),
            "fenwax: HONEY.ANS - Honey \u2665 Blunt by MSd (Soap, 1996-11-26)");
  // Light blue behind (blue, blinking, without the record's flag).
  std::string colours = pane_.capture(true);
  size_t at = colours.find("BRIGHT");
  ASSERT_NE(at, std::string::npos);
  std::string line = colours.substr(0, at);
  line = line.substr(line.rfind('\n') + 1);
  EXPECT_NE(line.find("104"), std::string::npos) << line;
  pane_.keys("q");
  pane_.wait_done();
  EXPECT_EQ(pane_.show("#{pane_title}"), "SHELL");
  ExpectRestored();
}

// A long host name is the title's, as the file is known on the host; the
// files checked for at the start leave the title alone until one plays.
TEST_F(Tmux, TheTitleGivesThePiecesOwnName) {
  saucetest::Rec rec;
  pane_.dir().write("blocktronics-soap-md-honey.ans",
                    std::string(kSmall) + "\x1a" + saucetest::Record(rec));
  pane_.dir().write("another-long-name.ans", "\x1b[2JOTHER");
  pane_.start(Bin("fenwax") +
              " --clock=fast --colors=16 /P blocktronics-soap-md-honey.ans another-long-name.ans"
              " blocktronics-soap-md-honey.ans");
  ASSERT_TRUE(pane_.wait_for("HELLO")) << pane_.capture();
  EXPECT_EQ(pane_.show("#{pane_title}"),
            "fenwax: blocktronics-soap-md-honey.ans - Honey Blunt by MSd (Soap, 1996-11-26)");
  pane_.keys("q");
  pane_.wait_done();
}

// With the host's standard output redirected the screen still shows on the
// terminal, and nothing of it goes into the file; Ctrl-C is a key that ends
// the pause, not a signal.
TEST_F(Tmux, RedirectedOutputStillShowsOnTheTerminalAndCtrlCIsAKey) {
  pane_.dir().write("SMALL.ANS", kSmall);
  pane_.start(Bin("fenwax") + " --clock=fast --colors=16 /P small.ans >out.txt");
  ASSERT_TRUE(pane_.wait_for("HELLO")) << pane_.capture();
  pane_.keys("C-c");
  pane_.wait_done();
  EXPECT_NE(pane_.capture().find("EXIT=0"), std::string::npos) << pane_.capture();
  EXPECT_EQ(pane_.file("out.txt"), "");
  ExpectRestored();
}

TEST_F(Tmux, ScreenshowTurnsOnePagePerKeyAndLeavesTheLastPage) {
  pane_.start(Bin("screenshow") + " --clock=fast --colors=256");
  ASSERT_TRUE(pane_.wait_for("press any key to turn the page")) << pane_.capture();
  // An arrow is one key (its three bytes are not three keys): one page on.
  pane_.keys("Left");
  ASSERT_TRUE(pane_.wait_for("F E N W A X")) << pane_.capture();
  pane_.keys("Escape");  // ESC alone is a key too, once its timeout has passed
  ASSERT_TRUE(pane_.wait_for("the sixteen colours of the PC")) << pane_.capture();
  pane_.keys("F1 PageDown Home x");
  ASSERT_TRUE(pane_.wait_for("Every page of this show")) << pane_.capture();
  pane_.keys("x");
  pane_.wait_done();
  ExpectRestored();
  // The last page stays on the normal screen, the shell below it.
  std::string after = pane_.capture();
  EXPECT_NE(after.find("Every page of this show"), std::string::npos) << after;
  EXPECT_LT(after.find("Every page of this show"), after.find("EXIT=0"));
}

TEST_F(Tmux, AnErrorReportStaysOnTheScreen) {
  pane_.dir().write("BAD.ANS", "before\x1b[40000H");
  pane_.start(Bin("fenwax") + " --clock=fast --colors=16 bad.ans");
  ASSERT_TRUE(pane_.wait_for("Hit any key to return to system")) << pane_.capture();
  pane_.keys("Enter");
  pane_.wait_done();
  ExpectRestored();
  std::string after = pane_.capture();
  EXPECT_NE(after.find("Overflow in module ANSI"), std::string::npos) << after;
  EXPECT_NE(after.find("EXIT=0"), std::string::npos) << after;
}

TEST_F(Tmux, SigtermGivesTheTerminalBackWithThePcScreen) {
  pane_.dir().write("SMALL.ANS", kSmall);
  pane_.start(Bin("fenwax") + " --clock=fast --colors=16 /P small.ans");
  ASSERT_TRUE(pane_.wait_for("HELLO")) << pane_.capture();
  std::string pid_text;
  for (int i = 0; i < 100000 && pid_text.find('\n') == std::string::npos; ++i)
    pid_text = pane_.file("pid");  // the script writes it as the program starts
  ASSERT_FALSE(pid_text.empty());
  pid_t pid = std::stoi(pid_text);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  pane_.wait_done();
  std::string after = pane_.capture();
  EXPECT_NE(after.find("EXIT=143"), std::string::npos) << after;  // killed by the signal
  EXPECT_NE(after.find("HELLO \u263A world"), std::string::npos) << after;
  ExpectRestored();
}

TEST_F(Tmux, ControlSequencesInAFileCannotReachTheHostTerminal) {
  // Title changes as OSC with ESC and as C1, DCS, CSI in its C1 form, a
  // window-size report request.
  pane_.dir().write("EVIL.ANS",
                    "\x1b]2;HACKED\x07"
                    "A\x9d"
                    "2;OWNED\x07"
                    "B\x9b"
                    "2J"
                    "C\x90"
                    "1$q\x9c"
                    "D\x9b"
                    "18t"
                    "E\x1b[?1049l\x1bP0;1|x\x1b\\F\r\n");
  pane_.start(Bin("fenwax") + " --clock=fast --colors=16 /P evil.ans");
  ASSERT_TRUE(pane_.wait_for("\u00A22J")) << pane_.capture();
  std::string text = pane_.capture();
  // The C1 bytes are the PC's glyphs: 9Dh the yen sign, 9Bh the cent sign,
  // 90h E acute, 9Ch the pound sign.
  for (const char* shown : {"\u00A52;OWNED", "\u00A22J", "\u00C91$q\u00A3", "\u00A218t"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  auto title_untouched = [&] {
    std::string title = pane_.show("#{pane_title}");
    EXPECT_EQ(title.find("HACKED"), std::string::npos) << title;
    EXPECT_EQ(title.find("OWNED"), std::string::npos) << title;
  };
  title_untouched();
  EXPECT_EQ(pane_.show("#{alternate_on}"), "1");
  pane_.keys("q");
  pane_.wait_done();
  title_untouched();
  ExpectRestored();
}

// The colour numbers of every SGR in a capture with escapes.
std::set<int> SgrNumbers(const std::string& s) {
  std::set<int> out;
  for (size_t i = s.find("\x1b["); i != std::string::npos; i = s.find("\x1b[", i + 1)) {
    size_t end = s.find_first_not_of("0123456789;", i + 2);
    if (end == std::string::npos || s[end] != 'm') continue;
    std::string params = s.substr(i + 2, end - i - 2);
    std::istringstream in(params);
    for (std::string n; std::getline(in, n, ';');)
      if (!n.empty()) out.insert(std::stoi(n));
  }
  return out;
}

TEST_F(Tmux, MonochromeAdapterInGreyShades) {
  pane_.start(Bin("screenshow") + " --adapter=mono --clock=fast --colors=16");
  ASSERT_TRUE(pane_.wait_for("press any key to turn the page")) << pane_.capture();
  std::set<int> numbers = SgrNumbers(pane_.capture(true));
  EXPECT_FALSE(numbers.empty());
  const std::set<int> greys = {0, 1, 4, 22, 24, 30, 37, 39, 40, 47, 49, 90, 97, 100, 107};
  for (int n : numbers) EXPECT_TRUE(greys.count(n)) << "SGR " << n << " is no grey";
  pane_.keys("x x x x x x x");
  pane_.wait_done();
  ExpectRestored();
}

TEST_F(Tmux, FortyColumnsAreDoubleWidth) {
  pane_.dir().write("WIDE.ANS", "\x1b[=1hWide \xC4\xDB\r\n");
  pane_.start(Bin("fenwax") + " --clock=fast --colors=16 /P wide.ans");
  ASSERT_TRUE(pane_.wait_for("W i d e   \u2500\u2500\u2588\u2588")) << pane_.capture();
  pane_.keys("q");
  pane_.wait_done();
  ExpectRestored();
}

// A word that names no file: the PC's own message on its screen, then, with
// the shell's screen back, the host's line saying which word, and status 2.
TEST_F(Tmux, AMissingFileIsSaidOnTheShellsScreenAfterTheShow) {
  pane_.dir().write("x84-wfc.ans", kSmall);
  pane_.start(Bin("fenwax") + " --clock=fast x84-wfx.ans");
  pane_.wait_done();
  std::string text = pane_.capture();
  EXPECT_NE(text.find("X84-WFX.ANS Not Found!"), std::string::npos) << text;
  size_t said = text.find("fenwax: x84-wfx.ans: no such file");
  EXPECT_NE(said, std::string::npos) << text;
  EXPECT_GT(said, text.find("X84-WFX.ANS Not Found!")) << text;
  EXPECT_NE(text.find("EXIT=2"), std::string::npos) << text;
  ExpectRestored();
}

TEST_F(Tmux, SmallTerminalSaysHowLargeItMustBe) {
  pane_.dir().write("SMALL.ANS", kSmall);
  pane_.start(Bin("fenwax") + " --clock=fast --colors=16 /P small.ans", 60, 20);
  ASSERT_TRUE(pane_.wait_for("Terminal 60x20, needs 80x25")) << pane_.capture();
  // Grown: redrawn whole, the note gone and the PC's top line back.
  pane_.tmux("resize-window -t t -x 90 -y 30");
  ASSERT_TRUE(pane_.wait_for("HELLO")) << pane_.capture();
  EXPECT_EQ(pane_.capture().find("Terminal 60x20"), std::string::npos);
  pane_.keys("q");
  pane_.wait_done();
  ExpectRestored();
}

}  // namespace
