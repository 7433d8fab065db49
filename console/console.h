// The runtime services that fenwax calls: the text screen, the keyboard,
// tones, the clock, file numbers and byte reading, the command tail, numbers
// and text, the numbered runtime errors with their report, and the program end.
// One Console object per run; its state is the runtime's state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "console/call_site.h"
#include "console/errors.h"
#include "console/state.h"
#include "platform/machine.h"

namespace console {

// What a screen call that a quiet run may refuse did: done, or nothing at all
// because it needs the full path (the Console's own services).
enum class Played : uint8_t { done = 0, needs_full_path = 1 };

class Console {
 public:
  // Start-up: takes the video mode, width and cursor as found (the screen is not
  // cleared), turns DOS's extended break checking off and installs the tone player.
  explicit Console(platform::Machine& m);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  platform::Machine& machine() { return m_; }

  // --- Text screen. Rows 1..25, columns 1..W; rows 1..24 are the text area.
  void Print(const Text& text, const Loc& where = Loc::current());
  void PrintByte(uint8_t byte, const Loc& where = Loc::current()) {  // Print of a one-byte text
    if (TextScreen::IsControl(byte) || !PrintGlyphDirect(byte)) PrintByteSlow(byte, where);
  }
  // Print of a one-byte text that is no control byte, when it is a glyph poked into
  // text memory with no wrap pending (the cursor then stays short of W+1): true when done.
  bool PrintGlyphDirect(uint8_t glyph) {
    ConsoleState& h = s_;
    if (!h.direct || h.WrapPending()) return false;
    // The poke is work; the cursor move that follows counts it.
    h.PokeGlyph(glyph);
    m_.bios().set_cursor(h.page, uint8_t(h.row - 1), uint8_t(h.col - 1));  // INT 10h AH=02h
    return true;
  }
  void PrintLine(const Text& text, const Loc& where = Loc::current());
  void Locate(int row, int col, const Loc& where = Loc::current());
  void LocateColumn(int col, const Loc& where = Loc::current());
  // While a wrap is pending: the row the next glyph goes to, column 1.
  int CursorRow() const { return s_.CursorRow(); }
  int CursorColumn() const { return s_.CursorColumn(); }
  void SetColour(int fg, int bg, const Loc& where = Loc::current()) {
    // Text mode with the screen started (glyphs poked) and colours in range: only
    // the attribute changes.
    if (s_.direct && s_.SetTextColour(fg, bg)) return;
    SetColourSlow(fg, bg, where);
  }
  void ClearScreen(const Loc& where = Loc::current());
  void ClearTextArea(const Loc& where = Loc::current());
  void SetScreenMode(int mode, int colour_switch, const Loc& where = Loc::current());
  void SetWidth(int columns, const Loc& where = Loc::current());
  int ScreenWidth() const { return s_.width; }  // W: 40 or 80
  int ScreenMode() const {
    return s_.mode;
  }  // the m of the last SetScreenMode (0 text, 1 and 2 graphics)

  // --- Keyboard: empty, one byte, or 00h and the scan code. Never waits.
  Text KeyPoll(const Loc& where = Loc::current()) {
    (void)where;
    if (s_.keyboard && !m_.bios().peek_key()) return Text();  // INT 16h AH=01h
    return KeyPollSlow();
  }
  // The same poll into `key`, for a loop that polls between bytes: false when there
  // is no key, and then `key` is left as it was.
  bool KeyPoll(Text& key, const Loc& where = Loc::current()) {
    (void)where;
    if (s_.keyboard && !m_.bios().peek_key()) return false;  // INT 16h AH=01h
    key = KeyPollSlow();
    return !key.empty();
  }

  // --- Sound: starts the tone and returns; waits first for a tone still sounding.
  void PlayTone(double freq_hz, double duration_ticks, const Loc& where = Loc::current());

  // --- Clock: seconds since midnight from the DOS time of day.
  float SecondsSinceMidnight(const Loc& where = Loc::current());

  // --- Files: numbers 1..255, read-only through a 512-byte buffer.
  int FreeFileNumber(const Loc& where = Loc::current());
  void OpenForReading(const Text& name, int number, const Loc& where = Loc::current());
  bool AtEnd(int number, Loc where = Loc::current()) {  // by value: it is one pointer
    m_.work();
    if (unsigned(number - 1) < s_.inline_files) {
      const FileBuffer& f = s_.files[size_t(number)];
      if (f.pos < f.len) return f.buf[f.pos] == 0x1A;
    }
    return AtEndSlow(number, where);
  }
  uint8_t ReadByte(int number, Loc where = Loc::current()) {  // a one-byte text
    m_.work();
    if (unsigned(number - 1) < s_.inline_files) {
      FileBuffer& f = s_.files[size_t(number)];
      if (f.pos < f.len) {
        const uint8_t b = f.buf[f.pos];
        if (b != 0x1A) {
          ++f.pos;
          return b;
        }
      }
    }
    return ReadByteSlow(number, where);
  }
  void Close(int number, const Loc& where = Loc::current());

