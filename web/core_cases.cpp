// The core's results on a few whole runs, as text: built natively and for the
// web, run on the fast clock with scripted keys, so that the web build can be
// checked to do exactly what the native build does (web/test/core.test.mjs
// compares the two line by line). Each case prints the screens of the moments
// the program marks, the speaker's switchings, the redirected standard output,
// the exit status and the machine time of the end.
//
//   core_cases EXAMPLES_DIR WORK_DIR   all cases
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/core/host_folder_drive.h"
#include "platform/machine.h"
#include "player/player.h"
#include "screenshow/screenshow.h"

namespace {

namespace fs = std::filesystem;

// Two lower-case digits for each byte, high half first: 1Bh gives "1b". With n = 0 the string is
// empty.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

// Keys due at given ticks, as the host's key script gives them.
class TickKeys : public platform::KeySource {
 public:
  struct Key {
    uint64_t tick;
    platform::KeyPress key;
  };
  explicit TickKeys(std::vector<Key> keys) : keys_(std::move(keys)) {}
  // Hands out the keys that are due, several in one call if time has jumped past them. The loop
  // stops at the first key not yet due, so a case must list its keys in ascending ticks.
  void collect(platform::Cycles now, std::vector<platform::KeyPress>& out) override {
    while (next_ < keys_.size() && keys_[next_].tick * platform::kTickCycles <= now)
      out.push_back(keys_[next_++].key);
  }
  // A key of tick 30 is due at 30 * kTickCycles, the same product that collect compares with, so
  // the key is handed out as soon as that time is reached.
  platform::Cycles next_due() const override {
    return next_ < keys_.size() ? keys_[next_].tick * platform::kTickCycles : platform::kNever;
  }
  bool live() const override { return false; }
  // True once the last key is handed out, and from the start for a case without keys.
  bool ended() const override { return next_ >= keys_.size(); }

 private:
  std::vector<Key> keys_;
  size_t next_ = 0;
};

// One object takes the speaker, the observer calls and the redirected output. The first two print
// at once, so their lines stand in the order the machine made the calls; the output bytes are only
// gathered in out_, and RunCase prints them after the run.
class Transcript : public platform::SpeakerSink,
                   public platform::Observer,
                   public platform::ByteSink {
 public:
  using platform::SpeakerSink::finish;
  void speaker(platform::Cycles at, bool on, uint32_t divisor) override {
    std::printf("speaker %llu %s %u\n", (unsigned long long)at, on ? "on" : "off", divisor);
  }
  void moment(const platform::Machine& m) override {
    const uint8_t* page = m.memory() + m.active_page_addr();
    std::printf("moment %llu mode %u columns %u cursor %u,%u\n", (unsigned long long)m.now(),
                m.video_mode(), m.columns(), m.cursor(m.active_page()).row,
                m.cursor(m.active_page()).col);
    // Each cell is a character byte and an attribute byte, so a row is 80 bytes at 40 columns and
    // 160 at 80, printed as twice as many digits. The column count alone decides this: in a
    // graphics mode the same 25 stretches of raw memory are printed.
    size_t row_bytes = size_t(m.columns() <= 40 ? 40 : 80) * 2;
    for (int r = 0; r < 25; ++r)
      std::printf("  %s\n", Hex(page + r * row_bytes, row_bytes).c_str());
    // Runs after the screen is printed, so this moment still shows the state before the action.
    // Clearing the function keeps later moments from running it again.
    if (before_next_) {
      before_next_();
      before_next_ = nullptr;
    }
  }
  // The final screen is printed through moment(), so even a run that marked no moment shows one
  // screen. That extra "moment" line is not counted in the number on the "end" line.
  void finish(const platform::Machine& m, unsigned moments) override {
    std::printf("end %llu moments %u\n", (unsigned long long)m.now(), moments);
    moment(m);
  }
  void write(const uint8_t* data, size_t n) override { out_.append((const char*)data, n); }

  std::function<void()> before_next_;  // run once, at the next moment
  std::string out_;
};

// The members after `keys` have defaults, so a case names them only as far as it needs; to set a
// later one, those before it must be given too.
struct Case {
  const char* name;
  const char* program;  // "fenwax" or "screenshow"
  const char* tail;
  std::vector<TickKeys::Key> keys;
  platform::Adapter adapter = platform::Adapter::color;
  bool capture_stdout = false;
  const char* remove_after_first = nullptr;  // a file of the folder gone after the first moment
};

// ASCII code first, then scan code. The arrows have no ASCII code, so theirs is 00h.
constexpr platform::KeyPress kRight{0x00, 0x4D}, kLeft{0x00, 0x4B}, kEsc{0x1B, 0x01},
    kSpace{0x20, 0x39};

// Plays one case on a fresh machine in `dir` and prints its block of the transcript. The fast
// clock and the fixed start ticks keep the time of day out of the result, without which two runs
// could not be compared line by line.
void RunCase(const Case& c, const fs::path& dir) {
  std::printf("case %s\n", c.name);
  std::fflush(stdout);
  Transcript t;
  TickKeys keys(c.keys);
  platform::MachineConfig config;
  config.adapter = c.adapter;
  config.clock = platform::ClockKind::fast;
  config.start_ticks = 0x10000;
  config.command_tail = c.tail;
  host::HostDrives drives({dir.string()});
  platform::Devices devices;
  devices.drives = drives.drives();
  devices.keys = &keys;
  devices.speaker = &t;
  devices.observers.push_back(&t);
  if (c.capture_stdout) devices.stdout_file = &t;
  if (c.remove_after_first) {
    fs::path victim = dir / c.remove_after_first;
    // The path is captured by value because `victim` is gone when the function runs, at the first
    // moment.
    t.before_next_ = [victim] { fs::remove(victim); };
  }
  // `devices` holds plain pointers to `t` and `keys`, so both are declared outside the block and
  // outlive the machine. The status line is printed after the machine has been destroyed.
  int status;
  {
    platform::Machine m(config, devices);
    status =
        std::string(c.program) == "fenwax" ? player::RunFenwax(m) : screenshow::RunScreenshow(m);
  }
  std::printf("status %d\n", status);
  // Without capture_stdout nothing reaches out_, and the line has no digits after "stdout".
  std::printf("stdout %s\n", Hex((const uint8_t*)t.out_.data(), t.out_.size()).c_str());
  std::fflush(stdout);
}

void CopyFile(const fs::path& from, const fs::path& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
}

}  // namespace

