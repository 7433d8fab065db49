// The runtime's state with the helpers its services share: the screen (start,
// new line, scroll, glyphs, controls, print), standard output through DOS, the
// tone player, the file buffers, and the restoring at the end. Part of the
// console's inside; console.h holds it by value for the inline per-byte services.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/errors.h"
#include "console/text_screen.h"
#include "platform/machine.h"
#include "platform/ports.h"

namespace console {

class Console;

constexpr int kRows = 25;                         // R
constexpr int kTextRows = TextScreen::kTextRows;  // the text area: rows 1..R-1
constexpr int kMaxText = 32767;                   // longest text
constexpr int kFileBuffer = int(FileBuffer::kBytes);
constexpr int kIoBuffer = 256;    // bytes of the buffer for DOS writes to standard output
constexpr int kNameBuffer = 128;  // a DOS path with its zero byte
constexpr uint8_t kEof = 0x1A;    // Ctrl-Z: the end of a text file
constexpr int kFastShift = 5;     // the timer runs 2^5 = 32 times faster while a tone sounds
constexpr int kReportPauseTicks = 9;

[[noreturn]] inline void Fail(ErrorNumber n, const Loc& where) {
  throw RuntimeError(n, where);
}

// The runtime's state: its text screen, then what the per-byte services (the
// keyboard poll, the at-end test, read one byte) work on inline, then the rest.
struct ConsoleState : TextScreen {
  using File = FileBuffer;

  explicit ConsoleState(platform::Machine& machine) : m(machine) {}

  bool keyboard = false;  // standard input is the console: keys come from INT 16h
  // Files 1..inline_files are read on the per-byte path from their buffers; none
  // on the reference machine.
  unsigned inline_files = 255;
  std::array<File, 256> files{};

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

  void ReadBackScreen();

  // Glyphs poked on the per-byte path; never on the reference machine, where each
  // takes the full print.
  void UpdateDirect() { direct = started && mode == 0 && stdout_console && m.config().shortcuts; }

  void HideCursor();

  // The first screen operation hides the hardware cursor and, when the program
  // started on the last row, scrolls the text area to make room.
  void Start();

  void SyncCursor() { m.bios().set_cursor(page, uint8_t(row - 1), uint8_t(col - 1)); }

  // The text area up one row. In text modes the rows move in video memory
  // directly, as a fast PC program did; the BIOS scrolls the graphics modes.
  void ScrollTextArea();

  void NewLine() {
    TextScreen::NewLine([this] { ScrollTextArea(); });
  }

  void Draw(uint8_t b);

  void Glyph(uint8_t b);

  void Clear(int last_row);

  void Control(Console& con, uint8_t b);

  // Print: the newline-first rule, then glyph by glyph; the BIOS cursor follows.
  void PrintBytes(Console& con, const uint8_t* p, size_t n);

  // --- Standard output through DOS (handle 1).
  void WriteStdout(const uint8_t* p, size_t n);
  void WriteStdout(std::string_view s) { WriteStdout((const uint8_t*)s.data(), s.size()); }

  // What print sends to a redirected standard output: no zero bytes, CR and LF as CR LF.
  void Redirect(const uint8_t* p, size_t n);

  // --- Tones.
  void SpeakerOff();
  void TimerNormal();
  void TimerFast();
  void Silence();

  // INT 08h while the console runs: the tone player.
  void OnTimer();

  // --- Files.
  File& OpenFile(int number, const Loc& where);

  // Refills the buffer when it is used up; false at the physical end.
  bool Fill(File& f, const Loc& where);

  bool AtEnd(File& f, const Loc& where);

  // --- The end.
  void Restore();
};

}  // namespace console
