// The fenwax command tail over a folder of awkward names: DOS names in either
// case, long names seen under their aliases and names that collide with an
// alias, names with blanks, dots and non-ASCII bytes, a folder and links that
// look like files, an empty file and one that ends at once (1Ah), and device
// names. The input is the tail as the PSP holds it (at most 126 bytes); the
// show runs with quiet runs and on the full path, which must be seen alike.
// A show that repeats ends after a dozen files (a gap of /Dn seconds each, on
// the fast clock, takes its time tick by tick).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "platform/machine.h"
#include "player/player.h"
#include "tests/support/harness.h"

namespace {

using fuzz::Check;

const harness::TempDir& Folder() {
  static const harness::TempDir dir = [] {
    harness::TempDir d;
    const std::string art = "\x1b[1;33mHI\x1b[0m\r\n";
    for (const char* name :
         {"A.ANS", "lower.ans", "Mixed.Ans", "NOEXT", "B.TXT", "LONGNAME.ANSI", "LONGNA~1.ANS",
          "long file name.ans", "two.dots.ans", "x~1.ans", "-S.ANS", "\xc3\x84RGER.ANS",
          ".hidden.ans", "NUL.ANS", "CON", "prn.txt", "SUB/INNER.ANS"})
      d.write(name, art + name);
    d.write("EMPTY.ANS", "");
    d.write("EOF.ANS",
            "\x1a"
            "after the end");
    std::filesystem::create_directory(d.path() / "DIR.ANS");
    std::filesystem::create_symlink("A.ANS", d.path() / "LINK.ANS");
    std::filesystem::create_symlink("MISSING.ANS", d.path() / "DANGLE.ANS");
    return d;
  }();
  return dir;
}

class Moments : public platform::Observer {
 public:
  void moment(const platform::Machine& m) override {
    if (++count > 12) throw platform::ProgramExit{99};
    at.push_back(m.now());
  }
  void finish(const platform::Machine&, unsigned) override {}
  int count = 0;
  std::vector<platform::Cycles> at;
};

struct Trace {
  int status = -1;
  platform::Cycles end = 0;
  std::vector<platform::Cycles> moments;
  std::vector<uint8_t> screen;
  std::string out;
};

Trace Play(const std::string& tail, bool quiet) {
  Moments moments;
  harness::Options o;
  o.config.command_tail = tail;
  o.config.host_dir = Folder().path().string();
  o.config.quiet_runs = quiet;
  o.capture_stdout = true;
  o.observers = {&moments};
  harness::Harness h(o);
  Trace t;
  t.status = player::RunFenwax(h.machine());
  t.end = h.machine().now();
  t.moments = moments.at;
  const uint32_t base = h.machine().active_page_addr();
  for (uint32_t i = 0; i < 4000; ++i) t.screen.push_back(h.machine().peek8(base + i));
  t.out = h.stdout_bytes();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 126) return -1;  // longer than a PSP holds: not kept in the corpus
  const std::string tail(reinterpret_cast<const char*>(data), size);
  const Trace full = Play(tail, false);
  const Trace quiet = Play(tail, true);
  Check(quiet.status == full.status, "quiet runs end with another status");
  Check(quiet.end == full.end, "quiet runs end at another machine time");
  Check(quiet.moments == full.moments, "quiet runs mark other moments");
  Check(quiet.screen == full.screen, "quiet runs leave another screen");
  Check(quiet.out == full.out, "quiet runs write other standard output");
  return 0;
}
