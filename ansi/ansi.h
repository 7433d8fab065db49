// The ANSI interpreter module (module name ANSI): AnsiOut takes one byte of a
// played file at a time and draws it, acts on it as a control character or
// collects it into the pending escape sequence; RunCommand carries out a
// completed sequence. Its state lives for the whole run.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/console.h"
#include "toolkit/toolkit.h"

namespace ansi {

// The module the error report names for the interpreter's statements.
inline constexpr const char* kModule = "ANSI";
// The call site of a statement of the interpreter, taken where Here() is called.
constexpr console::CallSite Here(const char* file = __builtin_FILE(),
                                 unsigned line = __builtin_LINE()) {
  return console::CallSite::in(kModule, file, line);
}

// The interpreter never addresses row 25: rows 1..24 are the text area.
inline constexpr int kLastRow = 24;

// The bytes that may stand in a sequence after its ESC: the parameter bytes, then
// the final letters.
inline constexpr std::string_view kSequenceBytes = "[0123456789;=ABCDHJKkfhlmsu";

// The bytes a sequence collects after its ESC (those it allows that are no letter).
constexpr bool IsParameterByte(uint8_t c) {
  return (c >= '0' && c <= '9') || c == ';' || c == '=' || c == '[';
}
// The bytes AnsiOut draws when no sequence is pending.
constexpr bool IsDrawnWhenIdle(uint8_t c) {
  return c >= 32 && c != 127;
}

// The two kinds of byte that come in runs, with their tests for sixteen bytes at
// once (a byte of the mask all ones where the byte is of the kind).
struct ParameterBytes {
  static constexpr bool Is(uint8_t c) { return IsParameterByte(c); }
#if defined(__SSE2__)
  static __m128i Mask(__m128i x) {
    const __m128i digit =
        _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(x, _mm_set1_epi8('0')), _mm_set1_epi8('9')), x);
    const __m128i other = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(';')), _mm_cmpeq_epi8(x, _mm_set1_epi8('='))),
        _mm_cmpeq_epi8(x, _mm_set1_epi8('[')));
    return _mm_or_si128(digit, other);
  }
#endif
};
struct DrawnWhenIdle {
  static constexpr bool Is(uint8_t c) { return IsDrawnWhenIdle(c); }
#if defined(__SSE2__)
  static __m128i Mask(__m128i x) {
    const __m128i from_blank = _mm_cmpeq_epi8(_mm_max_epu8(x, _mm_set1_epi8(32)), x);
    return _mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(127)), from_blank);
  }
#endif
};

// How many bytes from `p` on, at most `most`, are of `Kind`; `readable` bytes
// from `p` on may be read.
template <class Kind>
[[gnu::always_inline]] inline uint32_t LeadingRun(const uint8_t* p, uint32_t most,
                                                  uint32_t readable) {
  uint32_t i = 0;
#if defined(__SSE2__)
  for (; i < most && readable - i >= 16; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned others = ~unsigned(_mm_movemask_epi8(Kind::Mask(x))) & 0xFFFFu;
    if (others != 0) return std::min(i + unsigned(std::countr_zero(others)), most);
  }
  if (i >= most) return most;
#else
  (void)readable;
#endif
  while (i < most && Kind::Is(p[i])) ++i;
  return i;
}

// A colour command's effect on the colour state packed in one word (foreground
// in the low byte, background in the next, flags in the third): the bits of
// `keep` stay and those of `set` are added; `ok` when every field was understood.
struct PackedColourEffect {
  uint32_t keep = ~0u, set = 0;
  bool ok = true;
};

using console::Played;

// What a screen must offer the interpreter: the cursor, the width and the mode,
// locate and set colour, and print of a byte and of an empty line, which a
// screen may refuse (Played::needs_full_path, having changed nothing).
template <class S>
concept AnsiScreen = requires(S& s, const S& c, uint8_t byte, int n, const console::CallSite& at) {
  { c.CursorRow() } -> std::same_as<int>;
  { c.CursorColumn() } -> std::same_as<int>;
  { c.ScreenWidth() } -> std::same_as<int>;
  { c.ScreenMode() } -> std::same_as<int>;
  s.Locate(n, n, at);
  s.LocateColumn(n, at);
  s.SetColour(n, n, at);
  { s.PrintByte(byte, at) } -> std::same_as<Played>;
  { s.PrintEmptyLine(at) } -> std::same_as<Played>;
};

