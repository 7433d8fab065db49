#include "console/console.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/ports.h"

namespace console {

namespace {

namespace port = platform::port;

constexpr int kRows = 25;                          // R
constexpr int kTextRows = ScreenState::kTextRows;  // the text area: rows 1..R-1
constexpr int kMaxText = 32767;                    // longest text
constexpr int kFileBuffer = int(ConsoleHot::File::kBytes);
constexpr int kIoBuffer = 256;    // bytes of the buffer for DOS writes to standard output
constexpr int kNameBuffer = 128;  // a DOS path with its zero byte
constexpr uint8_t kEof = 0x1A;    // Ctrl-Z: the end of a text file
constexpr int kFastShift = 5;     // the timer runs 2^5 = 32 times faster while a tone sounds
constexpr int kReportPauseTicks = 9;

// 32-bit FNV-1a, folded to 16 bits.
uint16_t Fnv1a16(std::string_view s) {
  uint32_t h = 2166136261u;
  for (char c : s) {
    h ^= uint8_t(c);
    h *= 16777619u;
  }
  return uint16_t((h >> 16) ^ (h & 0xFFFF));
}

[[noreturn]] void Fail(ErrorNumber n, const Loc& where) {
  throw RuntimeError(n, where);
}

}  // namespace

// As a fast PC program did it; the new last row blank in the current attribute.
void ScreenState::ScrollTextMemory() const {
  size_t row_bytes = 2 * size_t(width);
  std::memmove(page_base, page_base + row_bytes, row_bytes * (kTextRows - 1));
  uint8_t* last = page_base + row_bytes * (kTextRows - 1);
  const uint16_t blank = uint16_t(' ' | attr << 8);
  for (int c = 0; c < width; ++c) platform::Machine::store16(last + 2 * c, blank);
}

const char* ErrorMessage(ErrorNumber n) {
  switch (n) {
    case ErrorNumber::illegal_function_call:
      return "Illegal function call";
    case ErrorNumber::overflow:
      return "Overflow";
    case ErrorNumber::out_of_string_space:
      return "Out of string space";
    case ErrorNumber::bad_file_number:
      return "Bad file name or number";
    case ErrorNumber::file_not_found:
      return "File not found";
    case ErrorNumber::file_already_open:
      return "File already open";
    case ErrorNumber::input_past_end:
      return "Input past end of file";
    case ErrorNumber::bad_file_name:
      return "Bad file name";
    case ErrorNumber::too_many_files:
      return "Too many files";
    case ErrorNumber::permission_denied:
      return "Permission denied";
    case ErrorNumber::path_file_access_error:
      return "Path/File access error";
    case ErrorNumber::path_not_found:
      return "Path not found";
  }
  return "Unprintable error";
}

RuntimeError::RuntimeError(ErrorNumber n, const Loc& where) : number(n), module(where.module()) {
  // The segment stands for the statement's source file, the offset for its line.
  std::string_view file = where.file_name();
  size_t slash = file.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? file : file.substr(slash + 1);
  segment = Fnv1a16(base);
  offset = uint16_t(where.line());
}

// ---------------------------------------------------------------------------
// The runtime's state.

struct Console::State : ConsoleHot {
  explicit State(platform::Machine& machine) : m(machine) {}

  platform::Machine& m;

  // Start.
  uint8_t start_mode = 3;
  uint8_t start_columns = 80;
  uint16_t start_shape = 0;
  bool start_break = false;
  bool started = false;  // the first screen operation has run
  bool scroll_at_start = false;
  bool restored = false;

  // Screen.
  bool mono = false;
  int colour_switch = 0;  // c

  // Standard streams.
  bool stdout_console = true;
  uint32_t io_buf = 0;  // PC memory for DOS reads and writes of the standard streams

  // Tones.
  bool timer_fast = false;
  uint32_t tone_left = 0;   // fast-timer interrupts until the speaker goes off
  uint32_t fast_phase = 0;  // fast-timer interrupts since the last BIOS tick

  uint32_t name_buf = 0;

  // --- Screen helpers.
  uint8_t fill() const { return mode == 0 ? attr : 0; }
  uint8_t graphics_colour() const { return mode == 1 ? 3 : 1; }

