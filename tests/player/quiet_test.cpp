// The fast machine plays a file exactly as the reference machine (every shortcut
// off: no quiet runs, no inline calls, no batches) does. Each case is played on
// both and
// everything observable is compared: the screen at every marked moment and at
// the end, the BIOS cursor, the speaker, standard output, the machine time, the
// frames a display is shown and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/ansi.h"
#include "console/console.h"
#include "tests/player/fenwax_fixture.h"
#include "toolkit/toolkit.h"

namespace fenwax_test {
namespace {

namespace fs = std::filesystem;

struct Trace {
  int status = -1;
  platform::Cycles end = 0;
  std::vector<platform::Cycles> moments;
  std::vector<std::vector<uint8_t>> screens;  // at each moment, then at the end
  int cursor_row = 0, cursor_col = 0;
  std::vector<harness::SpeakerEvent> speaker;
  std::string out;
  std::vector<platform::Cycles> frame_times;  // when a display was shown a frame
  std::vector<uint64_t> frames;               // the active page it was shown, hashed
};

// A display that keeps every frame it is shown with its machine time.
class FrameRecorder : public platform::Display {
 public:
  explicit FrameRecorder(Trace& t) : t_(t) {}
  void present(const platform::Machine& m) override {
    t_.frame_times.push_back(m.now());
    const auto* page = reinterpret_cast<const char*>(m.memory() + m.active_page_addr());
    t_.frames.push_back(std::hash<std::string_view>{}(std::string_view(page, 4000)));
  }
  void finish(const platform::Machine&) override {}

 private:
  Trace& t_;
};

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // DOS name, bytes
  std::string tail;
  std::string keys;
  bool capture_stdout = false;
  bool ends_in_overflow = false;  // the file's last sequence overflows a number
  platform::Adapter adapter = platform::Adapter::color;
  bool random = false;  // a random stream: it may end in an error or not
};

// The real clock on a host clock that moves on by a fixed step at each read: the
// machine time then depends on exactly when the machine looks at the host.
class SteppingHostClock : public platform::HostClock {
 public:
  uint64_t now_ns() override { return t_ns_ += 30000; }
  void wait_until_ns(uint64_t t) override { t_ns_ = std::max(t_ns_, t); }

