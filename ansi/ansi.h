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
// The final letters whose commands call the BIOS beyond a cursor move: erasing and
// mode changes.
inline constexpr std::string_view kBiosLetters = "JKhl";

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

class Ansi {
 public:
  Ansi(console::Console& con, toolkit::Toolkit& kit);

  // One byte of the stream, with the caller's foreground and background colours.
  void AnsiOut(uint8_t ch, int fg, int bg) {
    // Most bytes of a file are glyphs outside a sequence, or the parameters of one.
    if (ch >= 32 && ch != 127) {
      if (escape_len_ == 0) {
        if (con_.PrintGlyphDirect(ch)) return;
      } else if (IsParameterByte(ch) && escape_len_ < kEscapeCap) {
        escape_[escape_len_++] = char8_t(ch);
        return;
      }
    } else if (ch == 27) {  // ESC: a new sequence; a pending one is dropped
      escape_[0] = char8_t(ch);
      escape_len_ = 1;
      return;
    }
    AnsiOutSlow(ch, fg, bg);
  }
  // One byte of a quiet run (read from it), as AnsiOut plays it: false, having
  // changed nothing, when the byte needs more than a quiet run allows (it then
  // goes back to the run, for AnsiOut).
  [[gnu::always_inline]] bool AnsiOutQuiet(uint8_t ch, int fg, int bg, console::QuietRun& run) {
    if (ch >= 32 && ch != 127) {
      if (escape_len_ == 0) {
        PlayGlyphs(run);
        return true;
      }
      if (IsParameterByte(ch)) {
        if (escape_len_ >= kEscapeCap) return false;
        escape_[escape_len_++] = char8_t(ch);
        CollectFollowing(fg, bg, run);
        return true;
      }
      if (!IsQuietLetter(ch)) return false;
      QuietFinal(ch, fg, bg, run);
      return true;
    }
    switch (ch) {
      case 27:  // ESC
        escape_[0] = char8_t(ch);
        escape_len_ = 1;
        CollectFollowing(fg, bg, run);
        return true;
      case 13:  // CR
        run.LocateColumn(1, Here());
        return true;
      case 10:
        return LineFeed(run);
      default:
        return false;
    }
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
  // LF: keeps the column; scrolls the text area from its last row. False, having
  // changed nothing, when the screen cannot start the new line.
  template <class Screen>
  static bool LineFeed(Screen& con) {
    int row = con.CursorRow() + 1;
    const int col = con.CursorColumn();
    if (row > kLastRow) {
      if (!EmptyLine(con)) return false;
      row = kLastRow;
    }
    con.Locate(row, col, Here());
    return true;
  }
  static bool EmptyLine(console::Console& con) {
    con.PrintLine(console::Text(), Here());
    return true;
  }
  static bool EmptyLine(console::QuietRun& run) { return run.PrintEmptyLine(); }
  void AnsiOutSlow(uint8_t ch, int fg, int bg);
  void Control(uint8_t ch);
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
    if (n < count && IsQuietLetter(run.Following()[n])) {
      const uint8_t letter = run.Following()[n];
      run.TakeFollowing(n + 1);
      QuietFinal(letter, fg, bg, run);
      // The glyphs after the sequence, as they usually come.
      if (run.FollowingCount() != 0 && IsDrawnWhenIdle(run.Following()[0])) {
        run.TakeFollowing(1);
        PlayGlyphs(run);
      }
      return;
    }
    run.TakeFollowing(n);
  }
  // The final letters whose commands a quiet run can carry out: all but those
  // that call the BIOS beyond a cursor move.
  static constexpr bool IsQuietLetter(uint8_t c) {
    constexpr uint64_t kQuiet = [] {
      uint64_t bits = 0;
      for (char l : kSequenceBytes) {
        const bool letter = (l >= 'A' && l <= 'Z') || (l >= 'a' && l <= 'z');
        if (letter && kBiosLetters.find(l) == std::string_view::npos)
          bits |= uint64_t(1) << (l - 'A');
      }
      return bits;
    }();
    return unsigned(c - 'A') < 64u && ((kQuiet >> (c - 'A')) & 1u);
  }
  // A final letter in a quiet run: its command; the colour command, by far the
  // most frequent, on its own.
  void QuietFinal(uint8_t ch, int fg, int bg, console::QuietRun& run) {
    if (ch == 'm')
      QuietColourCommand(fg, bg, run);
    else
      QuietCommand(ch, fg, bg, run);
  }
  void QuietCommand(uint8_t ch, int fg, int bg, console::QuietRun& run);
  void QuietColourCommand(int fg, int bg, console::QuietRun& run);
  // Out of the way of the colour commands already seen: the effect of one not
  // seen, and one whose fields are not plain.
  [[gnu::noinline]] static bool ColourEffectOf(std::string_view params, int fg, int bg,
                                               PackedColourEffect& effect);
  [[gnu::noinline]] void QuietColourFields(console::QuietRun& run, std::string_view params, int fg,
                                           int bg);
  // The command step's helpers below are inlined into their callers: a quiet run
  // calls one function per completed sequence.
  template <class Screen>
  [[gnu::always_inline]] void CursorOrColourCommand(Screen& con, std::string_view params,
                                                    char letter, int fg, int bg);
  void ScreenModeCommand(std::string_view params);
  // The colour state while a colour command reads its fields.
  struct ColourState {
    int fg, bg, flags;
    bool ok;  // every field so far understood
  };
  template <class Screen>
  [[gnu::always_inline]] void ColourCommand(Screen& con, std::string_view params, int fg, int bg);

  // Whether the colour state and the caller's colours fit the packed form.
  bool Packable(int fg, int bg) const {
    return (unsigned(fg) | unsigned(bg) | unsigned(fg_) | unsigned(bg_) | unsigned(flags_)) <=
           0xFFu;
  }
  template <class Screen>
  [[gnu::always_inline]] void ApplyColourEffect(Screen& con, const PackedColourEffect& effect);
  [[gnu::always_inline]] static bool PlainColourEffect(std::string_view params, int fg, int bg,
                                                       PackedColourEffect& effect);
  // A colour command a quiet run has seen: its parameter text (up to sixteen
  // bytes), the caller's colours and its effect.
  struct ColourMemo {
    uint64_t low = 0, high = 0;
    PackedColourEffect effect;
    bool used = false;
    uint8_t length = 0;
    uint8_t fg = 0, bg = 0;
  };
  static constexpr int kColourMemoBits = 8;
  std::array<ColourMemo, size_t(1) << kColourMemoBits> colour_memo_{};
  void GeneralColourFields(std::string_view params, int fg, int bg, ColourState& state);
  [[gnu::always_inline]] static void ApplyColourField(int n, int fg, int bg, ColourState& state);

  // The interpreter never addresses row 25: rows 1..24 are the text area.
  static constexpr int kLastRow = 24;

  console::Console& con_;
  toolkit::Toolkit& kit_;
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