  void ReadBackScreen() {
    auto& bios = m.bios();
    platform::ModeInfo info = bios.get_mode();
    page = info.page;
    width = info.columns;
    page_base = m.memory() + m.active_page_addr();
    platform::CursorInfo cur = bios.read_cursor(page);
    row = cur.row + 1 > kRows ? kRows : cur.row + 1;
    col = cur.col + 1 > width + 1 ? width + 1 : cur.col + 1;
  }

  void UpdateDirect() { direct = started && mode == 0 && stdout_console; }

  void HideCursor() {
    platform::CursorInfo cur = m.bios().read_cursor(page);
    m.bios().set_cursor_shape(uint8_t((cur.shape >> 8) | 0x20), uint8_t(cur.shape));
  }

  // The first screen operation hides the hardware cursor and, when the program
  // started on the last row, scrolls the text area to make room.
  void Start() {
    if (started) return;
    started = true;
    UpdateDirect();
    HideCursor();
    if (scroll_at_start) {
      ScrollTextArea();
      SyncCursor();
    }
  }

  void SyncCursor() { m.bios().set_cursor(page, uint8_t(row - 1), uint8_t(col - 1)); }

  // The text area up one row. In text modes the rows move in video memory
  // directly, as a fast PC program did; the BIOS scrolls the graphics modes.
  void ScrollTextArea() {
    if (mode != 0) {
      m.bios().scroll_up(1, fill(), 0, 0, kTextRows - 1, uint8_t(width - 1));
      return;
    }
    m.work();
    ScrollTextMemory();
  }

  void NewLine() {
    ScreenState::NewLine([this] { ScrollTextArea(); });
  }

  void Draw(uint8_t b) {
    if (mode == 0) {
      m.work();
      PokeCells(Cell(), &b, 1, attr);
    } else {
      SyncCursor();
      m.bios().write_char_attr(b, page, graphics_colour(), 1);
    }
  }

  void Glyph(uint8_t b) {
    if (col > width) NewLine();
    Draw(b);
    ++col;
  }

  void Clear(int last_row) {
    m.bios().scroll_up(0, fill(), 0, 0, uint8_t(last_row - 1), uint8_t(width - 1));
    row = 1;
    col = 1;
  }

  void Control(Console& con, uint8_t b) {
    switch (b) {
      case 7:  // BEL: the BEEP of the PC, 800 Hz for a quarter second
        con.PlayTone(800, 18.2 / 4);
        break;
      case 9:  // TAB: blanks up to the next column 8k+1
        do {
          Glyph(' ');
        } while ((col - 1) % 8 != 0);
        break;
      case 10:
      case 13:
        NewLine();
        break;
      case 11:  // home
        row = 1;
        col = 1;
        break;
      case 12:  // form feed: the whole screen cleared, cursor home
        Clear(kRows);
        break;
      case 28:  // right
        if (col < width) ++col;
        break;
      case 29:  // left
        if (col > width) col = width;
        if (col > 1) --col;
        break;
      case 30:  // up
        if (row > 1) --row;
        break;
      case 31:  // down
        if (row < kTextRows) ++row;
        break;
      default:
        break;
    }
  }

  // Print: the newline-first rule, then glyph by glyph; the BIOS cursor follows.
  void PrintBytes(Console& con, const uint8_t* p, size_t n) {
    if (!stdout_console) {
      Redirect(p, n);
      return;
    }
    Start();
    if (n > size_t(width - col + 1) && col != 1) NewLine();
    for (size_t i = 0; i < n; ++i) {
      if (IsControl(p[i]))
        Control(con, p[i]);
      else
        Glyph(p[i]);
    }
    SyncCursor();
  }

  // --- Standard output through DOS (handle 1).
  void WriteStdout(const uint8_t* p, size_t n) {
    while (n > 0) {
      size_t chunk = n < size_t(kIoBuffer) ? n : size_t(kIoBuffer);
      std::memcpy(m.memory() + io_buf, p, chunk);
      m.dos().write(1, io_buf, uint16_t(chunk));
      p += chunk;
      n -= chunk;
    }
  }
  void WriteStdout(std::string_view s) { WriteStdout((const uint8_t*)s.data(), s.size()); }

