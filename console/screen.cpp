// The text screen: print with wrap and scroll, print line, locate, colour, the
// clears, the screen mode and the width.
#include "console/console.h"

namespace console {

void ConsoleState::Control(Console& con, uint8_t b) {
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
void ConsoleState::PrintBytes(Console& con, const uint8_t* p, size_t n) {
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
void ConsoleState::WriteStdout(const uint8_t* p, size_t n) {
  while (n > 0) {
    size_t chunk = n < size_t(kIoBuffer) ? n : size_t(kIoBuffer);
    std::memcpy(m.memory() + io_buf, p, chunk);
    m.dos().write(1, io_buf, uint16_t(chunk));
    p += chunk;
    n -= chunk;
  }
}

// What print sends to a redirected standard output: no zero bytes, CR and LF as CR LF.
void ConsoleState::Redirect(const uint8_t* p, size_t n) {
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

void ConsoleState::ReadBackScreen() {
  auto& bios = m.bios();
  platform::ModeInfo info = bios.get_mode();
  page = info.page;
  width = info.columns;
  page_base = m.memory() + m.active_page_addr();
  platform::CursorInfo cur = bios.read_cursor(page);
  row = cur.row + 1 > kRows ? kRows : cur.row + 1;
  col = cur.col + 1 > width + 1 ? width + 1 : cur.col + 1;
}

void ConsoleState::HideCursor() {
  platform::CursorInfo cur = m.bios().read_cursor(page);
  m.bios().set_cursor_shape(uint8_t((cur.shape >> 8) | 0x20), uint8_t(cur.shape));
}

// The first screen operation hides the hardware cursor and, when the program
// started on the last row, scrolls the text area to make room.
void ConsoleState::Start() {
  if (started) return;
  started = true;
  UpdateDirect();
  HideCursor();
  if (scroll_at_start) {
    ScrollTextArea();
    SyncCursor();
  }
}

// The text area up one row. In text modes the rows move in video memory
// directly, as a fast PC program did; the BIOS scrolls the graphics modes.
void ConsoleState::ScrollTextArea() {
  if (mode != 0) {
    m.bios().scroll_up(1, fill(), 0, 0, kTextRows - 1, uint8_t(width - 1));
    return;
  }
  m.work();
  ScrollTextMemory(m);
}

void ConsoleState::Draw(uint8_t b) {
  if (mode == 0) {
    m.work();
    PokeCells(Cell(), &b, 1, attr);
  } else {
    SyncCursor();
    m.bios().write_char_attr(b, page, graphics_colour(), 1);
  }
}

void ConsoleState::Glyph(uint8_t b) {
  WrapIfPending([this] { ScrollTextArea(); });
  Draw(b);
  ++col;
}

void ConsoleState::Clear(int last_row) {
  m.bios().scroll_up(0, fill(), 0, 0, uint8_t(last_row - 1), uint8_t(width - 1));
  row = 1;
  col = 1;
}

// As a fast PC program did it; the new last row blank in the current attribute.
void TextScreen::ScrollTextMemory(platform::Machine& m) const {
  m.scrolling(page, 0, kTextRows - 1, 1);
  size_t row_bytes = 2 * size_t(width);
  std::memmove(page_base, page_base + row_bytes, row_bytes * (kTextRows - 1));
  uint8_t* last = page_base + row_bytes * (kTextRows - 1);
  const uint16_t blank = uint16_t(' ' | attr << 8);
  for (int c = 0; c < width; ++c) platform::Machine::store16(last + 2 * c, blank);
}

void Console::PrintByteSlow(uint8_t byte, const Loc&) {
  s_.PrintBytes(*this, &byte, 1);
}

void Console::Print(const Text& text, const Loc&) {
  s_.PrintBytes(*this, (const uint8_t*)text.data(), text.size());
}

void Console::PrintLine(const Text& text, const Loc& where) {
  ConsoleState& s = s_;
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
  ConsoleState& s = s_;
  if (!s.CanLocate(row, col)) Fail(ErrorNumber::illegal_function_call, where);
  s.Start();
  s.MoveTo(row, col);
  s.SyncCursor();
}

void Console::LocateColumn(int col, const Loc& where) {
  ConsoleState& s = s_;
  if (!s.CanLocate(s.row, col)) Fail(ErrorNumber::illegal_function_call, where);
  s.Start();
  s.MoveTo(s.row, col);
  s.SyncCursor();
}

void Console::SetColourSlow(int fg, int bg, const Loc& where) {
  ConsoleState& s = s_;
  switch (s.mode) {
    case 0:
      if (!TextScreen::InRange(fg, bg)) Fail(ErrorNumber::illegal_function_call, where);
      s.Start();
      s.SetTextColour(fg, bg);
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
  ConsoleState& s = s_;
  s.Start();
  s.Clear(kRows);
  s.SyncCursor();
}

void Console::ClearTextArea(const Loc&) {
  ConsoleState& s = s_;
  s.Start();
  s.Clear(kTextRows);
  s.SyncCursor();
}

void Console::SetScreenMode(int mode, int colour_switch, const Loc& where) {
  ConsoleState& s = s_;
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
  ConsoleState& s = s_;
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

}  // namespace console
