// Terminal input to PC keys: the decoder's table of sequences, cut-off
// sequences and the ESC timeout, and the key source reading a pipe on a fake
// host clock (no system call per poll, no key lost).
#include "host/terminal/terminal_keys.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/cli/host_clock.h"
#include "host/terminal/terminal_host.h"

namespace {

using platform::KeyPress;

std::string Keys(const std::vector<KeyPress>& keys) {
  std::string s;
  char buf[8];
  for (const auto& k : keys) {
    std::snprintf(buf, sizeof buf, "%02X%02X ", k.ascii, k.scan);
    s += buf;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

TEST(KeyDecoder, TableOfSequences) {
  struct Case {
    const char* bytes;
    const char* keys;  // ASCII then scan code, as INT 16h gives them
  } cases[] = {
      // Arrows in CSI and SS3 forms, with modifiers (Shift as plain, Ctrl, Alt).
      {"\x1b[A\x1b[B\x1b[C\x1b[D", "0048 0050 004D 004B"},
      {"\x1bOA\x1bOB\x1bOC\x1bOD", "0048 0050 004D 004B"},
      {"\x1b[1;5D\x1b[1;5C\x1b[1;2D\x1b[1;3A", "0073 0074 004B 0098"},
      // Home End PgUp PgDn Ins Del, in the forms terminals use.
      {"\x1b[H\x1b[F\x1bOH\x1bOF", "0047 004F 0047 004F"},
      {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~", "0047 004F 0047 004F"},
      {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", "0049 0051 0052 0053"},
      {"\x1b[5;5~\x1b[3;5~", "0084 0093"},
      // F1-F12.
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", "003B 003C 003D 003E"},
      {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", "003F 0040 0041 0042 0043 0044"},
      {"\x1b[23~\x1b[24~", "0085 0086"},
      {"\x1b[[A\x1b[[E", "003B 003F"},  // the Linux console's F1 and F5
      {"\x1b[1;2P\x1b[15;5~\x1b[24;3~", "0054 0062 008C"},
      {"\x1b[Z", "000F"},  // Shift-Tab
      // Control bytes: Ctrl-C is the key 3, Enter 0Dh, the terminal's
      // Backspace 7Fh is the PC's 08h, Tab, Ctrl-A.
      {"\x03\r\x7f\x08\t\x01", "032E 0D1C 080E 080E 090F 011E"},
      // Printable keys with their scan codes; Alt-x is ESC x arriving together.
      {"aZ 1", "611E 5A2C 2039 3102"},
      {"\x1bx\x1b"
       "1",
       "002D 0078"},
      // UTF-8 typed: the CP437 byte that shows it; unknown characters dropped.
      {"\xC3\xA9\xE2\x82\xAC\xE2\x96\x91", "8200 B000"},
      // Reports and unknown sequences are dropped, the keys around them kept.
      {"q\x1b[?1;2c\x1b[12;40Rw\x1b[200~", "7110 7711"},
      // ESC ESC: the first is the Esc key.
      {"\x1b\x1b[A", "1B01 0048"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Keys(host::DecodeKeys(c.bytes)), c.keys) << host::DecodeKeys(c.bytes).size();
  }
  // A NUL byte is Ctrl-2: 00h with scan 03h.
  EXPECT_EQ(Keys(host::DecodeKeys(std::string("\0", 1))), "0003");
}

TEST(KeyDecoder, SequencesCutAcrossReadsWaitForTheRest) {
  host::KeyDecoder d;
  std::vector<KeyPress> out;
  const std::string all = "\x1b[1;5Cx\xE2\x96\x91\x1bOB";
  for (char ch : all) d.feed(std::string(1, ch), out);
  EXPECT_EQ(Keys(out), "0074 782D B000 0050");
  EXPECT_FALSE(d.pending());
}

TEST(KeyDecoder, LoneEscIsTheEscKeyOnlyAfterTheTimeout) {
  host::KeyDecoder d;
  std::vector<KeyPress> out;
  d.feed("\x1b", out);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(d.pending());
  d.flush(out);
  EXPECT_EQ(Keys(out), "1B01");
  EXPECT_FALSE(d.pending());

  // A sequence cut off for good: Esc, then the rest as typed.
  out.clear();
  d.feed("\x1b[", out);
  EXPECT_TRUE(out.empty());
  d.flush(out);
  EXPECT_EQ(Keys(out), "1B01 5B1A");
}

TEST(KeyDecoder, MouseReportsAreNoKeysAndTheWheelsNotchesAddUp) {
  struct Case {
    std::vector<std::string> reads;  // as they arrive
    const char* keys;
    int wheel;  // away from the user positive
  } cases[] = {
      {{"\x1b[<64;10;5M"}, "", 1},
      {{"\x1b[<65;80;25M\x1b[<65;1;1M"}, "", -2},
      {{"\x1b[<68;1;1M\x1b[<80;1;1M"}, "", 2},             // with Shift, with Ctrl
      {{"\x1b[<0;3;4M\x1b[<0;3;4m"}, "", 0},               // a button pressed and let go
      {{"\x1b[<96;3;4M\x1b[<64;3;4m"}, "", 0},             // a move, a release
      {{"a\x1b[<64;1;1Mb"}, "611E 6230", 1},               // the keys around it kept
      {{"\x1b[<6", "5;12;", "7M", "\x1b[A"}, "0048", -1},  // cut across reads
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reads[0]);
    host::KeyDecoder d;
    std::vector<KeyPress> out;
    for (const std::string& r : c.reads) d.feed(r, out);
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(Keys(out), c.keys);
    EXPECT_EQ(d.take_wheel(), c.wheel);
    EXPECT_EQ(d.take_wheel(), 0);  // taken
  }
}

// A pipe standing for the terminal, and a host clock the test moves.
class TerminalKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void type(const std::string& s) {
    ASSERT_EQ(write(fds_[1], s.data(), s.size()), ssize_t(s.size()));
  }
  std::string collect(host::TerminalKeys& k) {
    std::vector<KeyPress> out;
    k.collect(cycles_, out);
    return Keys(out);
  }
  host::TerminalKeys make() {
    return host::TerminalKeys(fds_[0], [this] { return now_ns_; });
  }
  int fds_[2] = {-1, -1};
  uint64_t now_ns_ = 1'000'000'000;
  platform::Cycles cycles_ = 0;
};

TEST_F(TerminalKeysTest, SeveralKeysInOneReadAreAllKept) {
  auto keys = make();
  EXPECT_TRUE(keys.live());
  EXPECT_FALSE(keys.ended());
  type("\x1b[D\x1b[Cq\x03\r");
  EXPECT_EQ(collect(keys), "004B 004D 7110 032E 0D1C");
}

TEST_F(TerminalKeysTest, LooksAtTheTerminalAtMostOnceAMillisecond) {
  auto keys = make();
  EXPECT_EQ(collect(keys), "");
  uint64_t calls = keys.reads();
  type("a");
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(collect(keys), "");  // the same millisecond
  EXPECT_EQ(keys.reads(), calls);
  now_ns_ += host::kKeyReadIntervalNs;
  EXPECT_EQ(collect(keys), "611E");
  // Input seen at idle is read at once.
  type("b");
  keys.input_seen();
  EXPECT_EQ(collect(keys), "6230");
}

// A wait of the machine that ends on terminal input has the keys read at
// once, not a millisecond later.
TEST_F(TerminalKeysTest, InputSeenAtIdleIsReadAtOnce) {
  auto keys = make();
  EXPECT_EQ(collect(keys), "");
  struct StillClock : platform::HostClock {
    uint64_t now_ns() override { return 5; }
    void wait_until_ns(uint64_t) override {}
  } inner;
  host::TerminalDisplay display([](std::string_view) {}, [] { return uint64_t(5); }, {});
  host::TerminalClock clock(inner, display, &keys, fds_[0]);
  clock.wait_until_ns(1000);
  EXPECT_EQ(collect(keys), "");  // nothing typed: no early read
  type("k");
  EXPECT_EQ(collect(keys), "");  // the same millisecond
  clock.wait_until_ns(1000);
  EXPECT_EQ(collect(keys), "6B25");
}

TEST_F(TerminalKeysTest, EscAloneAfterTheTimeoutWithADueTime) {
  auto keys = make();
  type("\x1b");
  cycles_ = 1000;
  EXPECT_EQ(collect(keys), "");
  // The machine is told when to look again: 50 ms of PIT cycles later.
  EXPECT_EQ(keys.next_due(), 1000 + host::kEscTimeoutNs * platform::kPitHz / 1'000'000'000);
  now_ns_ += host::kEscTimeoutNs / 2;
  EXPECT_EQ(collect(keys), "");
  now_ns_ += host::kEscTimeoutNs / 2;
  EXPECT_EQ(collect(keys), "1B01");
  EXPECT_EQ(keys.next_due(), platform::kNever);

  // The rest of a sequence within the timeout makes it one key.
  type("\x1b");
  now_ns_ += host::kKeyReadIntervalNs;
  EXPECT_EQ(collect(keys), "");
  type("[B");
  now_ns_ += host::kKeyReadIntervalNs;
  EXPECT_EQ(collect(keys), "0050");
}

// The terminal gone (a pipe's writer closed, a pty's master closed: read()
// gives 0 or EIO, poll() POLLHUP): what was typed, then one Esc that ends the
// show, then nothing; the listener told once, and the host clock no longer
// waking on the dead terminal.
TEST_F(TerminalKeysTest, AHungUpTerminalGivesEscOnceAndEndsTheKeyboard) {
  auto check = [this](int in, const std::string& typed, auto hang_up) {
    host::TerminalKeys keys(in, [this] { return now_ns_; });
    int told = 0;
    keys.set_hang_up_listener([&] { ++told; });
    hang_up();
    std::string got;
    for (int i = 0; i < 4; ++i) {
      now_ns_ += host::kKeyReadIntervalNs;
      std::string k = collect(keys);
      if (!k.empty()) got += (got.empty() ? "" : " ") + k;
    }
    EXPECT_EQ(got, typed + "1B01");
    EXPECT_TRUE(keys.ended());
    EXPECT_FALSE(keys.live());
    EXPECT_EQ(told, 1);
    host::SteadyClock clock;
    clock.set_input_fd(in);
    clock.wait_until_ns(clock.now_ns() + 1'000'000'000);  // the dead terminal answers at once
    EXPECT_EQ(clock.input_fd(), -1);
  };
  {
    SCOPED_TRACE("pipe");
    type("z");
    check(fds_[0], "7A2C ", [this] {
      close(fds_[1]);
      fds_[1] = -1;
    });
  }
  {
    SCOPED_TRACE("pty");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    check(slave, "", [&] { close(master); });
    close(slave);
  }
}

}  // namespace
