// The runtime services that fenwax calls: the text screen, the keyboard,
// tones, the clock, file numbers and byte reading, the command tail, numbers
// and text, the numbered runtime errors with their report, and the program end.
// One Console object per run; its state is the runtime's state.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/call_site.h"
#include "platform/machine.h"

namespace console {

// Text is bytes in code page 437.
using Text = std::string;
// The call site of a service: names the module and the address in the error report.
using Loc = CallSite;

// The runtime's numbered errors.
enum class ErrorNumber : uint8_t {
  illegal_function_call = 5,
  overflow = 6,
  out_of_string_space = 14,
  bad_file_number = 52,  // "Bad file name or number"
  file_not_found = 53,
  file_already_open = 55,
  input_past_end = 62,
  bad_file_name = 64,
  too_many_files = 67,
  permission_denied = 70,
  path_file_access_error = 75,
  path_not_found = 76,
};

// The fixed message of an error number.
const char* ErrorMessage(ErrorNumber n);

// A runtime error: thrown by the services, never caught by the programs, and
// turned into the error report once by Run().
struct RuntimeError {
  ErrorNumber number;
  const char* module;  // "FENWAX" or "ANSI": the module of the failing statement
  uint16_t segment;    // address of the failing statement, derived from its source location
  uint16_t offset;
  RuntimeError(ErrorNumber n, const Loc& where);
};

// The text screen's part of the runtime's state, with the little the per-byte
// services compute from it.
struct ScreenState {
  // 1-based cursor; col = width + 1 while a wrap is pending.
  uint8_t* page_base = nullptr;  // the active page's text memory
  int row = 1, col = 1, width = 80;
  uint8_t attr = 0x07;
  uint8_t page = 0;
  int mode = 0;         // m: 0 text, 1 320x200, 2 640x200
  bool direct = false;  // text mode, screen started, output on the screen: glyphs poked

  // While a wrap is pending: the row the next glyph goes to, column 1.
  int CursorRow() const {
    if (col > width) return row < 24 ? row + 1 : 24;
    return row;
  }
  int CursorColumn() const { return col > width ? 1 : col; }
  // The text memory cell under the cursor (one past the row's end while a wrap is
  // pending). A cell is one 16-bit word, character low and attribute high, as the
  // adapter reads it.
  uint8_t* Cell() const { return page_base + 2 * ((row - 1) * width + (col - 1)); }
  // A glyph poked into text memory at the cursor, which moves one column on
  // (direct output, no wrap pending).
  void PokeGlyph(uint8_t glyph) {
    platform::Machine::store16(Cell(), uint16_t(glyph | attr << 8));
    ++col;
  }
  // `n` glyphs (n >= 1) with attribute `attr` into the n cells from `cell` on, in
  // stores that may overlap one another but write no cell beyond them.
  static void PokeCells(uint8_t* cell, const uint8_t* glyphs, uint32_t n, uint8_t attr) {
#if defined(__SSE2__)
    const __m128i attrs = _mm_set1_epi8(char(attr));
    auto eight = [&](uint32_t i) {  // cells i .. i+7
      const __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(glyphs + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 2 * i), _mm_unpacklo_epi8(g, attrs));
    };
    auto four = [&](uint32_t i) {  // cells i .. i+3
      uint32_t g;
      std::memcpy(&g, glyphs + i, 4);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(cell + 2 * i),
                       _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(g)), attrs));
    };
    if (n >= 8) {
      for (uint32_t i = 0; i + 8 < n; i += 8) eight(i);
      eight(n - 8);
      return;
    }
    if (n >= 4) {
      four(0);
      four(n - 4);
      return;
    }