  // What print sends to a redirected standard output: no zero bytes, CR and LF as CR LF.
  void Redirect(const uint8_t* p, size_t n) {
    uint8_t out[kIoBuffer];
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
      if (k + 2 > sizeof out) {
        WriteStdout(out, k);
        k = 0;
      }
      uint8_t b = p[i];
      if (b == 0) continue;
      if (b == 13 || b == 10) {
        out[k++] = 13;
        out[k++] = 10;
      } else {
        out[k++] = b;
      }
    }
    if (k) WriteStdout(out, k);
  }

  // --- Tones.
  void SpeakerOff() {
    m.out(port::speaker_gate, uint8_t(m.in(port::speaker_gate) & ~port::speaker_on));
  }
  void TimerNormal() {
    m.out(port::pit_control, port::pit0_square_wave);
    m.out(port::pit0, 0x00);
    m.out(port::pit0, 0x00);  // divisor 0: 65536, the BIOS tick
    timer_fast = false;
  }
  void TimerFast() {
    m.out(port::pit_control, port::pit0_square_wave);
    m.out(port::pit0, 0x00);
    m.out(port::pit0, 0x08);  // divisor 2048: 32 interrupts a tick
    timer_fast = true;
    fast_phase = 0;
  }
  void Silence() {
    if (tone_left == 0 && !timer_fast) return;
    tone_left = 0;
    SpeakerOff();
    TimerNormal();
  }

  // INT 08h while the console runs: the tone player.
  void OnTimer() {
    if (!timer_fast) {
      m.bios_timer_tick();
      return;
    }
    bool chain = ++fast_phase == (1u << kFastShift);
    if (chain) fast_phase = 0;
    if (tone_left > 0 && --tone_left == 0) {
      SpeakerOff();
      TimerNormal();
    }
    if (chain) m.bios_timer_tick();
  }

  // --- Files.
  File& OpenFile(int number, const Loc& where) {
    if (number < 1 || number > 255 || !files[size_t(number)].open)
      Fail(ErrorNumber::bad_file_number, where);
    return files[size_t(number)];
  }

  // Refills the buffer when it is used up; false at the physical end.
  bool Fill(File& f, const Loc& where) {
    if (f.at_physical_end) return false;
    platform::DosResult r = m.dos().read(f.handle, f.buf_addr, kFileBuffer);
    if (r.carry) Fail(ErrorNumber::path_file_access_error, where);
    f.pos = 0;
    f.len = r.ax;
    const void* eof = std::memchr(f.buf, kEof, f.len);
    f.eof = eof ? uint32_t(static_cast<const uint8_t*>(eof) - f.buf) : f.len;
    if (r.ax == 0) {
      f.at_physical_end = true;
      return false;
    }
    return true;
  }

  bool AtEnd(File& f, const Loc& where) {
    if (f.pos >= f.len && !Fill(f, where)) return true;
    return f.buf[f.pos] == kEof;
  }

  // --- The end.
  void Restore() {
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
};

// ---------------------------------------------------------------------------
// Start-up and the end.

Console::Console(platform::Machine& m) : m_(m), s_(new State(m)), hot_(s_) {
  State& s = *s_;
  auto& dos = m.dos();
  auto& bios = m.bios();
  s.start_break = dos.get_break();
  dos.set_break(false);

  s.mono = m.adapter() == platform::Adapter::mono;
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

  m.hook_timer([this] { s_->OnTimer(); });
}

Console::~Console() {
  try {
    s_->Restore();
  } catch (...) {
  }
  delete s_;
}

void Console::EndProgram() {
  s_->Restore();
  m_.dos().exit(0);
}

void Console::ReportError(const RuntimeError& e) {
  State& s = *s_;
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", e.segment, e.offset);
  std::string module = e.module;
  module.resize(8, ' ');
  std::string report = "\r\n";
  report += ErrorMessage(e.number);
  report += " in module " + module + " at address " + address + "\r\n";
  s.WriteStdout(report);
  if (!(s.keyboard && s.stdout_console)) return;
  s.WriteStdout("\r\nHit any key to return to system");
  // A short pause, so that a key already on its way does not answer at once.
  auto& bios = m_.bios();
  uint32_t last = bios.read_ticks().ticks;
  for (int changes = 0; changes < kReportPauseTicks;) {
    uint32_t now = bios.read_ticks().ticks;
    if (now != last) {
      ++changes;
      last = now;
    }
  }
  m_.dos().flush_keyboard(0x00);  // type-ahead discarded
  bios.read_key();
  s.WriteStdout("\r\n");
}

bool Console::StdinIsConsole() {
  platform::DosResult r = m_.dos().device_info(0);
  return !r.carry && (r.dx & 0x80) && (r.dx & 0x01);
}

bool Console::StdoutIsConsole() {
  platform::DosResult r = m_.dos().device_info(1);
  return !r.carry && (r.dx & 0x80) && (r.dx & 0x02);
}

class ConsoleImpl {
 public:
  static void Restore(Console& c) { c.s_->Restore(); }
};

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
    } catch (...) {
      ConsoleImpl::Restore(con);
      throw;
    }
    con.EndProgram();
  });
}