 private:
  uint64_t t_ns_ = 0;
};

enum class Host { script_keys, no_keyboard, real_clock, display };
constexpr Host kHosts[] = {Host::script_keys, Host::no_keyboard, Host::real_clock, Host::display};

const char* HostName(Host host) {
  switch (host) {
    case Host::script_keys:
      return "script keys, fast clock";
    case Host::no_keyboard:
      return "no keyboard, fast clock";
    case Host::real_clock:
      return "script keys, real clock";
    default:
      return "script keys and a display, fast clock";
  }
}

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

Trace PlayCase(const Case& c, const harness::TempDir& dir, bool fast, Host host) {
  ScreenCopies copies;
  SteppingHostClock clock;
  harness::Options o;
  if (host == Host::real_clock) {
    o.config.clock = platform::ClockKind::real;
    o.host_clock = &clock;
  }
  o.config.command_tail = " " + c.tail;
  o.host_dir = dir.path().string();
  o.config.shortcuts = fast;
  o.config.adapter = c.adapter;
  o.keys = c.keys;
  o.key_source = host != Host::no_keyboard;
  o.capture_stdout = c.capture_stdout;
  o.observers = {&copies};
  Trace t;
  FrameRecorder frames(t);
  if (host == Host::display) o.display = &frames;
  harness::Harness h(o);
  t.status = player::RunFenwax(h.machine());
  t.end = h.machine().now();
  for (const ScreenCopy& s : copies.copies) {
    t.moments.push_back(s.at);
    t.screens.push_back(s.cells);
  }
  std::vector<uint8_t> last;
  const uint32_t page = h.machine().active_page_addr();
  for (uint32_t i = 0; i < 4000; ++i) last.push_back(h.machine().peek8(page + i));
  t.screens.push_back(last);
  t.cursor_row = h.cursor_row();
  t.cursor_col = h.cursor_col();
  t.speaker = h.speaker().events();
  t.out = h.stdout_bytes();
  return t;
}

void ExpectSame(const Trace& full, const Trace& quiet) {  // the reference, the fast machine
  EXPECT_EQ(quiet.status, full.status);
  EXPECT_EQ(quiet.end, full.end);
  EXPECT_EQ(quiet.moments, full.moments);
  ASSERT_EQ(quiet.screens.size(), full.screens.size());
  for (size_t i = 0; i < full.screens.size(); ++i) {
    if (quiet.screens[i] == full.screens[i]) continue;
    size_t k = 0;
    while (quiet.screens[i][k] == full.screens[i][k]) ++k;
    ADD_FAILURE() << "screen " << i << " differs first at cell " << k / 2 << " (row " << k / 160 + 1
                  << ")";
  }
  EXPECT_EQ(quiet.cursor_row, full.cursor_row);
  EXPECT_EQ(quiet.cursor_col, full.cursor_col);
  ASSERT_EQ(quiet.speaker.size(), full.speaker.size());
  for (size_t i = 0; i < full.speaker.size(); ++i) {
    EXPECT_EQ(quiet.speaker[i].at, full.speaker[i].at) << i;
    EXPECT_EQ(quiet.speaker[i].on, full.speaker[i].on) << i;
    EXPECT_EQ(quiet.speaker[i].divisor, full.speaker[i].divisor) << i;
  }
  EXPECT_EQ(quiet.out, full.out);
  EXPECT_EQ(quiet.frame_times, full.frame_times);
  EXPECT_EQ(quiet.frames, full.frames);
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Long lines that wrap at column 80 and a screen's worth more, so the text area
// scrolls by wrapping as well as by LF on row 24.
std::string WrapAndScroll() {
  std::string s;
  for (int row = 0; row < 40; ++row) {
    s += "\x1b[" + std::to_string(31 + row % 7) + "m";
    s += std::string(size_t(70 + row % 25), char('A' + row % 26));
    s += row % 3 == 0 ? "\r\n" : (row % 3 == 1 ? "\n" : "");
  }
  return s;
}

// Every cursor command and control character, with the edges they clamp at.
std::string CursorWork() {
  return "\x1b[2J\x1b[5;10Hhere\x1b[3Aup\x1b[2Bdown\x1b[10Cright\x1b[4Dleft\x1b[s"
         "\x1b[H\x1b[;5Hfive\x1b[99C!\x1b[99A^\x1b[99B_\x1b[99D<\x1b[u@saved"
         "\x1b[24;79Hxy\x1b[24;80H\x7f\x1b[24;80Hz\n\x1b[12;40H\tTAB\x08\x08\x1b[1;1H\x08"
         "\x0b\x0b\x1b[24;1H\n\nbottom\x1b[13;80H\x7f\x07\x1b[20;20Hbell\x0c"
         "after form feed\x1b[12;77H\t\x1b[12;73H\ttab\x1c\x1d\x1e\x1f\x01\x02\x1b[k\x1b[f";
}

// Colour fields, the sequence rules and the commands that take the full path.
std::string SequenceWork() {
  return "\x1b[0;1;5;31;44mA\x1b[7mB\x1b[8mC\x1b[4mD\x1b[38mE\x1b[mF\x1b[000001;0000032mG"
         "\x1b[1;;31mH\x1b[;mI\x1b[12?mJ\x1b[1\xb0K\x1b\x1b[33mL\x1b[" +
         std::string(300, '1') + "mM\x1b[1;33m\x1b[KN\x1b[10;10H\x1b[K\x1b[=1hforty" +
         std::string(50, '4') + "\x1b[=3heighty\x1b[=7l\x1b[0m\x1b[32767mO";
}

std::string LongColourful(int lines) {
  return Repeat("\x1b[1;31mRED \x1b[0;44;33m\xdb\xb2\xb1\xb0 \x1b[K\x1b[0m\x1b[5C|\r\n", lines);
}

// A seeded stream of what art is made of, mixed at random: glyph runs, colour
// commands (plain, empty fields, long and overflowing numbers, reverse video),
// cursor commands with edges, every control byte, 40 and 80 columns, broken
// and overlong sequences. `errors`: a number may overflow, which ends the play.
std::string RandomStream(uint32_t seed, size_t bytes, bool errors) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
  auto number = [&]() -> std::string {
    switch (pick(8)) {
      case 0:
        return "";
      case 1:
        return std::string(1 + pick(6), '0') + std::to_string(pick(50));
      case 2:
        return std::to_string(pick(100));
      default:
        return std::to_string(pick(48));
    }
  };
  // Every control byte but 1Ah, which ends the file; form feed now and then.
  static const char kControls[] = {7, 8, 9, 10, 11, 13, 127, 28, 29, 30, 31, 1, 25, 0};
  static const char kLetters[] = "ABCDHfsuk";
  std::string s;
  while (s.size() < bytes) {
    switch (pick(12)) {
      case 0:
      case 1:
      case 2: {  // a run of glyphs, to the row's end and beyond at times
        const uint32_t n = 1 + pick(pick(4) == 0 ? 120 : 12);
        for (uint32_t i = 0; i < n; ++i) s.push_back(char(32 + pick(224)));
        break;
      }
      case 3:
      case 4: {  // a colour command of one to five fields
        s += "\x1b[";
        const uint32_t fields = 1 + pick(5);
        for (uint32_t i = 0; i < fields; ++i) {
          if (i) s += ';';
          s += pick(6) == 0 ? number() : std::to_string(pick(3) == 0 ? 30 + pick(18) : pick(9));
        }
        if (pick(10) == 0) s += ';';
        s += 'm';
        break;
      }
      case 5:
      case 6: {  // a cursor command
        s += "\x1b[";
        const char letter = kLetters[pick(sizeof kLetters - 1)];
        if (letter == 'H' || letter == 'f') {
          s += number();
          if (pick(2)) s += ";" + number();
        } else if (letter != 's' && letter != 'u') {
          s += number();
        }
        s += letter;
        break;
      }
      case 7:
      case 8:  // a control byte
        s.push_back(pick(40) == 0 ? '\x0c' : kControls[pick(sizeof kControls)]);
        if (pick(3) == 0) s += "\r\n";
        break;
      case 9:  // erasing
        s += pick(2) ? "\x1b[K" : (pick(8) == 0 ? "\x1b[2J" : "\x1b[0K");
        break;
      case 10:  // a width or mode change, now and then
        if (pick(4) == 0) s += pick(2) ? "\x1b[=1h" : (pick(2) ? "\x1b[=3h" : "\x1b[=0l");
        break;
      default:  // broken sequences: lost, restarted, overlong, or an error
        switch (pick(5)) {
          case 0:
            s += "\x1b[1\xb0";
            break;
          case 1:
            s += "\x1b\x1b[33m";
            break;
          case 2:
            s += "\x1b[" + std::string(250 + pick(20), ';') + "m";
            break;
          case 3:
            s += "\x1b[?7h";
            break;
          default:
            if (errors && pick(8) == 0) s += "\x1b[1;" + std::to_string(32768 + pick(30000)) + "m";
            break;
        }
        break;
    }
  }
  return s;
}

std::vector<Case> Cases() {
  return {
      {"wrap_and_scroll", {{"A.ANS", WrapAndScroll()}}, "A.ANS", ""},
      {"cursor_work", {{"A.ANS", CursorWork()}}, "A.ANS", ""},
      {"sequence_work", {{"A.ANS", SequenceWork()}}, "A.ANS", ""},
      {"overflow_in_a_colour_field",
       {{"A.ANS", SequenceWork() + "\x1b[32768mP"}},
       "A.ANS",
       "",
       false,
       true},
      {"ctrl_z_ends_a_long_file",
       {{"A.ANS", LongColourful(400) + "\x1a" + "after the end"}},
       "A.ANS",
       ""},
      {"overflow_report", {{"A.ANS", "before\x1b[1;99999mafter"}}, "A.ANS", "", false, true},
      {"paced_with_arrows_and_stop",
       {{"A.ANS", LongColourful(300)}},
       "/S2 A.ANS",
       "left@3,right@20,right@40,left@60,x@900"},
      {"show_with_gap_and_repeat_stopped",
       {{"A.ANS", WrapAndScroll()}, {"B.ANS", CursorWork()}, {"C.ANS", SequenceWork()}},
       "/R /D1 /S1 A.ANS B.ANS C.ANS",
       "right@100,left@400,q@2000"},
      {"keys_waiting_at_the_start", {{"A.ANS", LongColourful(50)}}, "/P A.ANS", "left,right,a"},
      {"monochrome_adapter",
       {{"A.ANS", WrapAndScroll() + CursorWork() + LongColourful(40)}},
       "A.ANS",
       "",
       false,
       false,
       platform::Adapter::mono},
      {"redirected_output", {{"A.ANS", CursorWork() + SequenceWork()}}, "A.ANS", "", true},
      // Unpaced, the bytes' own time brings the keys: a repeat stopped, tones of the
      // arrows sounding while the bytes play.
      {"repeat_unpaced_stopped", {{"A.ANS", LongColourful(60)}}, "/R A.ANS", "x@200"},
      {"arrows_unpaced",
       {{"A.ANS", LongColourful(300)}},
       "A.ANS",
       "right@2,left@5,right@9,left@10,x@60"},
      {"repeat_of_nothing_to_play",
       {{"E.ANS", ""}, {"Z.ANS", "\x1a never played"}},
       "/R E.ANS Z.ANS",
       "left@3,x@40"},
  };
}

// Seeded random streams: each seed played unpaced and paced with keys, on the
// colour and the monochrome adapter, to the screen and redirected.
std::vector<Case> RandomCases() {
  static std::vector<std::string> names;
  std::vector<Case> cases;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    const bool errors = seed % 4 == 0;
    Case c{nullptr, {{"R.ANS", RandomStream(seed, 6000, errors)}}, "R.ANS", ""};
    c.random = true;
    switch (seed % 6) {
      case 1:
        c.tail = "/S1 R.ANS";
        c.keys = "right@40,left@90,left@200";
        break;
      case 2:
        c.adapter = platform::Adapter::mono;
        break;
      case 3:
        c.capture_stdout = true;
        break;
      case 5:
        c.tail = "/R R.ANS R.ANS";
        c.keys = "x@3000";
        break;
      default:
        break;
    }
    names.push_back("random_" + std::to_string(seed));
    cases.push_back(std::move(c));
  }
  for (size_t i = 0; i < cases.size(); ++i) cases[i].name = names[i].c_str();
  return cases;
}

