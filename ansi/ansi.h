// The ANSI interpreter module (module name ANSI): AnsiOut takes one byte of a
// played file at a time and draws it, acts on it as a control character or
// collects it into the pending escape sequence; RunCommand carries out a
// completed sequence. Its state lives for the whole run.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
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

// The screen the interpreter draws on outside a quiet run: the Console and the
// toolkit's routines, every service at hand. A quiet run (console::QuietRun) is
// the other screen: the same calls on the same screen state, of which it does
// only those that need no look at the host, refusing (false, having changed
// nothing) the others.
struct FullScreen {
  // No bytes are read ahead: each is given to the interpreter by its caller.
  static constexpr bool kReadsAhead = false;

  console::Console& con;
  toolkit::Toolkit& kit;

  int CursorRow() const { return con.CursorRow(); }
  int CursorColumn() const { return con.CursorColumn(); }
  int ScreenWidth() const { return con.ScreenWidth(); }
  int ScreenMode() const { return con.ScreenMode(); }
  void Locate(int row, int col, const console::CallSite& where) { con.Locate(row, col, where); }
  void LocateColumn(int col, const console::CallSite& where) { con.LocateColumn(col, where); }
  void SetColour(int fg, int bg, const console::CallSite& where) { con.SetColour(fg, bg, where); }
  bool PrintByte(uint8_t byte, const console::CallSite& where) {
    con.PrintByte(byte, where);
    return true;
  }
  bool PrintEmptyLine(const console::CallSite& where) {
    con.PrintLine(console::Text(), where);
    return true;
  }
  // What needs the BIOS beyond a cursor move, tones or the toolkit: `f` on this screen.
  template <class F>
  bool WithBios(F&& f) {
    f(*this);
    return true;
  }
};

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
    return Step(ch, fg, bg, run);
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
  // begun; controls, final letters and lost sequences in ControlOrSequenceEnd. False, having
  // changed nothing, when `screen` refuses what the byte asks.
  template <class Screen>
  [[gnu::always_inline]] bool Step(uint8_t ch, int fg, int bg, Screen& screen) {
    // Most bytes of a file are glyphs outside a sequence, or the parameters of one.
    if (IsDrawnWhenIdle(ch)) {
      if (escape_len_ == 0) {
        Glyph(ch, screen);
        return true;
      }
      if (IsParameterByte(ch) && escape_len_ < kEscapeCap) {
        escape_[escape_len_++] = char8_t(ch);
        if constexpr (Screen::kReadsAhead) CollectFollowing(fg, bg, screen);
        return true;
      }
    } else if (ch == kEsc) {  // a new sequence; a pending one is dropped
      escape_[0] = char8_t(ch);
      escape_len_ = 1;
      if constexpr (Screen::kReadsAhead) CollectFollowing(fg, bg, screen);
      return true;
    }
    if constexpr (Screen::kReadsAhead)
      return ControlOrSequenceEnd(ch, fg, bg, screen);
    else
      return ControlOrSequenceEndOutOfLine(ch, fg, bg);
  }
  // A control byte (acted on also inside a sequence), or a byte that ends the
  // pending sequence: its final letter, or a byte it cannot take (then lost).
  template <class Screen>
  [[gnu::always_inline]] bool ControlOrSequenceEnd(uint8_t ch, int fg, int bg, Screen& screen);
  [[gnu::noinline]] bool ControlOrSequenceEndOutOfLine(uint8_t ch, int fg, int bg);
  // A completed sequence from the pending one: its command; the sequence is over
  // (also when the command fails) unless the screen refused the command. Out of
  // line, in ansi.cpp, as the commands: one call per sequence.
  template <class Screen>
  bool Final(uint8_t letter, int fg, int bg, Screen& screen);
  // The command step: one case per final letter.
  template <class Screen>
  [[gnu::always_inline]] bool Command(Screen& screen, std::string_view params, char letter, int fg,
                                      int bg);
  // The commands but colour: cursor moves, erasing, the screen mode, save and restore.
  template <class Screen>
  [[gnu::noinline]] bool CursorOrScreenCommand(Screen& screen, std::string_view params,
                                               char letter);
  // The control bytes: acted on at once, also inside a sequence.
  template <class Screen>
  [[gnu::always_inline]] bool Control(uint8_t ch, Screen& screen);
  // LF: keeps the column; scrolls the text area from its last row.
  template <class Screen>
  [[gnu::always_inline]] static bool LineFeed(Screen& screen);
  template <class Screen>
  bool ScreenModeCommand(Screen& screen, std::string_view params);

  // A glyph with no sequence pending; in a quiet run with the glyphs that follow
  // it there, each read and played in turn.
  template <class Screen>
  [[gnu::always_inline]] void Glyph(uint8_t ch, Screen& screen) {
    if constexpr (Screen::kReadsAhead) {
      PlayGlyphs(screen);
    } else if (!screen.con.PrintGlyphDirect(ch)) [[unlikely]] {
      GlyphByPrint(ch);
    }
  }
  // A glyph printed through the Console: the right edge rule.
  [[gnu::noinline]] void GlyphByPrint(uint8_t ch);
  // In a quiet run, a glyph read from it (no sequence pending), and the glyphs
  // that follow it, each read and played in turn.
  static void PlayGlyphs(console::QuietRun& run) {
    run.WrapIfPending();
    const uint32_t n = LeadingRun<DrawnWhenIdle>(
        run.Following(), std::min(run.FollowingCount(), run.RoomInRow() - 1),
        run.FollowingReadable());
    run.PrintGlyphs(run.Following() - 1, n + 1);
    run.TakeFollowing(n);
  }
  // In a quiet run, after a byte of a sequence: the parameter bytes that follow
  // it, the final letter after them and the glyphs after that, each read and
  // played in turn, for as long as they play quietly.
  void CollectFollowing(int fg, int bg, console::QuietRun& run) {
    const uint32_t room = uint32_t(kEscapeCap - escape_len_);
    const uint32_t count = run.FollowingCount();
    const uint32_t n =
        LeadingRun<ParameterBytes>(run.Following(), std::min(count, room), run.FollowingReadable());
    // Sixteen bytes copied at once where they can be read, of which n count.
    if (n <= 16 && run.FollowingReadable() >= 16)
      std::memcpy(&escape_[escape_len_], run.Following(), 16);
    else
      std::memcpy(&escape_[escape_len_], run.Following(), n);
    escape_len_ += n;
    run.TakeFollowing(n);
    if (n == count || !IsFinalLetter(run.Following()[0])) return;
    const uint8_t letter = run.Following()[0];
    run.TakeFollowing(1);
    if (!Final(letter, fg, bg, run)) {
      run.GiveBack();  // for the full path
      return;
    }
    // The glyphs after the sequence, as they usually come.
    if (run.FollowingCount() != 0 && IsDrawnWhenIdle(run.Following()[0])) {
      run.TakeFollowing(1);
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
  template <class Screen>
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
  template <class Screen>
  [[gnu::always_inline]] void ApplyColourEffect(Screen& screen, const PackedColourEffect& effect);
  [[gnu::noinline]] static bool PlainColourEffect(std::string_view params, int fg, int bg,
                                                  PackedColourEffect& effect);
  // Field by field, for the other colour commands (out of the way of the known ones).
  template <class Screen>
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

  // The interpreter never addresses row 25: rows 1..24 are the text area.
  static constexpr int kLastRow = 24;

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

// The collecting step's rare bytes and the control bytes, here to be inlined
// into a quiet run's loop.

template <class Screen>
inline bool Ansi::ControlOrSequenceEnd(uint8_t ch, int fg, int bg, Screen& screen) {
  if (ch < 32 || ch == 127) return Control(ch, screen);
  // A sequence is pending and the byte is no parameter it can take.
  if (!IsFinalLetter(ch)) {
    // The sequence is lost unseen; the byte, printable, is drawn as when idle.
    escape_len_ = 0;
    Glyph(ch, screen);
    return true;
  }
  return Final(ch, fg, bg, screen);
}

template <class Screen>
inline bool Ansi::Control(uint8_t ch, Screen& screen) {
  switch (ch) {
    case 7:  // BEL
      return screen.WithBios([](auto& full) { full.con.PlayTone(666, 1, Here()); });
    case 8:  // BS: a destructive backspace that wraps to the row above
      return screen.WithBios([](auto& full) {
        int row = 0, col = 0;
        full.kit.Backspace(row, col);
        full.Locate(row, col, Here());
      });
    case 9:  // TAB: always eight blanks, no tab stops
      return screen.WithBios([](auto& full) {
        static const console::Text kEightBlanks(8, ' ');
        full.con.Print(kEightBlanks, Here());
      });
    case 10:
      return LineFeed(screen);
    case 11:  // VT: one row up, never above row 1
      screen.Locate(std::max(screen.CursorRow() - 1, 1), screen.CursorColumn(), Here());
      return true;
    case 12:  // FF
      return screen.WithBios([](auto& full) { full.con.ClearTextArea(Here()); });
    case 13:  // CR
      screen.LocateColumn(1, Here());
      return true;
    case 127:  // DEL: blanks the cell under the cursor; the cursor stays
      return screen.WithBios([](auto& full) {
        int row = full.CursorRow();
        int col = full.CursorColumn();
        int width = full.ScreenWidth();
        if (col < width) {
          full.Locate(row, col + 1, Here());
          full.kit.Backspace(row, col);
          full.Locate(row, col, Here());
        } else if (row < kLastRow) {
          row = row + 1;
          col = 1;
          full.Locate(row, col, Here());
          full.kit.Backspace(row, col);
          full.Locate(row, col, Here());
        } else {
          // The last cell of the text area: a backspace from the row below is not
          // possible, so the blank is printed in the current colour.
          full.Locate(kLastRow, width, Here());
          full.PrintByte(' ', Here());
          full.Locate(kLastRow, width, Here());
        }
      });
    case 28:
    case 29:
    case 30:
    case 31:
      return true;
    default:  // 0-6 and 14-26: drawn as their glyphs
      return screen.PrintByte(ch, Here());
  }
}

template <class Screen>
inline bool Ansi::LineFeed(Screen& screen) {
  int row = screen.CursorRow() + 1;
  const int col = screen.CursorColumn();
  if (row > kLastRow) {
    if (!screen.PrintEmptyLine(Here())) return false;
    row = kLastRow;
  }
  screen.Locate(row, col, Here());
  return true;
}

}  // namespace ansi