// ---------------------------------------------------------------------------
// Text screen.

void Console::PrintByteSlow(uint8_t byte, const Loc&) {
  s_->PrintBytes(*this, &byte, 1);
}

void Console::Print(const Text& text, const Loc&) {
  s_->PrintBytes(*this, (const uint8_t*)text.data(), text.size());
}

void Console::PrintLine(const Text& text, const Loc& where) {
  State& s = *s_;
  if (!s.stdout_console) {
    s.Redirect((const uint8_t*)text.data(), text.size());
    s.WriteStdout("\r\n");
    return;
  }
  Print(text, where);
  s.NewLine();
  s.SyncCursor();
}

void Console::Locate(int row, int col, const Loc& where) {
  State& s = *s_;
  if (!s.CanLocate(row, col)) Fail(ErrorNumber::illegal_function_call, where);
  s.Start();
  s.row = row;
  s.col = col;
  s.SyncCursor();
}

void Console::LocateColumn(int col, const Loc& where) {
  State& s = *s_;
  if (!s.CanLocate(s.row, col)) Fail(ErrorNumber::illegal_function_call, where);
  s.Start();
  s.col = col;
  s.SyncCursor();
}

void Console::SetColourSlow(int fg, int bg, const Loc& where) {
  State& s = *s_;
  switch (s.mode) {
    case 0:
      if (fg < 0 || fg > 31 || bg < 0 || bg > 15) Fail(ErrorNumber::illegal_function_call, where);
      s.Start();
      s.attr = ScreenState::Attribute(fg, bg);
      break;
    case 1:
      // 320x200: the background colour and the palette of the CGA.
      if (fg < 0 || bg < 0) Fail(ErrorNumber::illegal_function_call, where);
      s.Start();
      m_.bios().set_palette(0, uint8_t(fg % 16));
      m_.bios().set_palette(1, uint8_t(bg % 2));
      break;
    default:
      Fail(ErrorNumber::illegal_function_call, where);
  }
}

void Console::ClearScreen(const Loc&) {
  State& s = *s_;
  s.Start();
  s.Clear(kRows);
  s.SyncCursor();
}

void Console::ClearTextArea(const Loc&) {
  State& s = *s_;
  s.Start();
  s.Clear(kTextRows);
  s.SyncCursor();
}

void Console::SetScreenMode(int mode, int colour_switch, const Loc& where) {
  State& s = *s_;
  if (mode < 0 || mode > 2 || colour_switch < 0 || colour_switch > 1)
    Fail(ErrorNumber::illegal_function_call, where);
  if (s.mono && mode != 0) Fail(ErrorNumber::illegal_function_call, where);
  s.Start();
  if (mode == s.mode && colour_switch == s.colour_switch) return;
  uint8_t bios_mode;
  if (mode == 0)
    bios_mode = s.mono ? 7 : uint8_t((s.width == 40 ? 0 : 2) + colour_switch);
  else if (mode == 1)
    bios_mode = uint8_t(4 + colour_switch);
  else
    bios_mode = 6;
  s.mode = mode;
  s.colour_switch = colour_switch;
  s.attr = 0x07;
  s.UpdateDirect();
  if (bios_mode != m_.bios().get_mode().mode) {
    m_.bios().set_mode(bios_mode);
    s.ReadBackScreen();
    s.HideCursor();
  }
}