class QuietRuns : public ::testing::TestWithParam<Case> {};

TEST_P(QuietRuns, PlayAsTheFullPathDoes) {
  const Case& c = GetParam();
  harness::TempDir dir;
  for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
  for (Host host : kHosts) {
    if (host == Host::no_keyboard && !c.keys.empty()) continue;
    SCOPED_TRACE(HostName(host));
    const Trace full = PlayCase(c, dir, false, host);  // the reference machine
    const Trace quiet = PlayCase(c, dir, true, host);
    // The reference itself played: a file to its end, or up to the error.
    if (c.random) {
      // Either way: the two must agree on that too.
    } else if (c.ends_in_overflow) {
      std::string text;
      for (size_t i = 0; i < full.screens.back().size(); i += 2)
        text.push_back(char(full.screens.back()[i]));
      EXPECT_NE((text + full.out).find("Overflow in module ANSI"), std::string::npos);
    } else {
      EXPECT_FALSE(full.moments.empty());
    }
    ExpectSame(full, quiet);
  }
}

INSTANTIATE_TEST_SUITE_P(Fenwax, QuietRuns, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Random, QuietRuns, ::testing::ValuesIn(RandomCases()),
                         [](const auto& info) { return std::string(info.param.name); });

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The scene art as one show, unpaced and paced with arrows and a stop key late
// in the show.
TEST(QuietRunsOnArt, PlayTheSceneArtAsTheFullPathDoes) {
  const fs::path art = harness::ArtDir();
  if (art.empty()) GTEST_SKIP() << "no art folder next to the project";
  harness::TempDir dir;
  Case c{"art", {}, "", ""};
  for (const auto& e : fs::directory_iterator(art)) {
    if (e.path().extension() != ".ans") continue;
    dir.write(e.path().filename().string(), ReadFile(e.path()));
  }
  for (const auto& [tail, keys] : std::vector<std::pair<std::string, std::string>>{
           {"/E.ANS", ""}, {"/E.ANS /S1", "right@500,left@3000,left@9000,x@60000"}}) {
    SCOPED_TRACE(tail);
    c.tail = tail;
    c.keys = keys;
    for (Host host : kHosts) {
      if (host == Host::no_keyboard && !keys.empty()) continue;
      SCOPED_TRACE(HostName(host));
      ExpectSame(PlayCase(c, dir, false, host), PlayCase(c, dir, true, host));
    }
  }
}