// A screen with every service at hand: tones, print of a text, clearing the
// text area, the screen mode and width, and the toolkit's backspace and erase
// to the end of the line. On any other screen a byte that needs one of them
// needs the full path.
template <class S>
concept FullPathScreen = AnsiScreen<S> &&
    requires(S& s, int n, int& r, const console::Text& t, const console::CallSite& at) {
  s.PlayTone(1.0, 1.0, at);
  s.Print(t, at);
  s.ClearTextArea(at);
  s.SetScreenMode(n, n, at);
  s.SetWidth(n, at);
  s.Backspace(r, r);
  s.ClearEol();
};

// A screen that holds the run of bytes it plays (a quiet run): the interpreter
// may take the bytes after the one it was given and play them along, drawing a
// row's glyphs at once, and give the last one back for the full path.
template <class S>
concept RunScreen = AnsiScreen<S> && requires(S& s, const S& c, uint32_t n, const uint8_t* g) {
  { s.bytes().peek() } -> std::same_as<const uint8_t*>;
  { s.bytes().count() } -> std::same_as<uint32_t>;
  { s.bytes().readable() } -> std::same_as<uint32_t>;
  s.bytes().take(n);
  s.bytes().give_back();
  s.WrapIfPending();
  { c.RoomInRow() } -> std::same_as<uint32_t>;
  s.PrintGlyphs(g, n);
};

// The screen the interpreter draws on outside a quiet run: the Console and the
// toolkit's routines, every service at hand.
struct FullScreen {
  console::Console& con;
  toolkit::Toolkit& kit;

  int CursorRow() const { return con.CursorRow(); }
  int CursorColumn() const { return con.CursorColumn(); }
  int ScreenWidth() const { return con.ScreenWidth(); }
  int ScreenMode() const { return con.ScreenMode(); }
  void Locate(int row, int col, const console::CallSite& at) { con.Locate(row, col, at); }
  void LocateColumn(int col, const console::CallSite& at) { con.LocateColumn(col, at); }
  void SetColour(int fg, int bg, const console::CallSite& at) { con.SetColour(fg, bg, at); }
  Played PrintByte(uint8_t byte, const console::CallSite& at) {
    con.PrintByte(byte, at);
    return Played::done;
  }
  Played PrintEmptyLine(const console::CallSite& at) {
    con.PrintLine(console::Text(), at);
    return Played::done;
  }
  // A glyph poked with no wrap pending: false when it must be printed.
  bool PrintGlyphDirect(uint8_t glyph) { return con.PrintGlyphDirect(glyph); }

  void PlayTone(double freq_hz, double ticks, const console::CallSite& at) {
    con.PlayTone(freq_hz, ticks, at);
  }
  void Print(const console::Text& text, const console::CallSite& at) { con.Print(text, at); }
  void ClearTextArea(const console::CallSite& at) { con.ClearTextArea(at); }
  void SetScreenMode(int mode, int colour_switch, const console::CallSite& at) {
    con.SetScreenMode(mode, colour_switch, at);
  }
  void SetWidth(int columns, const console::CallSite& at) { con.SetWidth(columns, at); }
  void Backspace(int& row, int& col) { kit.Backspace(row, col); }
  void ClearEol() { kit.ClearEol(); }
};
static_assert(FullPathScreen<FullScreen>);
static_assert(RunScreen<console::QuietRun> && !FullPathScreen<console::QuietRun>);

class Ansi {
 public:
  Ansi(console::Console& con, toolkit::Toolkit& kit);

  // One byte of the stream, with the caller's foreground and background colours.
  void AnsiOut(uint8_t ch, int fg, int bg) { Step(ch, fg, bg, full_); }
  // One byte of a quiet run (read from it), as AnsiOut plays it, with what follows it
  // in the run for as long as that plays quietly: false, having changed nothing,
  // when the byte needs more than a quiet run allows (it then goes back to the run,
  // for AnsiOut).
  [[gnu::always_inline]] bool AnsiOutQuiet(uint8_t ch, int fg, int bg, console::QuietRun& run) {
    return Step(ch, fg, bg, run) == Played::done;
  }
  // A completed sequence: the parameter text (without ESC and the byte after it) and
  // the final letter.
  void RunCommand(std::string_view params, char letter, int fg, int bg);