void Console::SetWidth(int columns, const Loc& where) {
  State& s = *s_;
  if (columns != 40 && columns != 80) Fail(ErrorNumber::illegal_function_call, where);
  if (columns == s.width) return;
  if (s.mono) Fail(ErrorNumber::illegal_function_call, where);
  s.Start();
  s.mode = 0;
  s.UpdateDirect();
  m_.bios().set_mode(uint8_t((columns == 40 ? 0 : 2) + s.colour_switch));
  s.ReadBackScreen();
  s.HideCursor();
}

// ---------------------------------------------------------------------------
// Keyboard, sound, clock.

Text Console::KeyPollSlow() {
  State& s = *s_;
  if (!s.keyboard) {
    platform::DosResult r = m_.dos().read(0, s.io_buf, 1);
    if (r.carry || r.ax == 0) EndProgram();
    return Text(1, char(m_.peek8(s.io_buf)));
  }
  platform::KeyPress key = m_.bios().read_key();       // a key waits: AH=01h saw it
  if (key.ascii == 0 && key.scan == 0) return Text();  // Ctrl-Break
  if (key.ascii == 0 || (key.ascii == 0xE0 && key.scan != 0)) {
    Text t(2, '\0');
    t[1] = char(key.scan);
    return t;
  }
  return Text(1, char(key.ascii));
}

void Console::PlayTone(double freq_hz, double duration_ticks, const Loc& where) {
  State& s = *s_;
  if (!(freq_hz >= 37 && freq_hz <= 32767)) Fail(ErrorNumber::illegal_function_call, where);
  if (!(duration_ticks >= 0 && duration_ticks <= 65535))
    Fail(ErrorNumber::illegal_function_call, where);
  if (duration_ticks == 0) {
    s.Silence();
    return;
  }
  while (s.tone_left > 0) m_.halt();
  auto n = uint32_t(std::nearbyint(duration_ticks * 22));
  uint32_t interrupts = n + n / 2;
  if (interrupts == 0) return;
  auto divisor = uint32_t(std::lround(double(platform::kPitHz) / freq_hz));
  m_.out(port::pit_control, port::pit2_square_wave);
  m_.out(port::pit2, uint8_t(divisor));
  m_.out(port::pit2, uint8_t(divisor >> 8));
  s.tone_left = interrupts;
  s.TimerFast();
  m_.out(port::speaker_gate, uint8_t(m_.in(port::speaker_gate) | port::speaker_on));
}

float Console::SecondsSinceMidnight(const Loc&) {
  platform::DosTime t = m_.dos().get_time();
  return float((t.hour * 60 + t.minute) * 60 + t.second) + float(t.hundredths) / 100.0f;
}

// ---------------------------------------------------------------------------
// Files.

int Console::FreeFileNumber(const Loc& where) {
  for (int n = 1; n <= 255; ++n)
    if (!s_->files[size_t(n)].open) return n;
  Fail(ErrorNumber::too_many_files, where);
}

void Console::OpenForReading(const Text& name, int number, const Loc& where) {
  State& s = *s_;
  if (number < 1 || number > 255) Fail(ErrorNumber::bad_file_number, where);
  ConsoleHot::File& f = s.files[size_t(number)];
  if (f.open) Fail(ErrorNumber::file_already_open, where);
  if (name.empty() || name.size() >= size_t(kNameBuffer) ||
      name.find_first_of(std::string_view("\0*?", 3)) != Text::npos)
    Fail(ErrorNumber::bad_file_name, where);
  std::memcpy(m_.memory() + s.name_buf, name.data(), name.size());
  m_.poke8(s.name_buf + uint32_t(name.size()), 0);
  platform::DosResult r = m_.dos().open(s.name_buf, 0x40);  // read-only, deny none
  if (r.carry) {
    switch (r.ax) {
      case 2:
        Fail(ErrorNumber::file_not_found, where);
      case 3:
        Fail(ErrorNumber::path_not_found, where);
      case 5:
        Fail(ErrorNumber::permission_denied, where);
      default:
        Fail(ErrorNumber::path_file_access_error, where);
    }
  }
  if (f.buf_addr == 0) {
    f.buf_addr = m_.alloc(kFileBuffer);
    f.buf = m_.memory() + f.buf_addr;
  }
  f.open = true;
  f.at_physical_end = false;
  f.handle = r.ax;
  f.pos = 0;
  f.len = 0;
  f.eof = 0;
}

