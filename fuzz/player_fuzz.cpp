// The whole fenwax player on the headless machine, playing the input as a file.
// It plays twice, on the fast machine and on the reference machine (every
// shortcut off, each call on its full path); the two must be seen alike: the screen at every moment
// the player marks and at the end, the BIOS cursor, the speaker, standard output, the machine time
// and the exit status. Every BIOS cursor stays on the screen (or just past its right edge, after a
// glyph in the last column). Then the interpreter takes the input byte by byte on a console of its
// own: its pending sequence stays within its cap and the console's cursor on the screen.
//
// The input's length picks the machine: bit 0 a monochrome adapter, bit 1
// standard output redirected to a file, bit 2 the show paced by /S1.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ansi/ansi.h"
#include "console/console.h"
#include "fuzz/common.h"
#include "platform/machine.h"
#include "player/player.h"
#include "tests/support/harness.h"
#include "toolkit/toolkit.h"

namespace {

using fuzz::Check;

// The BIOS cursor of a page in the data area: column low, row high.
uint16_t CursorWord(const platform::Machine& m, uint16_t page) {
  return m.peek16(platform::bda::addr(platform::bda::cursor_of(uint8_t(page))));
}

// Rows 0-24, columns 0 to the width: after a glyph in the last column the BIOS
// cursor stands one past the right edge, as the console leaves it.
void CheckBiosCursors(const platform::Machine& m) {
  const int columns = m.columns();
  for (uint16_t page = 0; page < 8; ++page) {
    const uint16_t word = CursorWord(m, page);
    if ((word >> 8) >= 25 || (word & 0xFF) > columns) {
      std::fprintf(stderr, "page %u: row %u column %u (0-based) of %d columns\n", unsigned(page),
                   unsigned(word >> 8), unsigned(word & 0xFF), columns);
      fuzz::Fail("a BIOS cursor is off the screen");
    }
  }
}

struct Trace {
  int status = -1;
  platform::Cycles end = 0;
  std::vector<platform::Cycles> moments;
  std::vector<std::vector<uint8_t>> screens;  // the active page at each moment, then at the end
  std::vector<uint16_t> cursors;              // the BIOS cursor words of the 8 pages
  std::vector<harness::SpeakerEvent> speaker;
  std::string out;
};

std::vector<uint8_t> ActivePage(const platform::Machine& m) {
  std::vector<uint8_t> cells(4000);
  const uint32_t base = m.active_page_addr();
  for (uint32_t i = 0; i < cells.size(); ++i) cells[i] = m.peek8(base + i);
  return cells;
}

class Moments : public platform::Observer {
 public:
  explicit Moments(Trace& t) : t_(t) {}
  void moment(const platform::Machine& m) override {
    CheckBiosCursors(m);
    t_.moments.push_back(m.now());
    t_.screens.push_back(ActivePage(m));
  }
  void finish(const platform::Machine&, unsigned) override {}

 private:
  Trace& t_;
};

const harness::TempDir& Folder() {
  static const harness::TempDir dir;
  return dir;
}

Trace Play(size_t size, bool fast) {
  Trace t;
  Moments moments(t);
  harness::Options o;
  o.config.command_tail = (size & 4) ? " /S1 A.ANS" : " A.ANS";
  o.host_dir = Folder().path().string();
  o.config.shortcuts = fast;
  o.config.adapter = (size & 1) ? platform::Adapter::mono : platform::Adapter::color;
  o.capture_stdout = (size & 2) != 0;
  o.observers = {&moments};
  harness::Harness h(o);
  t.status = player::RunFenwax(h.machine());
  t.end = h.machine().now();
  CheckBiosCursors(h.machine());
  t.screens.push_back(ActivePage(h.machine()));
  for (uint16_t page = 0; page < 8; ++page) t.cursors.push_back(CursorWord(h.machine(), page));
  t.speaker = h.speaker().events();
  t.out = h.stdout_bytes();
  return t;
}

bool SameSpeaker(const std::vector<harness::SpeakerEvent>& a,
                 const std::vector<harness::SpeakerEvent>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].at != b[i].at || a[i].on != b[i].on || a[i].divisor != b[i].divisor) return false;
  return true;
}

void Interpret(const uint8_t* data, size_t size) {
  harness::Harness h;
  console::Run(h.machine(), [&](console::Console& con) {
    toolkit::Toolkit kit(h.machine());
    ansi::Ansi a(con, kit);
    for (size_t i = 0; i < size; ++i) {
      a.AnsiOut(data[i], 7, 0);
      Check(a.EscapeBuffer().size() <= ansi::Ansi::kEscapeCap,
            "the pending sequence passed its cap");
      Check(con.CursorRow() >= 1 && con.CursorRow() <= 25, "the cursor row is off the screen");
      Check(con.CursorColumn() >= 1 && con.CursorColumn() <= con.ScreenWidth(),
            "the cursor column is off the screen");
    }
  });
  CheckBiosCursors(h.machine());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Folder().write("A.ANS", std::string(reinterpret_cast<const char*>(data), size));
  const Trace reference = Play(size, false);
  const Trace fast = Play(size, true);
  Check(fast.status == reference.status, "the fast machine ends with another status");
  Check(fast.end == reference.end, "the fast machine ends at another machine time");
  Check(fast.moments == reference.moments, "the fast machine marks other moments");
  Check(fast.screens == reference.screens, "the fast machine leaves another screen");
  Check(fast.cursors == reference.cursors, "the fast machine leaves the BIOS cursor elsewhere");
  Check(SameSpeaker(fast.speaker, reference.speaker),
        "the fast machine sounds the speaker otherwise");
  Check(fast.out == reference.out, "the fast machine writes other standard output");
  Interpret(data, size);
  return 0;
}