  // --- The command tail: leading blanks removed, a-z upper-cased, at most 126 bytes.
  Text CommandTail();

  // --- The program end: closes files, silences the tone, restores the break
  // setting, the timer and the screen, and exits with `status` (the DOS return
  // code, 0 unless the program ends on a failure).
  [[noreturn]] void EndProgram(uint8_t status = 0);

  // The error report on standard output; on a console it then waits for a key.
  void ReportError(const RuntimeError& e);

  // Whether standard input / output is the console (DOS device information).
  bool StdinIsConsole();
  bool StdoutIsConsole();

 private:
  friend class QuietRun;
  void PrintByteSlow(uint8_t byte, const Loc& where);
  void SetColourSlow(int fg, int bg, const Loc& where);
  bool AtEndSlow(int number, Loc where);
  uint8_t ReadByteSlow(int number, Loc where);
  Text KeyPollSlow();

  platform::Machine& m_;
  ConsoleState s_;
};

// The bytes of a quiet run: those of an open file's buffer from its position
// to the run's end, taken in order, each with its keyboard poll. The bytes after
// the next may be looked at and taken along (their polls are the first's, as no
// key can come between them); the buffer can be read on to readable() bytes
// (beyond the run, not to be played).
class RunBytes {
 public:
  // Whether the run has a next byte.
  bool empty() const { return file_->pos >= end_; }
  // The next byte, taken; give_back() leaves it untaken, for the full path.
  uint8_t take() {
    ++taken_;
    return buf_[file_->pos++];
  }
  void give_back() {
    --file_->pos;
    --taken_;
  }
  // The bytes after the last taken, peek()[0 .. count() - 1], and `n` of them taken along.
  const uint8_t* peek() const { return buf_ + file_->pos; }
  uint32_t count() const { return end_ - file_->pos; }
  uint32_t readable() const { return FileBuffer::kBytes - file_->pos; }
  void take(uint32_t n) {
    file_->pos += n;
    taken_ += n;
  }
  uint32_t taken() const { return taken_; }  // the bytes taken: the run's polls

 private:
  friend class QuietRun;
  FileBuffer none_;  // the file of a run that has no byte to play
  FileBuffer* file_ = &none_;
  const uint8_t* buf_ = nullptr;  // the file's buffer
  uint32_t end_ = 0;
  uint32_t taken_ = 0;
};

// A quiet run: bytes of an open file played one at a time while the machine has
// no reason to look at the host between them (Machine::begin_quiet): text mode
// with the screen started, the keyboard as standard input, no key waiting. Each
// byte still has its keyboard poll (the BIOS keyboard buffer), its read from the
// file's buffer (RunBytes), and what printing it or a command asks of the
// screen. It is a screen of the interpreter: the Console's own text screen and
// file position, worked on directly, with the screen calls that need no look at
// the host; it offers no others, and print of an empty line it may refuse
// (Played::needs_full_path, having changed nothing). Only the BIOS cursor word
// waits: nothing looks at it before the run ends, when it is stored, and the
// machine is given back the batch of polls and calls made. Each byte played may
// cost machine time (Machine::compute), all of it given at the end: the run then
// ends before a byte whose poll would come at or after Machine::quiet_until().
class QuietRun {
 public:
  QuietRun(Console& con, int number, platform::Cycles byte_cycles = 0);
  ~QuietRun();
  QuietRun(const QuietRun&) = delete;
  QuietRun& operator=(const QuietRun&) = delete;

  // The keyboard poll before each byte (INT 16h AH=01h): a key waiting ends the run.
  bool KeyWaiting() const { return platform::KeyboardBuffer::waiting_at(key_buffer_ends_); }
  // The bytes the run plays.
  RunBytes& bytes() { return bytes_; }
  bool PlayedAny() const { return bytes_.taken() != 0; }  // a byte of the run was played