#endif
    const uint16_t a = uint16_t(attr << 8);
    if (n > 3) {  // no vector stores: one cell after another
      for (uint32_t i = 0; i < n; ++i) platform::Machine::store16(cell + 2 * i, glyphs[i] | a);
      return;
    }
    // One to three cells: the first, the middle and the last cover them.
    platform::Machine::store16(cell, glyphs[0] | a);
    platform::Machine::store16(cell + 2 * (n / 2), glyphs[n / 2] | a);
    platform::Machine::store16(cell + 2 * (n - 1), glyphs[n - 1] | a);
  }
  // A new line: column 1 of the next row; from the last row of the text area
  // (row 24) the area scrolls up instead, by `scroll_up()`.
  template <class ScrollUp>
  void NewLine(ScrollUp&& scroll_up) {
    col = 1;
    if (row >= kTextRows) {
      scroll_up();
      row = kTextRows;
    } else {
      ++row;
    }
  }
  // The text area of the page up one row in text memory, the new last row blank.
  void ScrollTextMemory() const;
  static constexpr int kTextRows = 24;  // the text area: rows 1..24 of 25
  // Whether Locate takes the position: rows 1..25, columns 1..W.
  bool CanLocate(int r, int c) const {
    return r >= 1 && r <= 25 && c >= 1 && c <= width;
  }
  // The text mode attribute of a colour pair: foreground 0..31 (16 and up blink),
  // background 0..15 (of which the adapter shows 0..7).
  static bool InRange(int fg, int bg) {
    return unsigned(fg) <= 31u && unsigned(bg) <= 15u;
  }
  static uint8_t Attribute(int fg, int bg) {  // in range: bit 4 of fg is the blink bit
    return uint8_t((unsigned(fg) & 16u) << 3 | (unsigned(bg) & 7u) << 4 | (unsigned(fg) & 15u));
  }
};

// The part of the runtime's state that the per-byte path (print one byte, the
// at-end test, read one byte) works on, kept where those calls can be inlined.
struct ConsoleHot : ScreenState {
  bool keyboard = false;  // standard input is the console: keys come from INT 16h

  // Bytes that print acts on instead of drawing them: 7, 9-13, 28-31.
  static bool IsControl(uint8_t b) { return b < 32 && ((0xF0003E80u >> b) & 1u); }