// Returns 0 whatever the cases' own exit statuses are; those are only printed, for the comparison
// to judge.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: core_cases EXAMPLES_DIR WORK_DIR\n");
    return 2;
  }
  const fs::path examples = argv[1];
  // A subfolder of its own, because remove_all empties it before and after the cases; other files
  // in WORK_DIR stay untouched.
  const fs::path work = fs::path(argv[2]) / "core_cases";
  fs::remove_all(work);
  fs::create_directories(work);
  for (const char* name : {"title.ans", "harbor.ans", "rocket.ans"})
    CopyFile(examples / name, work / name);
  {
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before the first case reads them.
    std::ofstream(work / "a.ans", std::ios::binary) << "\x1b[1;33mA\x1b[5;44m blink \x1b[0m\x07";
    std::ofstream(work / "b.ans", std::ios::binary) << "B";
    std::ofstream(work / "mode1.ans", std::ios::binary)
        << "\x1b[=1h\x1b[31;42m forty columns \x1b[=4h\x1b[33m graphics";
  }
  // The cases share one folder, so their order matters: "b.ans" is deleted during the sixth case,
  // and the third, which plays every .ANS file, has to come before that.
  const std::vector<Case> cases = {
      {"harbor at speed 1", "fenwax", "/S1 HARBOR.ANS", {}},
      {"a show with arrows",
       "fenwax",
       "/S2 /D1 TITLE.ANS ROCKET.ANS",
       {{30, kRight}, {40, kRight}, {60, kLeft}, {400, kEsc}}},
      {"every .ANS file, paused at the end", "fenwax", "/E.ANS /P", {{3000, kSpace}}},
      {"forty columns and graphics", "fenwax", "MODE1.ANS", {}},
      {"a missing file", "fenwax", "NONE.ANS", {}, platform::Adapter::color, true},
      {"a file gone before its turn",
       "fenwax",
       "A.ANS B.ANS",
       {},
       platform::Adapter::color,
       true,
       "b.ans"},
      {"the screen show",
       "screenshow",
       "",
       {{5, kSpace},
        {10, kSpace},
        {15, kSpace},
        {20, kSpace},
        {25, kSpace},
        {30, kSpace},
        {35, kSpace}}},
      {"the screen show on a monochrome adapter",
       "screenshow",
       "",
       {{5, kSpace}, {10, kSpace}, {15, kSpace}},
       platform::Adapter::mono},
  };
  for (const Case& c : cases) RunCase(c, work);
  fs::remove_all(work);
  return 0;
}
