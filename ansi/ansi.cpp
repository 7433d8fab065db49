// The ANSI interpreter: the collecting step (AnsiOut) and the command step
// (RunCommand), each written once against the screen it draws on: the Console
// (FullScreen) or a quiet run. The collecting step knows only which bytes may
// stand in a sequence and which of them end it; what a final letter means, and
// what it needs of the screen, is the command step's business.
#include "ansi/ansi.h"

#include <algorithm>
#include <array>

namespace ansi {

namespace {

using console::Loc;

// ANSI colour 0..7 (black red green yellow blue magenta cyan white) to the PC's.
constexpr std::array<int, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The bytes that end every number of a parameter text.
constexpr bool EndsNumber(char c) {
  return c == ';' || c == '[' || c == '=';
}

// The leading number of the text from `c` on, when it is plain: no digit, or up
// to five digits that fit 16 bits, followed by the end or a byte that ends every
// number (not a digit, point, blank, exponent letter). Otherwise -1. `c` moves
// past the digits read.
inline int PlainField(const char*& c, const char* end) {
  const char* const digits = c;
  unsigned n = 0;  // wraps harmlessly beyond five digits, which are not plain
  for (; c < end && unsigned(*c - '0') < 10u; ++c) n = n * 10 + unsigned(*c - '0');
  if (c - digits > 5 || n > 32767 || (c < end && !EndsNumber(*c))) return -1;
  return int(n);
}

inline int PlainNumber(std::string_view text, size_t from) {
  const char* c = text.data() + from;
  return PlainField(c, text.data() + text.size());
}

// The leading number of a text that is not plain, through the general reader.
[[gnu::noinline]] int GeneralNumber(std::string_view text, const Loc& where) {
  return console::ToInteger(console::LeadingNumber(console::Text(text), where), where);
}

// A numeric parameter: the leading number of the text as a 16-bit integer.
inline int Number(std::string_view text, const Loc& where) {
  int plain = PlainNumber(text, 0);
  if (plain >= 0) [[likely]]
    return plain;
  return GeneralNumber(text, where);
}

// What each colour field does to the colour state packed in one word (see
// PackedColourEffect). Numbers from 48 on share the last entry.
constexpr int kReverse = 7;  // reverse video of the caller's colours: see ReverseEffect
constexpr uint32_t Pack(uint32_t fg, uint32_t bg, uint32_t flags) {
  return fg | bg << 8 | flags << 16;
}
constexpr uint32_t kFg = Pack(0xFF, 0, 0), kBg = Pack(0, 0xFF, 0), kFlags = Pack(0, 0, 0xFF);
constexpr std::array<PackedColourEffect, 49> MakeColourEffects() {
  std::array<PackedColourEffect, 49> t{};
  for (PackedColourEffect& e : t) e = {~0u, 0, false};  // unknown: changes nothing
  t[0] = {kFlags & 0, Pack(7, 0, 0), true};             // reset
  t[1] = {~0u, Pack(0, 0, 8), true};                    // bright
  t[4] = {kFlags, Pack(1, 0, 0), true};                 // underline: the colour adapter's blue
  t[5] = {~0u, Pack(0, 0, 16), true};                   // blink
  t[kReverse] = {~0u, 0, true};                         // set from the caller's colours
  t[8] = {kFlags, 0, true};                             // concealed
  for (uint32_t c = 0; c < 8; ++c) {
    t[30 + c] = {~kFg, Pack(uint32_t(kPcColour[c]), 0, 0), true};
    t[40 + c] = {~kBg, Pack(0, uint32_t(kPcColour[c]), 0), true};
  }
  return t;
}
constexpr std::array<PackedColourEffect, 49> kColourEffects = MakeColourEffects();

// The effect of field `n`; reverse video takes the caller's colours.
inline PackedColourEffect FieldEffect(unsigned n, uint32_t fg, uint32_t bg) {
  if (n == kReverse) [[unlikely]]
    return {kFlags, Pack(bg, fg & 7, 0), true};
  return kColourEffects[std::min(n, unsigned(kColourEffects.size() - 1))];
}

// Empties the pending sequence when the command run from it is done, also when
// the command fails, but not when the screen refused it.
struct ClearOnExit {
  size_t& length;
  bool keep = false;
  ~ClearOnExit() {
    if (!keep) length = 0;
  }
};

// What needs a service beyond the cursor, colour and print: `f` on a screen with
// every service at hand; any other screen needs the full path for it.
template <AnsiScreen Screen, class F>
inline Played OnFullPath(Screen& screen, F&& f) {
  if constexpr (FullPathScreen<Screen>) {
    f(screen);
    return Played::done;
  } else {
    return Played::needs_full_path;
  }
}

// LF: keeps the column; scrolls the text area from its last row.
template <AnsiScreen Screen>
inline Played LineFeed(Screen& screen) {
  int row = screen.CursorRow() + 1;
  const int col = screen.CursorColumn();
  if (row > kLastRow) {
    if (screen.PrintEmptyLine(Here()) == Played::needs_full_path) return Played::needs_full_path;
    row = kLastRow;
  }
  screen.Locate(row, col, Here());
  return Played::done;
}

}  // namespace

Ansi::Ansi(console::Console& con, toolkit::Toolkit& kit) : con_(con), full_{con, kit} {
  fields_.reserve(kEscapeCap);
  if (!con.machine().config().shortcuts) packable_below_ = 0;
}

template <AnsiScreen Screen>
Played Ansi::Final(uint8_t letter, int fg, int bg, Screen& screen) {
  // The parameter text skips the ESC and the byte after it (normally "[").
  // The command reads it where it was collected.
  ClearOnExit done{escape_len_};
  std::string_view params = EscapeBuffer();
  params.remove_prefix(std::min<size_t>(params.size(), 2));
  const Played played = Command(screen, params, char(letter), fg, bg);
  done.keep = played == Played::needs_full_path;
  return played;
}

void Ansi::GlyphByPrint(uint8_t ch) {
  int width = con_.ScreenWidth();
  int col0 = con_.CursorColumn();
  con_.PrintByte(ch, Here());
  // Only where printing leaves the cursor alone (output redirected) does the
  // column stay at the right edge after a glyph there.
  if (col0 == width && con_.CursorColumn() == width) con_.PrintLine(console::Text(), Here());
}

template <AnsiScreen Screen>
inline Played Ansi::Command(Screen& screen, std::string_view params, char letter, int fg, int bg) {
  // The colour command, by far the most frequent, first; the others out of its way.
  if (letter == 'm') [[likely]] {
    ColourCommand(screen, params, fg, bg);
    return Played::done;
  }
  return CursorOrScreenCommand(screen, params, letter);
}

template <AnsiScreen Screen>
Played Ansi::CursorOrScreenCommand(Screen& screen, std::string_view params, char letter) {
  const int width = screen.ScreenWidth();
  switch (letter) {
    case 'A': {  // cursor up
      int n = std::max(Number(params, Here()), 1);
      screen.Locate(std::max(screen.CursorRow() - n, 1), screen.CursorColumn(), Here());
      return Played::done;
    }
    case 'B': {  // cursor down
      int n = std::max(Number(params, Here()), 1);
      screen.Locate(std::min(screen.CursorRow() + n, kLastRow), screen.CursorColumn(), Here());
      return Played::done;
    }
    case 'C': {  // cursor right
      int n = std::max(Number(params, Here()), 1);
      screen.LocateColumn(std::min(screen.CursorColumn() + n, width), Here());
      return Played::done;
    }
    case 'D': {  // cursor left
      int n = std::max(Number(params, Here()), 1);
      screen.LocateColumn(std::max(screen.CursorColumn() - n, 1), Here());
      return Played::done;
    }
    case 'H':
    case 'f': {  // cursor position: row;column, both optional
      int row = std::clamp(Number(params, Here()), 1, kLastRow);
      size_t semicolon = params.find(';');
      if (semicolon == std::string_view::npos) {
        screen.Locate(row, 1, Here());
      } else {
        int col = std::clamp(Number(params.substr(semicolon + 1), Here()), 1, width);
        screen.Locate(row, col, Here());
      }
      return Played::done;
    }
    case 'J':  // erase display: always the whole text area
      return OnFullPath(screen, [](auto& full) { full.ClearTextArea(Here()); });
    case 'K':  // erase to the end of the line
      return OnFullPath(screen, [](auto& full) { full.ClearEol(); });
    case 'h':
    case 'l':  // set and reset mode do the same
      return ScreenModeCommand(screen, params);
    case 's':  // save the cursor
      saved_row_ = screen.CursorRow();
      saved_col_ = screen.CursorColumn();
      return Played::done;
    case 'u':  // restore the cursor, once one has been saved
      if (saved_row_ != 0) {
        screen.Locate(std::clamp(saved_row_, 1, kLastRow), std::clamp(saved_col_, 1, width),
                      Here());
      }
      return Played::done;
    case 'k':
    default:
      return Played::done;
  }
}

// The classic mode numbers: 0 40x25 mono, 1 40x25 colour, 2 80x25 mono, 3 80x25
// colour, 4 320x200 colour, 5 320x200 mono, 6 640x200 mono.
template <AnsiScreen Screen>
Played Ansi::ScreenModeCommand(Screen& screen, std::string_view params) {
  int m = (!params.empty() && params[0] == '=') ? Number(params.substr(1), Here())
                                                : Number(params, Here());
  if (m > 6) return Played::done;
  return OnFullPath(screen, [m](auto& full) {
    int mode = m <= 3 ? 0 : (m <= 5 ? 1 : 2);
    int colour_switch = (m == 1 || m == 3 || m == 5) ? 1 : 0;
    full.SetScreenMode(mode, colour_switch, Here());
    if (m == 0 || m == 1) full.SetWidth(40, Here());
    if (m == 2 || m == 3) full.SetWidth(80, Here());
  });
}

// Select graphic rendition: each field changes the colour state; the colour is
// set only when every field was understood.
template <AnsiScreen Screen>
inline void Ansi::ColourCommand(Screen& screen, std::string_view params, int fg, int bg) {
  if (Packable(fg, bg)) [[likely]] {
    if (const PackedColourEffect* effect = KnownColourEffect(params, fg, bg)) [[likely]] {
      ApplyColourEffect(screen, *effect);
      return;
    }
  }
  GeneralColourCommand(screen, params, fg, bg);
}

template <AnsiScreen Screen>
void Ansi::GeneralColourCommand(Screen& screen, std::string_view params, int fg, int bg) {
  ColourState state{fg_, bg_, flags_, true};
  GeneralColourFields(params, fg, bg, state);
  fg_ = state.flags | state.fg;
  bg_ = state.bg;
  flags_ = state.flags;
  // Mode 2 (640x200) has no colours to set.
  if (state.ok && screen.ScreenMode() != 2) screen.SetColour(fg_, bg_, Here());
}

template <AnsiScreen Screen>
inline void Ansi::ApplyColourEffect(Screen& screen, const PackedColourEffect& effect) {
  uint32_t bits = Pack(uint32_t(fg_), uint32_t(bg_), uint32_t(flags_));
  bits = (bits & effect.keep) | effect.set;
  flags_ = int(bits >> 16 & 0xFF);
  bg_ = int(bits >> 8 & 0xFF);
  fg_ = flags_ | int(bits & 0xFF);
  // Mode 2 (640x200) has no colours to set.
  if (effect.ok && screen.ScreenMode() != 2) screen.SetColour(fg_, bg_, Here());
}

inline const PackedColourEffect* Ansi::KnownColourEffect(std::string_view params, int fg, int bg) {
  // Art repeats a few colour commands over and over: their effects are kept by
  // parameter text, read as two words where the pending sequence has room for
  // the sixteen bytes beyond its start, with the bytes past its length cleared.
  const size_t length = params.size();
  const auto* text = reinterpret_cast<const char8_t*>(params.data());
  const bool collected = text >= escape_.data() && text <= escape_.data() + kEscapeCap;
  if constexpr (std::endian::native == std::endian::little) {
    if (length <= 16 && collected) [[likely]] {
      uint64_t low, high;
      std::memcpy(&low, params.data(), 8);
      std::memcpy(&high, params.data() + 8, 8);
      const auto first = [](size_t bytes) {
        return bytes >= 8 ? ~uint64_t(0) : ~(~uint64_t(0) << (8 * bytes));
      };
      low &= first(length);
      high &= length > 8 ? first(length - 8) : 0;
      const size_t slot =
          size_t(((low ^ (high * 0x9E3779B97F4A7C15ull)) + length) * 0xFF51AFD7ED558CCDull >>
                 (64 - kColourMemoBits));
      ColourMemo& memo = colour_memo_[slot];
      if (memo.used && memo.low == low && memo.high == high && memo.length == length &&
          memo.fg == fg && memo.bg == bg) [[likely]] {
        return &memo.effect;
      }
      PackedColourEffect effect;
      if (!PlainColourEffect(params, fg, bg, effect)) return nullptr;
      memo = {low, high, effect, true, uint8_t(length), uint8_t(fg), uint8_t(bg)};
      return &memo.effect;
    }
  }
  return nullptr;
}

// The effect of the fields, when each is plain. False when one is not.
bool Ansi::PlainColourEffect(std::string_view params, int fg, int bg, PackedColourEffect& effect) {
  const char* c = params.data();
  const char* const end = c + params.size();
  for (;;) {
    const int n = PlainField(c, end);
    if (n < 0) return false;
    // This field after those before it.
    const PackedColourEffect field = FieldEffect(unsigned(n), uint32_t(fg), uint32_t(bg));
    effect.keep &= field.keep;
    effect.set = (effect.set & field.keep) | field.set;
    effect.ok = effect.ok && field.ok;
    while (c < end && *c != ';') ++c;  // the rest of the field
    if (c == end) return true;
    ++c;  // a closing semicolon leaves one more, empty, field
  }
}

// One field on the colour state as integers: the packed effect, field by field.
void Ansi::ApplyColourField(int n, int fg, int bg, ColourState& state) {
  if (n == kReverse) [[unlikely]] {  // the caller's colours, whatever their range; flags kept
    state.fg = bg;
    state.bg = fg & 7;
    return;
  }
  const PackedColourEffect e = FieldEffect(unsigned(n), 0, 0);
  auto apply = [&](int value, int shift) {
    const bool keep = ((e.keep >> shift) & 0xFF) != 0;
    return (keep ? value : 0) | int((e.set >> shift) & 0xFF);
  };
  state.fg = apply(state.fg, 0);
  state.bg = apply(state.bg, 8);
  state.flags = apply(state.flags, 16);
  state.ok = state.ok && e.ok;
}

// Field by field: each is the leading number of the text from its start (the
// rest of the parameters and a closing semicolon). A field whose number fails
// leaves the fields before it applied.
void Ansi::GeneralColourFields(std::string_view params, int fg, int bg, ColourState& state) {
  size_t from = 0;
  auto next_field = [&](const Loc& where = Here()) {
    while (from < params.size() && params[from] != ';') ++from;
    from = from + 1;  // past the semicolon, or past the end when there is none
    if (from > params.size()) return 0;
    int plain = PlainNumber(params, from);
    if (plain >= 0) return plain;
    fields_.assign(params.substr(from));
    fields_.push_back(';');
    return Number(fields_, where);
  };
  int n = Number(params, Here());
  do {
    ApplyColourField(n, fg, bg, state);
    fg_ = state.fg;
    bg_ = state.bg;
    flags_ = state.flags;
    n = next_field();
  } while (from <= params.size());
}

void Ansi::RunCommand(std::string_view params, char letter, int fg, int bg) {
  Command(full_, params, letter, fg, bg);
}

// ---------------------------------------------------------------------------
// The control bytes and the end of a sequence.

template <AnsiScreen Screen>
Played Ansi::ControlOrSequenceEnd(uint8_t ch, int fg, int bg, Screen& screen) {
  if (ch < 32 || ch == 127) return Control(ch, screen);
  // A sequence is pending and the byte is no parameter it can take.
  if (!IsFinalLetter(ch)) {
    // The sequence is lost unseen; the byte, printable, is drawn as when idle.
    escape_len_ = 0;
    Glyph(ch, screen);
    return Played::done;
  }
  return Final(ch, fg, bg, screen);
}

template <AnsiScreen Screen>
inline Played Ansi::Control(uint8_t ch, Screen& screen) {
  switch (ch) {
    case 7:  // BEL
      return OnFullPath(screen, [](auto& full) { full.PlayTone(666, 1, Here()); });
    case 8:  // BS: a destructive backspace that wraps to the row above
      return OnFullPath(screen, [](auto& full) {
        int row = 0, col = 0;
        full.Backspace(row, col);
        full.Locate(row, col, Here());
      });
    case 9:  // TAB: always eight blanks, no tab stops
      return OnFullPath(screen, [](auto& full) {
        static const console::Text kEightBlanks(8, ' ');
        full.Print(kEightBlanks, Here());
      });
    case 10:
      return LineFeed(screen);
    case 11:  // VT: one row up, never above row 1
      screen.Locate(std::max(screen.CursorRow() - 1, 1), screen.CursorColumn(), Here());
      return Played::done;
    case 12:  // FF
      return OnFullPath(screen, [](auto& full) { full.ClearTextArea(Here()); });
    case 13:  // CR
      screen.LocateColumn(1, Here());
      return Played::done;
    case 127:  // DEL: blanks the cell under the cursor; the cursor stays
      return OnFullPath(screen, [](auto& full) {
        int row = full.CursorRow();
        int col = full.CursorColumn();
        int width = full.ScreenWidth();
        if (col < width) {
          full.Locate(row, col + 1, Here());
          full.Backspace(row, col);
          full.Locate(row, col, Here());
        } else if (row < kLastRow) {
          row = row + 1;
          col = 1;
          full.Locate(row, col, Here());
          full.Backspace(row, col);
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
      return Played::done;
    default:  // 0-6 and 14-26: drawn as their glyphs
      return screen.PrintByte(ch, Here());
  }
}

// The two screens' (the full screen's Final and commands are made above).
template Played Ansi::ControlOrSequenceEnd(uint8_t, int, int, FullScreen&);
template Played Ansi::ControlOrSequenceEnd(uint8_t, int, int, console::QuietRun&);
template Played Ansi::Final(uint8_t, int, int, console::QuietRun&);

}  // namespace ansi
