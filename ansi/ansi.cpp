// The ANSI interpreter: the collecting step (AnsiOut) and the command step
// (RunCommand). AnsiOut knows only which bytes may stand in a sequence and
// which of them end it; what a final letter means is RunCommand's business.
#include "ansi/ansi.h"

#include <algorithm>
#include <array>

namespace ansi {

namespace {

using console::Loc;

constexpr uint8_t kEsc = 27;

constexpr std::array<bool, 256> MakeAllowed() {
  std::array<bool, 256> t{};
  for (char c : kSequenceBytes) t[uint8_t(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kAllowed = MakeAllowed();

// Letters end a sequence; every other allowed byte is collected.
constexpr bool IsLetter(uint8_t c) {
  return c >= 65 && c <= 122 && !(c >= 91 && c <= 96);
}

// ANSI colour 0..7 (black red green yellow blue magenta cyan white) to the PC's.
constexpr std::array<int, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

// The leading number of the text from `from` on, when it is plain: no digit, or
// up to five digits that fit 16 bits, followed by a byte that ends every number
// (not a digit, point, blank, exponent letter). Otherwise -1.
inline int PlainNumber(std::string_view text, size_t from) {
  const size_t n = text.size();
  size_t i = from;
  auto ends_number = [&](size_t k) {
    if (k >= n) return true;
    char c = text[k];
    return c == ';' || c == '[' || c == '=';
  };
  if (ends_number(i)) return 0;
  int v = 0;
  for (; i < n && i - from < 5 && text[i] >= '0' && text[i] <= '9'; ++i)
    v = v * 10 + (text[i] - '0');
  if (i == from || v > 32767 || !ends_number(i)) return -1;
  return v;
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

// What a colour field does to the colour state: foreground, background and flags
// each keep their bits where the mask has ones and take the value's elsewhere.
// Numbers from 48 on share the last entry.
struct ColourEffect {
  int fg_keep, fg_set, bg_keep, bg_set, flags_keep, flags_set;
  bool known;
};
constexpr int kReverse = 7;  // reverse video of the caller's colours: see ApplyColourField
constexpr std::array<ColourEffect, 49> MakeColourEffects() {
  std::array<ColourEffect, 49> t{};
  for (ColourEffect& e : t) e = {-1, 0, -1, 0, -1, 0, false};  // unknown: changes nothing
  t[0] = {0, 7, 0, 0, 0, 0, true};                             // reset
  t[1] = {-1, 0, -1, 0, -1, 8, true};                          // bright
  t[4] = {0, 1, 0, 0, -1, 0, true};           // underline: the colour adapter shows it as blue
  t[5] = {-1, 0, -1, 0, -1, 16, true};        // blink
  t[kReverse] = {-1, 0, -1, 0, -1, 0, true};  // set from the caller's colours
  t[8] = {0, 0, 0, 0, -1, 0, true};           // concealed
  for (int c = 0; c < 8; ++c) {
    t[size_t(30 + c)] = {0, kPcColour[size_t(c)], -1, 0, -1, 0, true};
    t[size_t(40 + c)] = {-1, 0, 0, kPcColour[size_t(c)], -1, 0, true};
  }
  return t;
}
constexpr std::array<ColourEffect, 49> kColourEffects = MakeColourEffects();

// The same in the packed form of PackedColourEffect, for values that fit a byte.
constexpr std::array<PackedColourEffect, 49> MakePackedColourEffects() {
  std::array<PackedColourEffect, 49> t{};
  for (size_t i = 0; i < t.size(); ++i) {
    const ColourEffect& e = kColourEffects[i];
    t[i].keep = uint32_t(e.fg_keep & 0xFF) | uint32_t(e.bg_keep & 0xFF) << 8 |
                uint32_t(e.flags_keep & 0xFF) << 16;
    t[i].set = uint32_t(e.fg_set) | uint32_t(e.bg_set) << 8 | uint32_t(e.flags_set) << 16;
    t[i].ok = e.known;
  }
  return t;
}
constexpr std::array<PackedColourEffect, 49> kPackedColourEffects = MakePackedColourEffects();

// Empties the pending sequence when the command run from it is done, also when
// the command fails.
struct ClearOnExit {
  size_t& length;
  ~ClearOnExit() { length = 0; }
};

}  // namespace

inline void Ansi::ApplyColourField(int n, int fg, int bg, ColourState& state) {
  const ColourEffect& e =
      kColourEffects[std::min(unsigned(n), unsigned(kColourEffects.size() - 1))];
  state.fg = (state.fg & e.fg_keep) | e.fg_set;
  state.bg = (state.bg & e.bg_keep) | e.bg_set;
  state.flags = (state.flags & e.flags_keep) | e.flags_set;
  state.ok = state.ok && e.known;
  if (n == kReverse) [[unlikely]] {
    state.fg = bg;
    state.bg = fg & 7;
  }
}

Ansi::Ansi(console::Console& con, toolkit::Toolkit& kit) : con_(con), kit_(kit) {
  fields_.reserve(kEscapeCap);
}

void Ansi::AnsiOutSlow(uint8_t ch, int fg, int bg) {
  if (ch == kEsc) {  // a new sequence; a pending one is dropped
    escape_[0] = char8_t(kEsc);
    escape_len_ = 1;
    return;
  }
  if (ch < 32 || ch == 127) {  // acts at once, also inside a sequence
    Control(ch);
    return;
  }
  if (escape_len_ != 0) {
    if (!kAllowed[ch] || (!IsLetter(ch) && escape_len_ >= kEscapeCap)) {
      // The sequence is lost unseen; the byte, printable, is drawn as when idle.
      escape_len_ = 0;
    } else if (!IsLetter(ch)) {
      escape_[escape_len_++] = char8_t(ch);
      return;
    } else {
      // The parameter text skips the ESC and the byte after it (normally "[").
      // The command reads it where it was collected.
      ClearOnExit done{escape_len_};
      std::string_view params = EscapeBuffer();
      params.remove_prefix(std::min<size_t>(params.size(), 2));
      RunCommand(params, char(ch), fg, bg);
      return;
    }
  }
  int width = con_.ScreenWidth();
  int col0 = con_.CursorColumn();
  con_.PrintByte(ch, Here());
  // Only where printing leaves the cursor alone (output redirected) does the
  // column stay at the right edge after a glyph there.
  if (col0 == width && con_.CursorColumn() == width) con_.PrintLine(console::Text(), Here());
}

void Ansi::Control(uint8_t ch) {
  switch (ch) {
    case 7:  // BEL
      con_.PlayTone(666, 1, Here());
      break;
    case 8: {  // BS: a destructive backspace that wraps to the row above
      int row = 0, col = 0;
      kit_.Backspace(row, col);
      con_.Locate(row, col, Here());
      break;
    }
    case 9: {  // TAB: always eight blanks, no tab stops
      static const console::Text kEightBlanks(8, ' ');
      con_.Print(kEightBlanks, Here());
      break;
    }
    case 10:
      LineFeed(con_);
      break;
    case 11:  // VT: one row up, never above row 1
      con_.Locate(std::max(con_.CursorRow() - 1, 1), con_.CursorColumn(), Here());
      break;
    case 12:  // FF
      con_.ClearTextArea(Here());
      break;
    case 13:  // CR
      con_.LocateColumn(1, Here());
      break;
    case 127: {  // DEL: blanks the cell under the cursor; the cursor stays
      int row = con_.CursorRow();
      int col = con_.CursorColumn();
      int width = con_.ScreenWidth();
      if (col < width) {
        con_.Locate(row, col + 1, Here());
        kit_.Backspace(row, col);
        con_.Locate(row, col, Here());
      } else if (row < kLastRow) {
        row = row + 1;
        col = 1;
        con_.Locate(row, col, Here());
        kit_.Backspace(row, col);
        con_.Locate(row, col, Here());
      } else {
        // The last cell of the text area: a backspace from the row below is not
        // possible, so the blank is printed in the current colour.
        con_.Locate(kLastRow, width, Here());
        con_.PrintByte(' ', Here());
        con_.Locate(kLastRow, width, Here());
      }
      break;
    }
    case 28:
    case 29:
    case 30:
    case 31:
      break;
    default:  // 0-6 and 14-26: drawn as their glyphs
      con_.PrintByte(ch, Here());
      break;
  }
}

void Ansi::RunCommand(std::string_view params, char letter, int fg, int bg) {
  switch (letter) {
    case 'J':  // erase display: always the whole text area
      con_.ClearTextArea(Here());
      break;
    case 'K':  // erase to the end of the line
      kit_.ClearEol();
      break;
    case 'h':
    case 'l':  // set and reset mode do the same
      ScreenModeCommand(params);
      break;
    default:
      CursorOrColourCommand(con_, params, letter, fg, bg);
      break;
  }
}

void Ansi::QuietCommand(uint8_t ch, int fg, int bg, console::QuietRun& run) {
  ClearOnExit done{escape_len_};
  std::string_view params = EscapeBuffer();
  params.remove_prefix(std::min<size_t>(params.size(), 2));
  CursorOrColourCommand(run, params, char(ch), fg, bg);
}

// The commands that only move the cursor or change the colour, on the Console or
// in a quiet run.
template <class Screen>
inline void Ansi::CursorOrColourCommand(Screen& con, std::string_view params, char letter, int fg,
                                        int bg) {
  int width = con.ScreenWidth();
  switch (letter) {
    case 'A': {  // cursor up
      int n = std::max(Number(params, Here()), 1);
      con.Locate(std::max(con.CursorRow() - n, 1), con.CursorColumn(), Here());
      break;
    }
    case 'B': {  // cursor down
      int n = std::max(Number(params, Here()), 1);
      con.Locate(std::min(con.CursorRow() + n, kLastRow), con.CursorColumn(), Here());
      break;
    }
    case 'C': {  // cursor right
      int n = std::max(Number(params, Here()), 1);
      con.LocateColumn(std::min(con.CursorColumn() + n, width), Here());
      break;
    }
    case 'D': {  // cursor left
      int n = std::max(Number(params, Here()), 1);
      con.LocateColumn(std::max(con.CursorColumn() - n, 1), Here());
      break;
    }
    case 'H':
    case 'f': {  // cursor position: row;column, both optional
      int row = std::clamp(Number(params, Here()), 1, kLastRow);
      size_t semicolon = params.find(';');
      if (semicolon == std::string_view::npos) {
        con.Locate(row, 1, Here());
      } else {
        int col = std::clamp(Number(params.substr(semicolon + 1), Here()), 1, width);
        con.Locate(row, col, Here());
      }
      break;
    }
    case 'm':
      ColourCommand(con, params, fg, bg);
      break;
    case 's':  // save the cursor
      saved_row_ = con.CursorRow();
      saved_col_ = con.CursorColumn();
      break;
    case 'u':  // restore the cursor, once one has been saved
      if (saved_row_ != 0) {
        con.Locate(std::clamp(saved_row_, 1, kLastRow), std::clamp(saved_col_, 1, width), Here());
      }
      break;
    case 'k':
    default:
      break;
  }
}

// The classic mode numbers: 0 40x25 mono, 1 40x25 colour, 2 80x25 mono, 3 80x25
// colour, 4 320x200 colour, 5 320x200 mono, 6 640x200 mono.
void Ansi::ScreenModeCommand(std::string_view params) {
  int m = (!params.empty() && params[0] == '=') ? Number(params.substr(1), Here())
                                                : Number(params, Here());
  if (m > 6) return;
  int mode = m <= 3 ? 0 : (m <= 5 ? 1 : 2);
  int colour_switch = (m == 1 || m == 3 || m == 5) ? 1 : 0;
  con_.SetScreenMode(mode, colour_switch, Here());
  if (m == 0 || m == 1) con_.SetWidth(40, Here());
  if (m == 2 || m == 3) con_.SetWidth(80, Here());
}

// Select graphic rendition: each field changes the colour state; the colour is
// set only when every field was understood.
template <class Screen>
inline void Ansi::ColourCommand(Screen& con, std::string_view params, int fg, int bg) {
  PackedColourEffect effect;
  if (Packable(fg, bg) && PlainColourEffect(params, fg, bg, effect)) {
    ApplyColourEffect(con, effect);
    return;
  }
  ColourState state{fg_, bg_, flags_, true};
  GeneralColourFields(params, fg, bg, state);
  fg_ = state.flags | state.fg;
  bg_ = state.bg;
  flags_ = state.flags;
  // Mode 2 (640x200) has no colours to set.
  if (state.ok && con.ScreenMode() != 2) con.SetColour(fg_, bg_, Here());
}

template <class Screen>
inline void Ansi::ApplyColourEffect(Screen& con, const PackedColourEffect& effect) {
  uint32_t bits = uint32_t(fg_) | uint32_t(bg_) << 8 | uint32_t(flags_) << 16;
  bits = (bits & effect.keep) | effect.set;
  flags_ = int(bits >> 16 & 0xFF);
  bg_ = int(bits >> 8 & 0xFF);
  fg_ = flags_ | int(bits & 0xFF);
  // Mode 2 (640x200) has no colours to set.
  if (effect.ok && con.ScreenMode() != 2) con.SetColour(fg_, bg_, Here());
}

// The effect of the fields, when each is plain: no digit, or up to five digits for
// at most 32767, ended by a byte that ends every number. False when one is not.
inline bool Ansi::PlainColourEffect(std::string_view params, int fg, int bg,
                                    PackedColourEffect& effect) {
  const char* c = params.data();
  const char* const end = c + params.size();
  for (;;) {
    const char* const digits = c;
    unsigned n = 0;  // wraps harmlessly beyond five digits, which are not plain
    for (; c < end && unsigned(*c - '0') < 10u; ++c) n = n * 10 + unsigned(*c - '0');
    if (c - digits > 5 || n > 32767 || (c < end && *c != ';' && *c != '[' && *c != '='))
      return false;
    // This field after those before it.
    PackedColourEffect field = kPackedColourEffects[std::min(n, 48u)];
    if (n == kReverse) [[unlikely]]
      field = {0xFF0000u, uint32_t(bg) | (uint32_t(fg) & 7) << 8, true};
    effect.keep &= field.keep;
    effect.set = (effect.set & field.keep) | field.set;
    effect.ok = effect.ok && field.ok;
    while (c < end && *c != ';') ++c;  // the rest of the field
    if (c == end) return true;
    ++c;  // a closing semicolon leaves one more, empty, field
  }
}

void Ansi::QuietColourCommand(int fg, int bg, console::QuietRun& run) {
  ClearOnExit done{escape_len_};
  std::string_view params = EscapeBuffer();
  params.remove_prefix(std::min<size_t>(params.size(), 2));
  // Art repeats a few colour commands over and over: their effects are kept by
  // parameter text, read as two words (the pending sequence has room for the
  // sixteen bytes beyond its start), with the bytes past its length cleared.
  const size_t length = params.size();
  if constexpr (std::endian::native == std::endian::little) {
    if (length <= 16 && Packable(fg, bg)) {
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
        ApplyColourEffect(run, memo.effect);
        return;
      }
      PackedColourEffect effect;
      if (ColourEffectOf(params, fg, bg, effect)) {
        memo = {low, high, effect, true, uint8_t(length), uint8_t(fg), uint8_t(bg)};
        ApplyColourEffect(run, effect);
        return;
      }
    }
  }
  QuietColourFields(run, params, fg, bg);
}

bool Ansi::ColourEffectOf(std::string_view params, int fg, int bg, PackedColourEffect& effect) {
  return PlainColourEffect(params, fg, bg, effect);
}

void Ansi::QuietColourFields(console::QuietRun& run, std::string_view params, int fg, int bg) {
  ColourCommand(run, params, fg, bg);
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

}  // namespace ansi
