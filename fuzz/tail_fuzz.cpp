// The fenwax command tail over folders of awkward names, as the program gets
// it: the host's words (host paths among them) mapped to DOS paths, then the
// show. The current folder (drive C:) holds DOS names in either case, long
// names seen under their aliases and names that collide with an alias, names
// with dots and non-ASCII bytes, a folder and links that look like files, an
// empty file and one that ends at once (1Ah), and device names; a folder
// beside it is reached through "..". The input is the host's tail; a tail the
// mapping takes fits in the PSP, and the show runs on the fast machine and on the
// reference machine (every shortcut off), which must be seen alike. A show that repeats ends after
// twenty files (a gap of /Dn seconds each, on the fast clock, takes its time tick by tick). Tails
// that name files outside the test's folders are not played.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/common.h"
#include "host/dos_paths.h"
#include "platform/machine.h"
#include "player/player.h"
#include "tests/support/harness.h"

namespace {

using fuzz::Check;
namespace fs = std::filesystem;

const harness::TempDir& Folders() {
  static const harness::TempDir dir = [] {
    harness::TempDir d;
    const std::string art = "\x1b[1;33mHI\x1b[0m\r\n";
    for (const char* name : {"here/A.ANS",
                             "here/lower.ans",
                             "here/Mixed.Ans",
                             "here/NOEXT",
                             "here/B.TXT",
                             "here/LONGNAME.ANSI",
                             "here/LONGNA~1.ANS",
                             "here/long file name.ans",
                             "here/two.dots.ans",
                             "here/x~1.ans",
                             "here/-S.ANS",
                             "here/\xc3\x84RGER.ANS",
                             "here/.hidden.ans",
                             "here/NUL.ANS",
                             "here/CON",
                             "here/prn.txt",
                             "here/SUB/INNER.ANS",
                             "here/Deep-Folder/blocktronics-acid.ans",
                             "there/Outside-Piece.ans",
                             "there/B.ANS"})
      d.write(name, art + name);
    d.write("here/EMPTY.ANS", "");
    d.write("here/EOF.ANS",
            "\x1a"
            "after the end");
    fs::create_directory(d.path() / "here" / "DIR.ANS");
    fs::create_symlink("A.ANS", d.path() / "here" / "LINK.ANS");
    fs::create_symlink("MISSING.ANS", d.path() / "here" / "DANGLE.ANS");
    return d;
  }();
  return dir;
}

class Moments : public platform::Observer {
 public:
  void moment(const platform::Machine& m) override {
    if (++count > 20) throw platform::ProgramExit{99};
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

Trace Play(const host::DosCommandLine& line, bool fast) {
  Moments moments;
  harness::Options o;
  o.config.command_tail = line.tail;
  o.host_dir = (Folders().path() / "here").string();
  o.more_drives = line.drives;
  o.config.shortcuts = fast;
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

bool InsideTheFolders(const std::string& drive) {
  const std::string root = fs::canonical(Folders().path()).string() + "/";
  return (drive + "/").compare(0, root.size(), root) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) return -1;  // far longer than any tail DOS can hold: not kept
  const std::string tail(reinterpret_cast<const char*>(data), size);
  host::DosCommandLine line;
  std::string error;
  if (!host::MapHostPaths(tail, (Folders().path() / "here").string(), line, error)) {
    Check(!error.empty() && error.find('\n') == std::string::npos,
          "a refused tail without a reason of one line");
    return 0;
  }
  Check(line.tail.size() <= 126, "a mapped tail longer than the PSP holds");
  for (const std::string& drive : line.drives)
    if (!InsideTheFolders(drive)) return -1;
  const Trace reference = Play(line, false);
  const Trace fast = Play(line, true);
  Check(fast.status == reference.status, "the fast machine ends with another status");
  Check(fast.end == reference.end, "the fast machine ends at another machine time");
  Check(fast.moments == reference.moments, "the fast machine marks other moments");
  Check(fast.screen == reference.screen, "the fast machine leaves another screen");
  Check(fast.out == reference.out, "the fast machine writes other standard output");
  return 0;
}