bool Console::AtEndSlow(int number, Loc where) {
  ConsoleHot::File& f = s_->OpenFile(number, where);
  return s_->AtEnd(f, where);
}

uint8_t Console::ReadByteSlow(int number, Loc where) {
  ConsoleHot::File& f = s_->OpenFile(number, where);
  if (s_->AtEnd(f, where)) Fail(ErrorNumber::input_past_end, where);
  return f.buf[f.pos++];
}

void Console::Close(int number, const Loc&) {
  if (number < 1 || number > 255) return;
  ConsoleHot::File& f = s_->files[size_t(number)];
  if (!f.open) return;
  m_.dos().close(f.handle);
  f.open = false;
  f.pos = f.len = f.eof = 0;
}

// ---------------------------------------------------------------------------
// Quiet runs.

QuietRun::QuietRun(Console& con, int number) : m_(con.machine()), screen_(*con.hot_) {
  ConsoleHot& h = *con.hot_;
  if (!h.direct || !h.keyboard || unsigned(number - 1) >= 255u) return;
  ConsoleHot::File& f = h.files[size_t(number)];
  if (f.pos >= f.eof || m_.key_buffered()) return;
  allowance_ = m_.quiet_calls();
  if (allowance_ < 2) return;
  file_ = &f;
  cell_ = screen_.Cell();
  cursor_word_ = m_.bios().cursor_word(h.page);
  key_buffer_ends_ = m_.key_buffer_ends();
  buf_ = f.buf;
  start_ = f.pos;
  // Reading never passes a 1Ah.
  end_ = std::min(f.eof, f.pos + allowance_ / 2);
}

QuietRun::~QuietRun() {
  if (file_ == &none_) return;
  if (calls_ != 0) {
    platform::Machine::store16(cursor_word_, uint16_t((screen_.col - 1) | (screen_.row - 1) << 8));
  }
  m_.end_quiet(file_->pos - start_, calls_);
}