  // State, for tests.
  std::string_view EscapeBuffer() const {
    return {reinterpret_cast<const char*>(escape_.data()), escape_len_};
  }
  int Foreground() const { return fg_; }
  int Background() const { return bg_; }
  int Flags() const { return flags_; }
  int SavedRow() const { return saved_row_; }
  int SavedColumn() const { return saved_col_; }

  // The pending sequence holds at most this many bytes, its ESC included.
  static constexpr size_t kEscapeCap = 256;

 private:
  static constexpr uint8_t kEsc = 27;

  // The collecting step: a glyph drawn, a parameter byte collected, a sequence
  // begun; controls, final letters and lost sequences in ControlOrSequenceEnd.
  // Played::needs_full_path, having changed nothing, when `screen` cannot do
  // what the byte asks.
  template <AnsiScreen Screen>
  [[gnu::always_inline]] Played Step(uint8_t ch, int fg, int bg, Screen& screen) {
    // Most bytes of a file are glyphs outside a sequence, or the parameters of one.
    if (IsDrawnWhenIdle(ch)) {
      if (escape_len_ == 0) {
        Glyph(ch, screen);
        return Played::done;
      }
      if (IsParameterByte(ch) && escape_len_ < kEscapeCap) {
        escape_[escape_len_++] = char8_t(ch);
        if constexpr (RunScreen<Screen>) CollectFollowing(fg, bg, screen);
        return Played::done;
      }
    } else if (ch == kEsc) {  // a new sequence; a pending one is dropped
      escape_[0] = char8_t(ch);
      escape_len_ = 1;
      if constexpr (RunScreen<Screen>) CollectFollowing(fg, bg, screen);
      return Played::done;
    }
    return ControlOrSequenceEnd(ch, fg, bg, screen);
  }
  // A control byte (acted on also inside a sequence), or a byte that ends the
  // pending sequence: its final letter, or a byte it cannot take (then lost).
  // The meaning of the control bytes and of the commands is in ansi.cpp.
  template <AnsiScreen Screen>
  [[gnu::noinline]] Played ControlOrSequenceEnd(uint8_t ch, int fg, int bg, Screen& screen);
  // A completed sequence from the pending one: its command; the sequence is over
  // (also when the command fails) unless the screen needs the full path for it.
  template <AnsiScreen Screen>
  Played Final(uint8_t letter, int fg, int bg, Screen& screen);
  // The command step: one case per final letter.
  template <AnsiScreen Screen>
  [[gnu::always_inline]] Played Command(Screen& screen, std::string_view params, char letter,
                                        int fg, int bg);
  // The commands but colour: cursor moves, erasing, the screen mode, save and restore.
  template <AnsiScreen Screen>
  [[gnu::noinline]] Played CursorOrScreenCommand(Screen& screen, std::string_view params,
                                                 char letter);
  // The control bytes: acted on at once, also inside a sequence.
  template <AnsiScreen Screen>
  [[gnu::always_inline]] Played Control(uint8_t ch, Screen& screen);
  template <AnsiScreen Screen>
  Played ScreenModeCommand(Screen& screen, std::string_view params);

