// Both programs in a real terminal (a tmux pane): what the pane shows, with
// its colours, keys typed with send-keys, and the terminal given back after a
// normal end, an error report and SIGTERM; a file of terminal control
// sequences cannot reach the host terminal. Skipped without tmux or without
// the programs' terminal display.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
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
  Pane() : socket_("fenwax-test-" + std::to_string(getpid()) + "-" + std::to_string(++made_)) {}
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

  // As start(), with the shell's own lines on the screen first, and two
  // stops on the way at which the script waits for go(): before the program
  // (the shell's screen to compare with) and after it, before the script
  // writes anything more. `program` has no single quote.
  void start_after_shell_lines(const std::string& program) {
    std::ofstream script(dir_.path() / "run.sh");
    std::string t = "tmux -L " + socket_ + " ";
    script << "cd '" << dir_.path().string() << "'\n"
           << "printf 'shell one\\n\\033[1;32mshell\\033[0m two   \\n  three\\n'\n"
           << t << "wait-for -S before\n"
           << t
           << "wait-for go\n"
           // In the foreground, as a shell runs a command (a background job of a
           // script ignores SIGINT and SIGQUIT); the shell's own note of a
           // killed command kept off the screen.
           << "sh -c 'echo $$ > pid; exec " << program << "' 2>/dev/null\n"
           << "echo \"$?\" > status\n"
           << t << "wait-for -S after\n"
           << t << "wait-for go\n"
           << "echo \"EXIT=$(cat status)\"\n"
           << "stty -a > stty.txt\n"
           << t << "wait-for -S done\n"
           << "exec cat\n";
    script.close();
    tmux("new-session -d -s t -x 90 -y 30 \"sh '" + (dir_.path() / "run.sh").string() + "'\"");
  }
  void wait_signal(const std::string& name) {
    Run("timeout 30 tmux -L " + socket_ + " wait-for " + name);
  }
  void go() { tmux("wait-for -S go"); }
  // The pane's cells with their colours, the lines that scrolled off included,
  // and where the cursor is.
  std::string cells() {
    return tmux("capture-pane -p -e -S - -t t") + "cursor " + show("#{cursor_x},#{cursor_y}");
  }
  pid_t pid() {
    std::string pid_text;
    for (int i = 0; i < 100000 && pid_text.find('\n') == std::string::npos; ++i)
      pid_text = file("pid");  // the script writes it as the program starts
    return pid_text.empty() ? -1 : std::stoi(pid_text);
  }

  std::string capture(bool colours = false) {
    return tmux(std::string("capture-pane -p -t t") + (colours ? " -e" : ""));
  }
  std::string show(const std::string& format) {
    std::string s = tmux("display -p -t t '" + format + "'");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  // What `format` shows once it shows `want`, or at last.
  std::string wait_show(const std::string& format, const std::string& want) {
    std::string now;
    for (int i = 0; i < 2000 && now != want; ++i) now = show(format);
    return now;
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
  static inline int made_ = 0;  // a server of its own for each pane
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
  // An interactive shell in the pane, in the test's folder, so that a stop
  // and fg are the shell's job control; then type() sends it a line.
  void start_shell() {
    pane_.tmux("new-session -d -s t -x 90 -y 30 \"cd '" + pane_.dir().path().string() +
               "' && PS1='$ ' exec sh -i\"");
  }
  void type(const std::string& line) {
    pane_.tmux("send-keys -t t -l \"" + line + "\"");
    pane_.keys("Enter");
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

// Every way out gives the shell its screen back to the cell, colours and
// cursor included: killed or crashed, as it was before the show; ended (a key,
// a runtime error's report), with the PC's last screen below the shell's
// lines up to its cursor row, as a PC leaves it, the shell's lines untouched.
TEST_F(Tmux, EveryWayOutGivesTheShellItsScreenBackToTheCell) {
  struct Case {
    const char* name;
    const char* file;   // what plays
    const char* shown;  // on the PC's screen when it is time to end
    int signal;         // 0: ended by `keys`
    const char* keys;
    const char* left;  // the PC's line that stays after an end
  } cases[] = {
      {"a key", "SMALL.ANS", "HELLO", 0, "q", ""},  // the PC clears its screen at the end
      {"a runtime error", "BAD.ANS", "Hit any key", 0, "Enter", "Overflow in module ANSI"},
      {"SIGTERM", "SMALL.ANS", "HELLO", SIGTERM, "", ""},
      {"SIGINT", "SMALL.ANS", "HELLO", SIGINT, "", ""},
      {"SIGHUP", "SMALL.ANS", "HELLO", SIGHUP, "", ""},
      {"SIGQUIT", "SMALL.ANS", "HELLO", SIGQUIT, "", ""},
      {"a crash", "SMALL.ANS", "HELLO", SIGSEGV, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane pane;
    pane.dir().write("SMALL.ANS", kSmall);
    pane.dir().write("BAD.ANS", "before\x1b[40000H");
    pane.start_after_shell_lines(Bin("fenwax") + " --clock=fast --colors=16 /P " + c.file);
    pane.wait_signal("before");
    std::string before = pane.cells();
    pane.go();
    ASSERT_TRUE(pane.wait_for(c.shown)) << pane.capture();
    if (c.signal) {
      pid_t pid = pane.pid();
      ASSERT_GT(pid, 0);
      ASSERT_EQ(kill(pid, c.signal), 0);
    } else {
      pane.keys(c.keys);
    }
    pane.wait_signal("after");
    std::string after = pane.cells();
    if (c.signal) {
      // What the program wrote before its end reaches the pane before the
      // shell goes on; looked at again for a while should the pane lag.
      for (int i = 0; i < 1000 && after != before; ++i) after = pane.cells();
      EXPECT_EQ(after, before);
    } else {
      std::string shell = before.substr(0, before.find("cursor"));
      while (!shell.empty() && shell.back() == '\n') shell.pop_back();  // the rows below the cursor
      EXPECT_EQ(after.substr(0, shell.size()), shell) << after;
      if (*c.left) {
        EXPECT_NE(pane.capture().find(c.left), std::string::npos) << pane.capture();
      }
    }
    pane.go();
    pane.wait_signal("done");
    std::string status = pane.file("status");
    EXPECT_EQ(std::stoi(status), c.signal ? 128 + c.signal : 0) << status;
    EXPECT_EQ(pane.show("#{alternate_on}"), "0");
    EXPECT_EQ(pane.show("#{cursor_flag}"), "1");
  }
}

// Stopped twice (kill -TSTP) and brought back with fg from an interactive
// shell: the shell's title while stopped, ours again after, and the shell's
// for good at the end.
TEST_F(Tmux, TwoStopsGiveTheShellsTitleBackEachTimeAndAtTheEnd) {
  pane_.dir().write("SMALL.ANS", kSmall);
  start_shell();
  pane_.dir().write("play.sh", "printf '\\033]2;SHELL\\033\\\\'\necho $$ > pid\nexec " +
                                   Bin("fenwax") + " --clock=fast --colors=16 /P small.ans\n");
  type("sh play.sh; echo EXIT=\\$?");
  ASSERT_TRUE(pane_.wait_for("HELLO")) << pane_.capture();
  pid_t pid = pane_.pid();
  ASSERT_GT(pid, 0);
  auto wait_title = [&](const std::string& want) { return pane_.wait_show("#{pane_title}", want); };
  EXPECT_EQ(wait_title("fenwax: SMALL.ANS"), "fenwax: SMALL.ANS");
  for (int stop = 0; stop < 2; ++stop) {
    SCOPED_TRACE(stop);
    ASSERT_EQ(kill(pid, SIGTSTP), 0);
    EXPECT_EQ(wait_title("SHELL"), "SHELL");
    ASSERT_TRUE(pane_.wait_for("Stopped")) << pane_.capture();
    type("clear; fg; echo EXIT=\\$?");
    EXPECT_EQ(wait_title("fenwax: SMALL.ANS"), "fenwax: SMALL.ANS");
    ASSERT_TRUE(pane_.wait_for("HELLO")) << pane_.capture();
  }
  pane_.keys("q");
  ASSERT_TRUE(pane_.wait_for("EXIT=0")) << pane_.capture();
  EXPECT_EQ(wait_title("SHELL"), "SHELL");
  EXPECT_EQ(pane_.show("#{alternate_on}"), "0");
  EXPECT_EQ(pane_.show("#{cursor_flag}"), "1");
}

// A window asked for where there is no screen for one: the terminal shows the
// PC instead and takes its keys, after one line that says so and stays.
TEST_F(Tmux, AWindowWithoutAScreenFallsBackToTheTerminal) {
  pane_.dir().write("SMALL.ANS", kSmall);
  pane_.start("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + Bin("fenwax") +
              " --display=window --clock=fast --colors=16 /P small.ans");
  ASSERT_TRUE(pane_.wait_for("HELLO")) << pane_.capture();
  EXPECT_EQ(pane_.show("#{alternate_on}"), "1");
  pane_.keys("q");
  pane_.wait_done();
  std::string after = pane_.tmux("capture-pane -p -J -t t");  // wrapped lines joined
  EXPECT_NE(after.find("EXIT=0"), std::string::npos) << after;
  size_t said = after.find("fenwax: no window: ");
  ASSERT_NE(said, std::string::npos) << after;
  EXPECT_NE(after.find("; showing the screen in the terminal\n", said), std::string::npos) << after;
  EXPECT_EQ(after.find("fenwax:", said + 1), std::string::npos) << after;  // one line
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

// With --mouse the wheel looks back at the rows that scrolled off the top
// (the bytes of SGR mouse reports, as the terminal sends them) and comes back
// to the live screen; the terminal reports the mouse only while the program
// has it: never after it ends, however it ends.
TEST_F(Tmux, TheMouseWheelScrollsBackAndTheMouseIsGivenBackOnEveryWayOut) {
  std::string art;
  for (int i = 1; i <= 40; ++i) art += "ROW " + std::to_string(i) + "\r\n";  // rows 1-17 go by
  const std::string up = "1b 5b 3c 36 34 3b 31 30 3b 31 30 4d";              // ESC [<64;10;10M
  const std::string down = "1b 5b 3c 36 35 3b 31 30 3b 31 30 4d";            // ESC [<65;10;10M
  struct Case {
    const char* name;
    int signal;  // 0: ended by a key
  } cases[] = {{"a key", 0}, {"SIGTERM", SIGTERM}, {"a crash", SIGSEGV}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pane pane;
    pane.dir().write("LONG.ANS", art);
    pane.start(Bin("fenwax") + " --clock=fast --mouse --colors=16 /P long.ans");
    ASSERT_TRUE(pane.wait_for("ROW 40")) << pane.capture();
    auto mouse = [&] { return pane.show("#{mouse_standard_flag}#{mouse_sgr_flag}"); };
    auto wait_mouse = [&](const std::string& want) {
      return pane.wait_show("#{mouse_standard_flag}#{mouse_sgr_flag}", want);
    };
    EXPECT_EQ(wait_mouse("11"), "11");
    auto top_row = [&] {
      std::string text = pane.capture();
      std::string first = text.substr(0, text.find('\n'));
      return first.substr(0, first.find_last_not_of(' ') + 1);
    };
    auto wait_top = [&](const std::string& want) {
      std::string now;
      for (int i = 0; i < 2000 && now != want; ++i) now = top_row();
      return now;
    };
    EXPECT_EQ(top_row(), "ROW 18");
    // Six notches up: past the oldest row, which shows at the top.
    for (int i = 0; i < 6; ++i) pane.tmux("send-keys -t t -H " + up);
    EXPECT_EQ(wait_top("ROW 1"), "ROW 1");
    EXPECT_EQ(pane.capture().find("ROW 40"), std::string::npos) << pane.capture();
    // One down: three rows later.
    pane.tmux("send-keys -t t -H " + down);
    EXPECT_EQ(wait_top("ROW 4"), "ROW 4");
    // Down to the bottom: the live screen.
    for (int i = 0; i < 6; ++i) pane.tmux("send-keys -t t -H " + down);
    EXPECT_EQ(wait_top("ROW 18"), "ROW 18");
    EXPECT_NE(pane.capture().find("ROW 40"), std::string::npos) << pane.capture();
    if (c.signal) {
      pid_t pid = pane.pid();
      ASSERT_GT(pid, 0);
      ASSERT_EQ(kill(pid, c.signal), 0);
    } else {
      pane.keys("q");  // the wheel was no key: the pause still waits for one
    }
    pane.wait_done();
    std::string text = pane.capture();
    EXPECT_NE(text.find("EXIT=" + std::to_string(c.signal ? 128 + c.signal : 0)), std::string::npos)
        << text;
    EXPECT_EQ(mouse(), "00");
    EXPECT_EQ(pane.show("#{alternate_on}"), "0");
  }
}

// Stopped from an interactive shell (kill -TSTP) and brought back with fg:
// the terminal reports no mouse to the shell, and does again once continued.
TEST_F(Tmux, AStopGivesTheMouseBackAndFgTakesItAgain) {
  pane_.dir().write("SMALL.ANS", kSmall);
  start_shell();
  pane_.dir().write("play.sh", "echo $$ > pid\nexec " + Bin("fenwax") +
                                   " --clock=fast --mouse --colors=16 /P small.ans\n");
  type("sh play.sh; echo EXIT=\\$?");
  ASSERT_TRUE(pane_.wait_for("HELLO")) << pane_.capture();
  pid_t pid = pane_.pid();
  ASSERT_GT(pid, 0);
  auto wait_mouse = [&](const std::string& want) {
    return pane_.wait_show("#{mouse_standard_flag}#{mouse_sgr_flag}", want);
  };
  EXPECT_EQ(wait_mouse("11"), "11");
  ASSERT_EQ(kill(pid, SIGTSTP), 0);
  ASSERT_TRUE(pane_.wait_for("Stopped")) << pane_.capture();
  EXPECT_EQ(wait_mouse("00"), "00");
  type("clear; fg; echo EXIT=\\$?");
  ASSERT_TRUE(pane_.wait_for("HELLO")) << pane_.capture();
  EXPECT_EQ(wait_mouse("11"), "11");
  pane_.keys("q");
  ASSERT_TRUE(pane_.wait_for("EXIT=0")) << pane_.capture();
  EXPECT_EQ(wait_mouse("00"), "00");
  EXPECT_EQ(pane_.show("#{alternate_on}"), "0");
}

// The terminal closed under a show that repeats for ever, with SIGHUP ignored
// as a nohup-like parent leaves it: the show ends as on Esc, the run fails
// with status 1, and the line saying so goes to stderr (a file here), not to
// the terminal that is gone. Neither tmux nor a real clock is needed: a pty
// whose master is closed is a hung-up terminal.
TEST(TerminalHangUp, EndsTheShowWithStatusOne) {
  if (access(Bin("fenwax").c_str(), X_OK) != 0) GTEST_SKIP() << "fenwax is not built";
  if (!ProgramsHaveTerminal()) GTEST_SKIP() << "the programs have no terminal display yet";
  harness::TempDir dir;
  dir.write("LOOP.ANS", std::string(kSmall) + "\x1b[5mtwinkle\x1b[0m\r\n");
  std::string err = (dir.path() / "err.txt").string();
  int master = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 25;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGHUP, SIG_IGN);
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    std::string bin = Bin("fenwax");
    execl(bin.c_str(), bin.c_str(), "--clock=fast", "--colors=16", "/S9", "/R", "loop.ans",
          nullptr);
    _exit(127);
  }
  // Until the show is on the screen, then the terminal goes.
  std::string seen;
  while (seen.find("twinkle") == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;  // a guard, not a timing
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, size_t(n));
  }
  ASSERT_NE(seen.find("twinkle"), std::string::npos) << seen;
  close(master);
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 20000 && done == 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) poll(nullptr, 0, 1);  // a guard of some seconds, not a timing
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "still running after its terminal hung up";
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(Slurp(err), "fenwax: the terminal hung up; the show ended there\n");
}

}  // namespace