// The comparison above is worth something only when the reference takes none of
// the shortcuts. A play loop with a broken quiet run (it drops the bytes it
// reads) must then play otherwise on the fast machine than on the reference,
// which makes no quiet run and plays every byte.
TEST(ReferenceMachine, CatchesABrokenQuietRun) {
  harness::TempDir dir;
  dir.write("A.ANS", LongColourful(20));
  auto play = [&](bool fast, size_t& dropped) {
    harness::Options o;
    o.host_dir = dir.path().string();
    o.config.shortcuts = fast;
    o.key_source = false;
    harness::Harness h(o);
    console::Run(h.machine(), [&](console::Console& con) {
      toolkit::Toolkit kit(h.machine());
      ansi::Ansi a(con, kit);
      const int file = con.FreeFileNumber();
      con.OpenForReading("A.ANS", file);
      while (!con.AtEnd(file)) {
        {
          console::QuietRun run(con, file);
          for (; !run.bytes().empty(); ++dropped) run.bytes().take();  // the fault: nothing played
        }
        if (!con.AtEnd(file)) a.AnsiOut(con.ReadByte(file), 11, 0);
      }
    });
    return h.text_rows();
  };
  size_t dropped_by_reference = 0, dropped_by_fast = 0;
  const std::vector<std::string> reference = play(false, dropped_by_reference);
  const std::vector<std::string> fast = play(true, dropped_by_fast);
  EXPECT_EQ(dropped_by_reference, 0u);
  EXPECT_GT(dropped_by_fast, 0u);
  EXPECT_NE(fast, reference);
  EXPECT_NE(reference[0].find("RED"), std::string::npos);
}

}  // namespace
}  // namespace fenwax_test