  // A glyph with no sequence pending; on a run screen with the glyphs that follow
  // it there, each read and played in turn.
  template <AnsiScreen Screen>
  [[gnu::always_inline]] void Glyph(uint8_t ch, Screen& screen) {
    if constexpr (RunScreen<Screen>) {
      PlayGlyphs(screen);
    } else if (!screen.PrintGlyphDirect(ch)) [[unlikely]] {
      GlyphByPrint(ch);
    }
  }
  // A glyph printed through the Console: the right edge rule.
  [[gnu::noinline]] void GlyphByPrint(uint8_t ch);
  // On a run screen, a glyph read from it (no sequence pending), and the glyphs
  // that follow it, each read and played in turn.
  template <RunScreen Run>
  static void PlayGlyphs(Run& run) {
    run.WrapIfPending();
    auto& bytes = run.bytes();
    const uint32_t n = LeadingRun<DrawnWhenIdle>(
        bytes.peek(), std::min(bytes.count(), run.RoomInRow() - 1), bytes.readable());
    run.PrintGlyphs(bytes.peek() - 1, n + 1);
    bytes.take(n);
  }
  // On a run screen, after a byte of a sequence: the parameter bytes that follow
  // it, the final letter after them and the glyphs after that, each read and
  // played in turn, for as long as the screen can play them.
  template <RunScreen Run>
  void CollectFollowing(int fg, int bg, Run& run) {
    auto& bytes = run.bytes();
    const uint32_t room = uint32_t(kEscapeCap - escape_len_);
    const uint32_t count = bytes.count();
    const uint32_t n =
        LeadingRun<ParameterBytes>(bytes.peek(), std::min(count, room), bytes.readable());
    // Sixteen bytes copied at once where they can be read, of which n count.
    if (n <= 16 && bytes.readable() >= 16)
      std::memcpy(&escape_[escape_len_], bytes.peek(), 16);
    else
      std::memcpy(&escape_[escape_len_], bytes.peek(), n);
    escape_len_ += n;
    bytes.take(n);
    if (n == count || !IsFinalLetter(bytes.peek()[0])) return;
    const uint8_t letter = bytes.peek()[0];
    bytes.take(1);
    if (Final(letter, fg, bg, run) == Played::needs_full_path) {
      bytes.give_back();  // for the full path
      return;
    }
    // The glyphs after the sequence, as they usually come.
    if (bytes.count() != 0 && IsDrawnWhenIdle(bytes.peek()[0])) {
      bytes.take(1);
      PlayGlyphs(run);
    }
  }
  // The final letters: the letters among the bytes a sequence allows.
  static constexpr bool IsFinalLetter(uint8_t c) {
    constexpr uint64_t kLetters = [] {
      uint64_t bits = 0;
      for (char l : kSequenceBytes)
        if ((l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z')) bits |= uint64_t(1) << (l - 'A');
      return bits;
    }();
    return unsigned(c - 'A') < 64u && ((kLetters >> (c - 'A')) & 1u);
  }

  // The colour command (select graphic rendition): each field changes the colour
  // state; the colour is set only when every field was understood.
  template <AnsiScreen Screen>
  [[gnu::always_inline]] void ColourCommand(Screen& screen, std::string_view params, int fg,
                                            int bg);
  // The colour state while a colour command reads its fields.
  struct ColourState {
    int fg, bg, flags;
    bool ok;  // every field so far understood
  };
  // Whether the colour state and the caller's colours fit the packed form.
  // Never on the reference machine, which reads every colour command field by field.
  bool Packable(int fg, int bg) const {
    return (unsigned(fg) | unsigned(bg) | unsigned(fg_) | unsigned(bg_) | unsigned(flags_)) <
           packable_below_;
  }
  // The effect of a colour command whose fields are all plain and whose text the
  // pending sequence holds (up to sixteen bytes), from those seen before (kept by
  // parameter text and caller's colours) or worked out and kept. Null for any
  // other: the general path reads it field by field.
  [[gnu::always_inline]] const PackedColourEffect* KnownColourEffect(std::string_view params,
                                                                     int fg, int bg);
  template <AnsiScreen Screen>
  [[gnu::always_inline]] void ApplyColourEffect(Screen& screen, const PackedColourEffect& effect);
  [[gnu::noinline]] static bool PlainColourEffect(std::string_view params, int fg, int bg,
                                                  PackedColourEffect& effect);
  // Field by field, for the other colour commands (out of the way of the known ones).
  template <AnsiScreen Screen>
  [[gnu::noinline]] void GeneralColourCommand(Screen& screen, std::string_view params, int fg,
                                              int bg);
  void GeneralColourFields(std::string_view params, int fg, int bg, ColourState& state);
  static void ApplyColourField(int n, int fg, int bg, ColourState& state);
  // A colour command seen before: its parameter text (up to sixteen bytes), the
  // caller's colours and its effect.
  struct ColourMemo {
    uint64_t low = 0, high = 0;
    PackedColourEffect effect;
    bool used = false;
    uint8_t length = 0;
    uint8_t fg = 0, bg = 0;
  };
  static constexpr int kColourMemoBits = 8;
  std::array<ColourMemo, size_t(1) << kColourMemoBits> colour_memo_{};

  console::Console& con_;
  FullScreen full_;
  unsigned packable_below_ = 0x100;  // 0 on the reference machine
  // The pending sequence, from its ESC; empty when idle. Its bytes are char8_t,
  // whose stores, unlike char stores, cannot alias the rest of the program's state.
  // (and room for sixteen bytes copied at once beyond its end)
  std::array<char8_t, kEscapeCap + 16> escape_{};
  size_t escape_len_ = 0;
  std::string fields_;  // the colour fields not yet applied
  int fg_ = 0, bg_ = 0, flags_ = 0;
  int saved_row_ = 0, saved_col_ = 0;
};

}  // namespace ansi
