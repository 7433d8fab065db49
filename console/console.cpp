// Start-up and the end of the runtime, the standard streams' devices and the
// command tail; Run, which turns a runtime error into the report.
#include "console/console.h"

namespace console {

// --- The end.
void ConsoleState::Restore() {
  if (restored) return;
  restored = true;
  for (File& f : files) {
    if (f.open) {
      m.dos().close(f.handle);
      f.open = false;
      f.pos = f.len = f.eof = 0;
    }
  }
  Silence();
  m.hook_timer({});
  m.dos().set_break(start_break);
  platform::ModeInfo info = m.bios().get_mode();
  if (info.mode != start_mode || info.columns != start_columns) m.bios().set_mode(start_mode);
  m.bios().set_cursor_shape(uint8_t(start_shape >> 8), uint8_t(start_shape));
}

Console::Console(platform::Machine& m) : m_(m), s_(m) {
  ConsoleState& s = s_;
  auto& dos = m.dos();
  auto& bios = m.bios();
  s.start_break = dos.get_break();
  dos.set_break(false);

  s.mono = m.adapter() == platform::Adapter::mono;
  if (!m.config().shortcuts) s.inline_files = 0;
  platform::ModeInfo info = bios.get_mode();
  s.start_mode = info.mode;
  s.start_columns = info.columns;
  // The BIOS mode as the pair (m, c): the colour burst is on in modes 1, 3 and 5;
  // mode 7, the monochrome adapter's, counts as text without colour.
  switch (info.mode) {
    case 0:
    case 2:
    case 7:
      s.mode = 0;
      s.colour_switch = 0;
      break;
    case 1:
    case 3:
      s.mode = 0;
      s.colour_switch = 1;
      break;
    case 4:
      s.mode = 1;
      s.colour_switch = 0;
      break;
    case 5:
      s.mode = 1;
      s.colour_switch = 1;
      break;
    default:
      s.mode = 2;
      s.colour_switch = 0;
      break;
  }
  s.ReadBackScreen();
  s.start_shape = bios.read_cursor(s.page).shape;
  if (s.row >= kRows) {
    s.row = kTextRows;
    s.scroll_at_start = true;
  }

  s.io_buf = m.alloc(kIoBuffer);
  s.name_buf = m.alloc(kNameBuffer);
  s.keyboard = StdinIsConsole();
  s.stdout_console = StdoutIsConsole();

  // At the normal rate the tone player only chains to the BIOS.
  m.hook_timer([this] { s_.OnTimer(); }, [this] { return !s_.timer_fast; });
}

Console::~Console() {
  try {
    s_.Restore();
  } catch (...) {
  }
}

void Console::EndProgram(uint8_t status) {
  s_.Restore();
  m_.dos().exit(status);
}

bool Console::StdinIsConsole() {
  platform::DosResult r = m_.dos().device_info(0);
  return !r.carry && (r.dx & 0x80) && (r.dx & 0x01);
}

bool Console::StdoutIsConsole() {
  platform::DosResult r = m_.dos().device_info(1);
  return !r.carry && (r.dx & 0x80) && (r.dx & 0x02);
}

int Run(platform::Machine& m, const std::function<void(Console&)>& program) {
  return m.run([&] {
    Console con(m);
    try {
      try {
        program(con);
      } catch (const RuntimeError& e) {
        con.ReportError(e);
      }
    } catch (const platform::InputEnded&) {
      // The program's input has ended: the program ends.
    }
    // Anything else thrown leaves through the Console's end, which restores the
    // machine as EndProgram does.
    con.EndProgram();
  });
}

// ---------------------------------------------------------------------------
// The command tail, as the program segment prefix holds it.

Text Console::CommandTail() {
  uint32_t psp = m_.dos().psp();
  int length = m_.peek8(psp + platform::psp::tail_length);
  if (length > 126) length = 126;
  Text t;
  int i = 0;
  while (i < length && m_.peek8(psp + platform::psp::tail + uint32_t(i)) == ' ') ++i;
  for (; i < length; ++i) {
    uint8_t b = m_.peek8(psp + platform::psp::tail + uint32_t(i));
    if (b == 0x0D || b == 0) break;
    if (b >= 'a' && b <= 'z') b = uint8_t(b - 'a' + 'A');
    t.push_back(char(b));
  }
  return t;
}

}  // namespace console