  // An open file and its 512-byte buffer in PC memory.
  struct File {
    static constexpr uint32_t kBytes = 512;  // the buffer
    const uint8_t* buf = nullptr;
    // 32 bits, not 16: the 16-bit stores into PC memory cannot be taken to alias them.
    uint32_t pos = 0, len = 0;  // both 0 while the file is closed
    uint32_t eof = 0;           // the first 1Ah of the buffer, or len: reading stops there
    bool open = false;
    bool at_physical_end = false;
    uint16_t handle = 0;
    uint32_t buf_addr = 0;
  };
  std::array<File, 256> files{};
};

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
    if (ConsoleHot::IsControl(byte) || !PrintGlyphDirect(byte)) PrintByteSlow(byte, where);
  }
  // Print of a one-byte text that is no control byte, when it is a glyph poked into
  // text memory with no wrap pending (the cursor then stays short of W+1): true when done.
  bool PrintGlyphDirect(uint8_t glyph) {
    ConsoleHot& h = *hot_;
    if (!h.direct || h.col > h.width) return false;
    // The poke is work; the cursor move that follows counts it.
    h.PokeGlyph(glyph);
    m_.bios().set_cursor(h.page, uint8_t(h.row - 1), uint8_t(h.col - 1));  // INT 10h AH=02h
    return true;
  }
  void PrintLine(const Text& text, const Loc& where = Loc::current());
  void Locate(int row, int col, const Loc& where = Loc::current());
  void LocateColumn(int col, const Loc& where = Loc::current());
  // While a wrap is pending: the row the next glyph goes to, column 1.
  int CursorRow() const { return hot_->CursorRow(); }
  int CursorColumn() const { return hot_->CursorColumn(); }
  void SetColour(int fg, int bg, const Loc& where = Loc::current()) {
    // Text mode with the screen started (glyphs poked) and colours in range: only
    // the attribute changes.
    ConsoleHot& h = *hot_;
    if (h.direct && ScreenState::InRange(fg, bg)) {
      h.attr = ScreenState::Attribute(fg, bg);
      return;
    }
    SetColourSlow(fg, bg, where);
  }
  void ClearScreen(const Loc& where = Loc::current());
  void ClearTextArea(const Loc& where = Loc::current());
  void SetScreenMode(int mode, int colour_switch, const Loc& where = Loc::current());
  void SetWidth(int columns, const Loc& where = Loc::current());
  int ScreenWidth() const { return hot_->width; }  // W: 40 or 80
  int ScreenMode() const {
    return hot_->mode;
  }  // the m of the last SetScreenMode (0 text, 1 and 2 graphics)

  // --- Keyboard: empty, one byte, or 00h and the scan code. Never waits.
  Text KeyPoll(const Loc& where = Loc::current()) {
    (void)where;
    if (hot_->keyboard && !m_.bios().peek_key()) return Text();  // INT 16h AH=01h
    return KeyPollSlow();
  }
  // The same poll into `key`, for a loop that polls between bytes: false when there
  // is no key, and then `key` is left as it was.
  bool KeyPoll(Text& key, const Loc& where = Loc::current()) {
    (void)where;
    if (hot_->keyboard && !m_.bios().peek_key()) return false;  // INT 16h AH=01h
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
    if (unsigned(number - 1) < 255u) {
      const ConsoleHot::File& f = hot_->files[size_t(number)];
      if (f.pos < f.len) return f.buf[f.pos] == 0x1A;
    }
    return AtEndSlow(number, where);
  }
  uint8_t ReadByte(int number, Loc where = Loc::current()) {  // a one-byte text
    m_.work();
    if (unsigned(number - 1) < 255u) {
      ConsoleHot::File& f = hot_->files[size_t(number)];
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
  // setting, the timer and the screen, and exits with status 0.
  [[noreturn]] void EndProgram();

  // The error report on standard output; on a console it then waits for a key.
  void ReportError(const RuntimeError& e);

  // Whether standard input / output is the console (DOS device information).
  bool StdinIsConsole();
  bool StdoutIsConsole();

 private:
  friend class ConsoleImpl;
  friend class QuietRun;
  void PrintByteSlow(uint8_t byte, const Loc& where);
  void SetColourSlow(int fg, int bg, const Loc& where);
  bool AtEndSlow(int number, Loc where);
  uint8_t ReadByteSlow(int number, Loc where);
  Text KeyPollSlow();

  platform::Machine& m_;
  struct State;
  State* s_;
  ConsoleHot* hot_;  // the same object as s_
};

// A quiet run: bytes of an open file played one at a time while the machine has
// no reason to look at the host between them (Machine::quiet_calls): text mode
// with the screen started, the keyboard as standard input, no key waiting. Each
// byte still has its keyboard poll (the BIOS keyboard buffer), its read from the
// file's buffer, and what printing it or a command asks of the screen. It is a
// screen of the interpreter: the Console's own screen state and file position,
// worked on directly, with the screen calls that need no look at the host; the
// others it refuses (false, having changed nothing). Only the BIOS cursor word
// waits: nothing looks at it before the run ends, when it is stored, and the
// machine is told of the polls and calls made.
class QuietRun {
 public:
  QuietRun(Console& con, int number);
  ~QuietRun();
  QuietRun(const QuietRun&) = delete;
  QuietRun& operator=(const QuietRun&) = delete;

  // The interpreter may read ahead in the run (Following).
  static constexpr bool kReadsAhead = true;

  // Whether the run has a next byte: one of the file's buffer before any 1Ah, with
  // room left for its poll and one call.
  bool HasByte() const { return file_->pos < end_; }
  // The keyboard poll before each byte (INT 16h AH=01h): a key waiting ends the run.
  bool KeyWaiting() const { return platform::Machine::key_buffered_at(key_buffer_ends_); }
  // The next byte, read; GiveBack() leaves it unread, for the full path.
  uint8_t ReadByte() { return buf_[file_->pos++]; }
  void GiveBack() { --file_->pos; }
  bool Played() const { return file_->pos != start_; }
  // The bytes after the one read that the run holds, which a caller may play
  // along with it: Following()[0 .. FollowingCount() - 1]. Their polls are the
  // read byte's (KeyWaiting), as no key can come between them; the buffer can be
  // read on to FollowingReadable() bytes (beyond the run, not to be played).
  const uint8_t* Following() const { return buf_ + file_->pos; }
  uint32_t FollowingCount() const { return end_ - file_->pos; }
  uint32_t FollowingReadable() const { return ConsoleHot::File::kBytes - file_->pos; }
  // `n` of the following bytes played along with the current one.
  void TakeFollowing(uint32_t n) { file_->pos += n; }

  // The screen calls, as the Console's.
  int CursorRow() const { return screen_.CursorRow(); }
  int CursorColumn() const { return screen_.CursorColumn(); }
  int ScreenWidth() const { return screen_.width; }
  int ScreenMode() const { return screen_.mode; }
  // Before a glyph: the wrap that a glyph in the last column left pending.
  void WrapIfPending() {
    if (screen_.col > screen_.width) [[unlikely]]
      NewLine();
  }
  // Room left in the cursor's row: the glyphs that print without a wrap.
  uint32_t RoomInRow() const {
    return screen_.col > screen_.width ? 0u : uint32_t(screen_.width - screen_.col + 1);
  }
  // Print of `n` glyphs (n >= 1), one after another, within the room of the row:
  // each is poked and followed by the cursor, of which the last position is the
  // one left.
  void PrintGlyphs(const uint8_t* glyphs, uint32_t n) {
    ScreenState::PokeCells(cell_, glyphs, n, screen_.attr);
    cell_ += 2 * n;
    screen_.col += int(n);
    calls_ += n;
  }
  // Print of a one-byte text that is no control byte.
  bool PrintByte(uint8_t glyph, const Loc& = Loc::current()) {
    WrapIfPending();
    PrintGlyphs(&glyph, 1);
    return true;
  }
  // Print line of an empty text: the cursor follows, a new line begins (the text
  // area scrolls from its last row), the cursor follows again. False, having
  // changed nothing, when the run has no room left for the two extra calls.
  bool PrintEmptyLine(const Loc& = Loc::current()) {
    if (!Reserve(2)) return false;
    ++calls_;
    NewLine();
    ++calls_;
    return true;
  }
  void Locate(int row, int col, const Loc& where = Loc::current()) {
    if (!screen_.CanLocate(row, col)) [[unlikely]]
      throw RuntimeError(ErrorNumber::illegal_function_call, where);
    screen_.row = row;
    screen_.col = col;
    cell_ = screen_.Cell();
    ++calls_;  // the BIOS cursor follows (INT 10h AH=02h)
  }
  void LocateColumn(int col, const Loc& where = Loc::current()) { Locate(screen_.row, col, where); }
  void SetColour(int fg, int bg, const Loc& where = Loc::current()) {
    if (!ScreenState::InRange(fg, bg)) [[unlikely]]
      throw RuntimeError(ErrorNumber::illegal_function_call, where);
    screen_.attr = ScreenState::Attribute(fg, bg);
  }
  // What needs the BIOS beyond a cursor move, tones or the toolkit: refused.
  template <class F>
  bool WithBios(F&&) {
    return false;
  }

 private:
  void NewLine() {
    screen_.NewLine([this] { screen_.ScrollTextMemory(); });
    cell_ = screen_.Cell();
  }
  // Room for `calls` calls beyond the one each byte may make; the run may end
  // sooner for it. False when there is none.
  bool Reserve(unsigned calls);

  platform::Machine& m_;
  ScreenState& screen_;    // the Console's
  ConsoleHot::File none_;  // the file of a run that has no byte to play
  ConsoleHot::File* file_ = &none_;
  uint8_t* cell_ = nullptr;  // the cell under the cursor (screen_.Cell())
  uint8_t* cursor_word_ = nullptr;
  const uint8_t* key_buffer_ends_ = nullptr;
  const uint8_t* buf_ = nullptr;
  // Bytes start_..pos-1 played (one poll each); the run ends at end_, which leaves
  // every byte before it room for its poll and one call within the machine's allowance.
  uint32_t start_ = 0, end_ = 0;
  unsigned allowance_ = 0;  // quiet calls the machine allowed at the start
  unsigned calls_ = 0;      // calls made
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