  // The screen calls, as the Console's.
  int CursorRow() const { return screen_.CursorRow(); }
  int CursorColumn() const { return screen_.CursorColumn(); }
  int ScreenWidth() const { return screen_.width; }
  int ScreenMode() const { return screen_.mode; }
  // Before a glyph: the wrap that a glyph in the last column left pending.
  void WrapIfPending() {
    if (screen_.WrapPending()) [[unlikely]]
      NewLine();
  }
  // Room left in the cursor's row: the glyphs that print without a wrap.
  uint32_t RoomInRow() const { return screen_.RoomInRow(); }
  // Print of `n` glyphs (n >= 1), one after another, within the room of the row:
  // each is poked and followed by the cursor, of which the last position is the
  // one left.
  void PrintGlyphs(const uint8_t* glyphs, uint32_t n) {
    TextScreen::PokeCells(cell_, glyphs, n, screen_.attr);
    cell_ += 2 * n;
    screen_.col += int(n);
    batch_.call(n);
  }
  // Print of a one-byte text that is no control byte.
  Played PrintByte(uint8_t glyph, const Loc& = Loc::current()) {
    WrapIfPending();
    PrintGlyphs(&glyph, 1);
    return Played::done;
  }
  // Print line of an empty text: the cursor follows, a new line begins (the text
  // area scrolls from its last row), the cursor follows again. False, having
  // changed nothing, when the run has no room left for the two extra calls.
  Played PrintEmptyLine(const Loc& = Loc::current()) {
    if (!Reserve(2)) return Played::needs_full_path;
    batch_.call();
    NewLine();
    batch_.call();
    return Played::done;
  }
  void Locate(int row, int col, const Loc& where = Loc::current()) {
    if (!screen_.CanLocate(row, col)) [[unlikely]]
      throw RuntimeError(ErrorNumber::illegal_function_call, where);
    screen_.MoveTo(row, col);
    cell_ = screen_.Cell();
    batch_.call();  // the BIOS cursor follows (INT 10h AH=02h)
  }
  void LocateColumn(int col, const Loc& where = Loc::current()) { Locate(screen_.row, col, where); }
  void SetColour(int fg, int bg, const Loc& where = Loc::current()) {
    if (!screen_.SetTextColour(fg, bg)) [[unlikely]]
      throw RuntimeError(ErrorNumber::illegal_function_call, where);
  }

 private:
  void NewLine() {
    screen_.NewLine([this] { screen_.ScrollTextMemory(m_); });
    cell_ = screen_.Cell();
  }
  // Room for `calls` calls beyond the one each byte may make; the run may end
  // sooner for it. False when there is none.
  bool Reserve(unsigned calls);

  platform::Machine& m_;
  TextScreen& screen_;       // the Console's
  uint8_t* cell_ = nullptr;  // the cell under the cursor (screen_.Cell())
  const uint8_t* key_buffer_ends_ = nullptr;
  // Its end leaves every byte before it room for its poll and one call in the batch.
  RunBytes bytes_;
  platform::QuietBatch batch_;        // the calls made (the polls are the bytes taken)
  uint8_t page_ = 0;                  // the page played on
  platform::Cycles byte_cycles_ = 0;  // machine time each byte played costs
  int exceptions_ = 0;                // uncaught exceptions when the run began
};

// Numbers and text (no console state).
// The leading number of a text: &H, &O and decimal forms; 0 when there is none.
double LeadingNumber(const Text& text, const Loc& where = Loc::current());
// A real given to an integer: nearest, halves to even; "Overflow" outside int16.
int16_t ToInteger(double value, const Loc& where = Loc::current());
// Byte-wise compare (unsigned): <0, 0, >0; a proper prefix is smaller.
int Compare(const Text& a, const Text& b);
// 1-based substring; p past the end gives an empty text. Negative n or p < 1: error 5.
Text Mid(const Text& s, int p, const Loc& where = Loc::current());
Text Mid(const Text& s, int p, int n, const Loc& where = Loc::current());
Text Left(const Text& s, int n, const Loc& where = Loc::current());
Text Right(const Text& s, int n, const Loc& where = Loc::current());
// First 1-based position of t in s, else 0.
int Instr(const Text& s, const Text& t);
Text LTrim(const Text& s);
Text RTrim(const Text& s);
Text Blanks(int n, const Loc& where = Loc::current());
// a + b; beyond 32767 bytes: error 5.
Text Join(const Text& a, const Text& b, const Loc& where = Loc::current());

// Runs `program` as a PC program on `m` (inside Machine::run): start-up, the
// program, the error report for a RuntimeError, and the program end, which also
// follows the end of the program's input. Returns the exit status (always 0).
int Run(platform::Machine& m, const std::function<void(Console&)>& program);

}  // namespace console