bool QuietRun::Reserve(unsigned calls) {
  // The bytes read so far have had their polls and calls, but for the one call of
  // the byte being played; every byte after it keeps room for two. Ending the run
  // a byte sooner frees two more.
  const uint32_t pos = file_->pos;
  const unsigned used = (pos - start_) + calls_;
  const unsigned kept = 2 * (end_ - pos);
  if (allowance_ - used >= kept + 1 + calls) return true;
  const uint32_t sooner = (calls + 1) / 2;
  if (end_ - pos < sooner) return false;
  end_ -= sooner;
  return true;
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

// ---------------------------------------------------------------------------
// Numbers.

namespace {

bool Skipped(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int DigitValue(char c, int base) {
  int d;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else
    return -1;
  return d < base ? d : -1;
}

}  // namespace

double LeadingNumber(const Text& text, const Loc& where) {
  size_t i = 0;
  const size_t n = text.size();
  auto skip = [&] {
    while (i < n && Skipped(text[i])) ++i;
  };
  auto at = [&](size_t k) { return k < n ? text[k] : '\0'; };
  skip();
  if (at(i) == '&') {
    // &H hexadecimal, &O or & octal: unsigned, then 16- or 32-bit two's complement.
    ++i;
    int base = 8;
    char c = at(i);
    if (c == 'H' || c == 'h') {
      base = 16;
      ++i;
    } else if (c == 'O' || c == 'o') {
      ++i;
    }
    uint64_t v = 0;
    for (int d; i < n && (d = DigitValue(text[i], base)) >= 0; ++i) {
      v = v * uint64_t(base) + uint64_t(d);
      if (v > 0xFFFFFFFFu) Fail(ErrorNumber::overflow, where);
    }
    if (v <= 0xFFFF) return double(int16_t(uint16_t(v)));
    return double(int32_t(uint32_t(v)));
  }

  // Decimal: sign, digits with at most one point, then E or D, sign and digits;
  // blanks, tabs, CR and LF skipped everywhere.
  bool minus = false;
  if (at(i) == '+' || at(i) == '-') {
    minus = at(i) == '-';
    ++i;
  }
  const size_t mantissa = i;
  bool digits = false, point = false;
  uint64_t whole = 0;  // the digits before the point, while they are few
  int whole_digits = 0;
  for (;; ++i) {
    skip();
    char c = at(i);
    if (c >= '0' && c <= '9') {
      digits = true;
      if (!point && whole_digits < 18) {
        whole = whole * 10 + uint64_t(c - '0');
        ++whole_digits;
      } else if (!point) {
        whole_digits = 99;  // too long for the integer path
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return 0;
  const size_t mantissa_end = i;
  bool exp_digits = false, exp_minus = false;
  long exponent = 0;
  char c = at(i);
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    ++i;
    skip();
    if (at(i) == '+' || at(i) == '-') {
      exp_minus = at(i) == '-';
      ++i;
    }
    for (;; ++i) {
      skip();
      char e = at(i);
      if (e < '0' || e > '9') break;
      exp_digits = true;
      if (exponent < 100000) exponent = exponent * 10 + (e - '0');
    }
  }
  if (!point && !exp_digits && whole_digits <= 15) {
    // An integer that a double holds exactly: no conversion needed.
    return minus ? -double(whole) : double(whole);
  }
  std::string number = minus ? "-" : "";
  for (size_t k = mantissa; k < mantissa_end; ++k)
    if (!Skipped(text[k])) number.push_back(text[k]);
  if (exp_digits) number += (exp_minus ? "e-" : "e") + std::to_string(exponent);
  double v = std::strtod(number.c_str(), nullptr);
  if (std::isinf(v)) Fail(ErrorNumber::overflow, where);
  return v;
}

int16_t ToInteger(double value, const Loc& where) {
  double r = std::nearbyint(value);  // the default rounding: nearest, halves to even
  if (!(r >= -32768.0 && r <= 32767.0)) Fail(ErrorNumber::overflow, where);
  return int16_t(r);
}

// ---------------------------------------------------------------------------
// Text.

int Compare(const Text& a, const Text& b) {
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

Text Mid(const Text& s, int p, const Loc& where) {
  if (p < 1) Fail(ErrorNumber::illegal_function_call, where);
  if (size_t(p) > s.size()) return Text();
  return s.substr(size_t(p) - 1);
}

Text Mid(const Text& s, int p, int n, const Loc& where) {
  if (p < 1 || n < 0) Fail(ErrorNumber::illegal_function_call, where);
  if (size_t(p) > s.size()) return Text();
  return s.substr(size_t(p) - 1, size_t(n));
}

Text Left(const Text& s, int n, const Loc& where) {
  if (n < 0) Fail(ErrorNumber::illegal_function_call, where);
  return s.substr(0, size_t(n));
}

Text Right(const Text& s, int n, const Loc& where) {
  if (n < 0) Fail(ErrorNumber::illegal_function_call, where);
  if (size_t(n) >= s.size()) return s;
  return s.substr(s.size() - size_t(n));
}

int Instr(const Text& s, const Text& t) {
  if (s.empty()) return 0;
  size_t k = s.find(t);
  return k == Text::npos ? 0 : int(k) + 1;
}

Text LTrim(const Text& s) {
  size_t k = s.find_first_not_of(' ');
  return k == Text::npos ? Text() : s.substr(k);
}

Text RTrim(const Text& s) {
  size_t k = s.find_last_not_of(' ');
  return k == Text::npos ? Text() : s.substr(0, k + 1);
}

Text Blanks(int n, const Loc& where) {
  if (n < 0 || n > kMaxText) Fail(ErrorNumber::illegal_function_call, where);
  return Text(size_t(n), ' ');
}

Text Join(const Text& a, const Text& b, const Loc& where) {
  if (a.size() + b.size() > size_t(kMaxText)) Fail(ErrorNumber::illegal_function_call, where);
  return a + b;
}

}  // namespace console
