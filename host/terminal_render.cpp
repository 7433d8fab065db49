#include "host/terminal_render.h"

#include <algorithm>
#include <cstring>

#include "host/core/cp437.h"
#include "host/core/utf8.h"

namespace host {

namespace {

// The nearest of the xterm 256-colour cube and grey ramp (16-255; the first 16
// are the user's theme and would not keep brown brown).
constexpr uint8_t kPc256[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                                240, 63, 83, 87, 203, 207, 227, 231};

// PC colour bits are blue 1, green 2, red 4; ANSI's are red 1, green 2, blue 4.
constexpr uint8_t AnsiIndex(uint8_t pc) {
  return uint8_t(((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2));
}

// A small appender that allocates nothing.
struct Out {
  char* p;
  void put(char c) { *p++ = c; }
  void put(const char* s) {
    while (*s) *p++ = *s++;
  }
  void num(unsigned v) {
    char tmp[10];
    int n = 0;
    do {
      tmp[n++] = char('0' + v % 10);
      v /= 10;
    } while (v);
    while (n) *p++ = tmp[--n];
  }
};

void PutColor(Out& o, uint8_t pc, bool background, TermColors colors) {
  switch (colors) {
    case TermColors::truecolor: {
      uint32_t rgb = PcColor(pc);
      o.put(background ? "48;2;" : "38;2;");
      o.num(rgb >> 16);
      o.put(';');
      o.num((rgb >> 8) & 0xFF);
      o.put(';');
      o.num(rgb & 0xFF);
      return;
    }
    case TermColors::ansi256:
      o.put(background ? "48;5;" : "38;5;");
      o.num(kPc256[pc & 15]);
      return;
    case TermColors::ansi16: {
      unsigned base = background ? ((pc & 8) ? 100 : 40) : ((pc & 8) ? 90 : 30);
      o.num(base + AnsiIndex(pc & 7));
      return;
    }
  }
}

void PutGlyph(std::string& s, char32_t cp) {
  AppendUtf8(s, cp);
}

void PutCsiNum(std::string& s, unsigned n, char final) {
  char buf[16];
  Out o{buf};
  o.put("\x1b[");
  if (n != 1) o.num(n);
  o.put(final);
  s.append(buf, size_t(o.p - buf));
}

std::string Cup(int row, int col) {
  char buf[24];
  Out o{buf};
  o.put("\x1b[");
  if (row != 0 || col != 0) {
    if (row != 0) o.num(unsigned(row + 1));
    if (col != 0) {
      o.put(';');
      o.num(unsigned(col + 1));
    }
  }
  o.put('H');
  return std::string(buf, size_t(o.p - buf));
}

std::string Csi(unsigned n, char final) {
  std::string s;
  PutCsiNum(s, n, final);
  return s;
}

// A blank shows no foreground, a full block no background: those colours
// need not be sent, and a change of them alone changes nothing on screen.
bool Blank(char32_t g) {
  return g == U' ' || g == U'\u00A0';
}
bool ShowsFg(const TermCell& c) {
  return c.underline || !Blank(c.glyph);
}
bool ShowsBg(const TermCell& c) {
  return c.glyph != U'\u2588';
}

bool LooksSame(const TermCell& a, const TermCell& b) {
  if (a.glyph != b.glyph || a.underline != b.underline) return false;
  if (ShowsFg(a) && a.fg != b.fg) return false;
  if (ShowsBg(a) && a.bg != b.bg) return false;
  return true;
}

// `cell` can be written in the style in force without an SGR.
bool Fits(const TermCell& cell, const TermCell& style) {
  return cell.underline == style.underline && (!ShowsFg(cell) || cell.fg == style.fg) &&
         (!ShowsBg(cell) || cell.bg == style.bg);
}

// The style to write `cell` in, keeping what it does not show from `current`.
TermCell StyleFor(const TermCell& cell, const TermCell* current) {
  TermCell to = cell;
  if (current) {
    if (!ShowsFg(cell)) to.fg = current->fg;
    if (!ShowsBg(cell)) to.bg = current->bg;
  }
  return to;
}

// The cheapest way from the known position to (row, col) on the same row or
// elsewhere, or a full positioning; on the same row the cells in between may
// be written again instead when they are in the current style and shorter.
std::string Move(const TermState& st, int row, int col, const TermFrame& next) {
  std::string best = Cup(row, col);
  auto consider = [&](std::string s) {
    if (s.size() < best.size()) best = std::move(s);
  };
  if (st.row_known) {
    int dr = row - st.row;
    std::string vert;
    if (dr > 0) vert = dr == 1 ? std::string("\n") : Csi(unsigned(dr), 'B');
    if (dr < 0) vert = Csi(unsigned(-dr), 'A');
    // Horizontal part after a carriage return.
    std::string from_cr = "\r";
    if (col > 0) from_cr += Csi(unsigned(col), 'C');
    consider(vert + from_cr);
    if (st.col_known) {
      int dc = col - st.col;
      std::string horiz;
      if (dc > 0) horiz = Csi(unsigned(dc), 'C');
      if (dc < 0) horiz = Csi(unsigned(-dc), 'D');
      consider(vert + horiz);
      if (dr == 0 && dc > 0) {
        // Rewriting the unchanged cells between costs their glyphs, when they
        // need no change of style.
        std::string text;
        bool ok = st.style_known;
        for (int c = st.col; ok && c < col; ++c) {
          const TermCell& cell = next.at(row, c);
          if (!Fits(cell, st.style)) ok = false;
          PutGlyph(text, cell.glyph);
          if (text.size() >= best.size()) ok = false;
        }
        if (ok) consider(text);
      }
    }
  }
  return best;
}

bool RowLooksSame(const TermFrame& a, int ra, const TermFrame& b, int rb) {
  for (int c = 0; c < a.cols; ++c)
    if (!LooksSame(a.at(ra, c), b.at(rb, c))) return false;
  return true;
}

// Rows 0..bottom of the screen moved up by `lines`.
struct ScrollPlan {
  int lines = 0;
  int bottom = 0;
};

// Finds the scroll of the top of the screen that explains the most rows of
// `next`, when it saves at least a few rows of drawing.
ScrollPlan FindScroll(const TermFrame& prev, const TermFrame& next) {
  constexpr int kMaxLines = 8;
  constexpr int kMinGain = 3;
  ScrollPlan best;
  int bottom = next.rows - 1;
  while (bottom > 0 && RowLooksSame(next, bottom, prev, bottom)) --bottom;
  if (bottom < kMinGain) return best;
  int same = 0;
  for (int r = 0; r <= bottom; ++r) same += RowLooksSame(next, r, prev, r);
  int best_gain = kMinGain - 1;
  for (int k = 1; k <= kMaxLines && k <= bottom; ++k) {
    int moved = 0;
    for (int r = 0; r + k <= bottom; ++r) moved += RowLooksSame(next, r, prev, r + k);
    if (moved - same > best_gain) {
      best_gain = moved - same;
      best.lines = k;
      best.bottom = bottom;
    }
  }
  return best;
}

}  // namespace

TermColors DetectTermColors(const char* colorterm, const char* term) {
  auto has = [](const char* s, const char* what) { return s && std::strstr(s, what); };
  if (has(colorterm, "truecolor") || has(colorterm, "24bit") || has(term, "direct"))
    return TermColors::truecolor;
  if (has(term, "256color")) return TermColors::ansi256;
  return TermColors::ansi16;
}

WideGlyph DoubleWidth(uint8_t ch) {
  switch (ch) {
    case 0xDB:
    case 0xDC:
    case 0xDF:
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xC4:
    case 0xCD:
      return {ch, ch};
    case 0xDD:  // left half block: the whole left column
      return {0xDB, 0x20};
    case 0xDE:  // right half block
      return {0x20, 0xDB};
    // Lines with an arm to the right go on across the right half.
    case 0xC0:
    case 0xC1:
    case 0xC2:
    case 0xC3:
    case 0xC5:
    case 0xC7:
    case 0xD0:
    case 0xD2:
    case 0xD3:
    case 0xD6:
    case 0xD7:
    case 0xDA:
      return {ch, 0xC4};
    case 0xC6:
    case 0xC8:
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCC:
    case 0xCE:
    case 0xCF:
    case 0xD1:
    case 0xD4:
    case 0xD5:
    case 0xD8:
      return {ch, 0xCD};
    default:
      return {ch, 0x20};
  }
}

namespace {

// The cells of the PC screen, 40-column modes (and the CGA's 320x200 modes)
// as two terminal columns a cell.
void ComposeCells(const PcScreen& s, bool ice, TermFrame& f) {
  const bool wide = s.columns == 40;
  const auto& table = Cp437Table();
  for (int r = 0; r < kScreenRows; ++r) {
    for (int c = 0; c < s.columns; ++c) {
      uint8_t ch = s.ch(r, c);
      CellLook look = s.look(r, c, ice);
      TermCell cell;
      cell.fg = look.fg;
      cell.bg = look.bg;
      cell.underline = look.underline;
      cell.blink = look.blink;
      if (cell.blink) f.has_blink = true;
      if (wide) {
        WideGlyph g = DoubleWidth(ch);
        cell.glyph = table[g.left];
        f.at(r, 2 * c) = cell;
        cell.glyph = table[g.right];
        f.at(r, 2 * c + 1) = cell;
      } else {
        cell.glyph = table[ch];
        f.at(r, c) = cell;
      }
    }
  }
}

}  // namespace

TermFrame ComposeFrame(const PcScreen& screen, bool ice) {
  TermFrame f(kTermCols, kScreenRows);
  ComposeCells(screen, ice, f);
  // The BIOS shows no cursor in the graphics modes.
  f.cursor_row = screen.cursor_row;
  f.cursor_col = screen.cursor_col * (screen.columns == 40 ? 2 : 1);
  f.cursor_visible = screen.shows_cursor();
  return f;
}

TermFrame BlinkPhase(const TermFrame& composed, bool blink_on) {
  if (blink_on || !composed.has_blink) return composed;
  TermFrame f = composed;
  for (TermCell& c : f.cells) {
    if (c.blink) {
      c.glyph = U' ';
      c.underline = false;
    }
  }
  return f;
}

TermFrame ClipFrame(const TermFrame& frame, int cols, int rows) {
  if (cols >= frame.cols && rows >= frame.rows) return frame;
  int nc = cols < frame.cols ? cols : frame.cols;
  int nr = rows < frame.rows ? rows : frame.rows;
  if (nc < 0) nc = 0;
  if (nr < 0) nr = 0;
  TermFrame f(nc, nr);
  for (int r = 0; r < nr; ++r)
    for (int c = 0; c < nc; ++c) f.at(r, c) = frame.at(r, c);
  f.has_blink = frame.has_blink;
  f.cursor_row = frame.cursor_row;
  f.cursor_col = frame.cursor_col;
  f.cursor_visible = frame.cursor_visible && frame.cursor_row < nr && frame.cursor_col < nc;
  return f;
}

void OverlayNote(TermFrame& frame, const std::string& text) {
  if (frame.rows == 0) return;
  for (int c = 0; c < frame.cols; ++c) {
    TermCell& cell = frame.at(0, c);
    unsigned char ch = c < int(text.size()) ? static_cast<unsigned char>(text[size_t(c)]) : ' ';
    cell = TermCell{};
    cell.glyph = (ch >= 0x20 && ch < 0x7F) ? char32_t(ch) : U' ';
    cell.fg = 15;
    cell.bg = 4;
  }
}

size_t FormatSgr(const TermCell* from, const TermCell& to, TermColors colors, char* out) {
  Out o{out};
  bool any = false;
  auto sep = [&] {
    if (any) o.put(';');
    any = true;
  };
  o.put("\x1b[");
  if (!from) {
    o.put('0');
    any = true;
  }
  if (!from || from->fg != to.fg) {
    sep();
    PutColor(o, to.fg, false, colors);
  }
  if (!from || from->bg != to.bg) {
    sep();
    PutColor(o, to.bg, true, colors);
  }
  if (to.underline && (!from || !from->underline)) {
    sep();
    o.put('4');
  } else if (!to.underline && from && from->underline) {
    sep();
    o.put("24");
  }
  if (!any) return 0;
  o.put('m');
  return size_t(o.p - out);
}

namespace {

// A blank in the background most cells of rows `first`..`last` show: what
// the terminal clears them to (an erase or a scroll fills with the background
// in force), so that those cells need not be sent. Its foreground is the one
// in force when known, which the blank does not show.
TermCell Ground(const TermFrame& frame, int first, int last, const TermState& state) {
  size_t count[16] = {};
  for (int r = first; r <= last; ++r)
    for (int c = 0; c < frame.cols; ++c)
      if (ShowsBg(frame.at(r, c))) ++count[frame.at(r, c).bg & 15];
  uint8_t best = 0;
  for (uint8_t bg = 1; bg < 16; ++bg)
    if (count[bg] > count[best]) best = bg;
  TermCell ground;
  if (state.style_known) ground.fg = state.style.fg;
  ground.bg = best;
  return ground;
}

// The style in force made `to`.
void SetStyle(const TermCell& to, TermColors colors, std::string& body, TermState& state) {
  char sgr[64];
  body.append(sgr, FormatSgr(state.style_known ? &state.style : nullptr, to, colors, sgr));
  state.style = to;
  state.style_known = true;
}

// When the PC scrolled, scrolls the terminal too; marks the cells of `next`
// that differ from what the terminal then shows.
std::vector<bool> ScrollAndCompare(const TermFrame& prev, const TermFrame& next, TermColors colors,
                                   std::string& body, TermState& state) {
  std::vector<bool> changed(next.cells.size(), false);
  ScrollPlan scroll = FindScroll(prev, next);
  TermCell ground;
  if (scroll.lines > 0) {
    // The new rows come blank in the background most of them show.
    ground = Ground(next, scroll.bottom - scroll.lines + 1, scroll.bottom, state);
    SetStyle(ground, colors, body, state);
    body += "\x1b[1;";
    body += std::to_string(scroll.bottom + 1);
    body += "r";
    PutCsiNum(body, unsigned(scroll.lines), 'S');
    body += "\x1b[r";  // the whole screen again; the cursor is home
    state.row_known = state.col_known = true;
    state.row = state.col = 0;
  }
  for (int r = 0; r < next.rows; ++r) {
    int from = r;  // the row of `prev` now shown on row r
    bool fresh = false;
    if (scroll.lines > 0 && r <= scroll.bottom) {
      from = r + scroll.lines;
      fresh = from > scroll.bottom;
    }
    for (int c = 0; c < next.cols; ++c) {
      size_t i = size_t(r) * size_t(next.cols) + size_t(c);
      changed[i] = !LooksSame(next.cells[i], fresh ? ground : prev.at(from, c));
    }
  }
  return changed;
}

// The terminal's cursor to (row, col), unless it is there already.
void MoveTo(int row, int col, const TermFrame& next, std::string& body, TermState& state) {
  if (state.row_known && state.col_known && state.row == row && state.col == col) return;
  body += Move(state, row, col, next);
  state.row_known = state.col_known = true;
  state.row = row;
  state.col = col;
}

// Cell (r, c) of `next` written where the terminal's cursor is.
void DrawCell(const TermFrame& next, int r, int c, TermColors colors, std::string& body,
              TermState& state) {
  const TermCell& cell = next.at(r, c);
  MoveTo(r, c, next, body, state);
  if (!state.style_known || !Fits(cell, state.style)) {
    const TermCell* from = state.style_known ? &state.style : nullptr;
    TermCell to = StyleFor(cell, from);
    char sgr[64];
    body.append(sgr, FormatSgr(from, to, colors, sgr));
    state.style = to;
    state.style_known = true;
  }
  PutGlyph(body, cell.glyph);
  // With autowrap off the cursor stays on the last column.
  if (c + 1 < next.cols) {
    state.col = c + 1;
  } else {
    state.col_known = false;
  }
}

}  // namespace

namespace {

// A change of at most this many bytes reaches the terminal in one write and
// is drawn at once: it needs no synchronized update around it.
constexpr size_t kSyncUpdateBytes = 512;
// Changed cells from which clearing the screen may be the shorter way.
constexpr size_t kClearCells = 64;

}  // namespace

std::string RenderFrame(const TermFrame* prev, const TermFrame& next, TermColors colors,
                        TermState& state) {
  const bool full = !prev || prev->cols != next.cols || prev->rows != next.rows;
  std::string body;
  std::vector<bool> changed;
  if (full) {
    // Autowrap off, so that the last column stays put; the old picture gone,
    // the screen cleared in the colours most of the new one shows (the erase
    // takes the background in force), and only the other cells drawn.
    state = TermState{};
    const TermCell ground = Ground(next, 0, next.rows - 1, state);
    body += "\x1b[?7l";
    SetStyle(ground, colors, body, state);
    body += "\x1b[2J";
    changed.assign(next.cells.size(), false);
    for (size_t i = 0; i < next.cells.size(); ++i) changed[i] = !LooksSame(next.cells[i], ground);
  } else {
    changed = ScrollAndCompare(*prev, next, colors, body, state);
    // A screen mostly cleared (the PC's clear screen over a picture) is
    // cleared at once rather than blanked cell by cell.
    const size_t to_draw = size_t(std::count(changed.begin(), changed.end(), true));
    if (body.empty() && to_draw >= kClearCells) {
      const TermCell ground = Ground(next, 0, next.rows - 1, state);
      size_t on_ground = 0;
      for (const TermCell& c : next.cells) on_ground += !LooksSame(c, ground);
      if (2 * on_ground < to_draw) {
        SetStyle(ground, colors, body, state);
        body += "\x1b[2J";
        for (size_t i = 0; i < next.cells.size(); ++i)
          changed[i] = !LooksSame(next.cells[i], ground);
      }
    }
  }
  for (int r = 0; r < next.rows; ++r)
    for (int c = 0; c < next.cols; ++c)
      if (changed[size_t(r) * size_t(next.cols) + size_t(c)])
        DrawCell(next, r, c, colors, body, state);
  // The PC's cursor.
  bool show = next.cursor_visible;
  if (show) MoveTo(next.cursor_row, next.cursor_col, next, body, state);
  if (!state.cursor_known || state.cursor_shown != show) {
    body += show ? "\x1b[?25h" : "\x1b[?25l";
    state.cursor_known = true;
    state.cursor_shown = show;
  }
  if (body.size() <= kSyncUpdateBytes) return body;
  return "\x1b[?2026h" + body + "\x1b[?2026l";
}

size_t FormatRowText(const TermCell* row, int cols, TermColors colors, char* out) {
  int end = cols;
  while (end > 0) {
    const TermCell& c = row[end - 1];
    if (!(c.glyph == U' ' && c.bg == 0 && !c.underline)) break;
    --end;
  }
  char* p = out;
  TermCell style;
  bool known = false;
  for (int i = 0; i < end; ++i) {
    const TermCell& cell = row[i];
    if (!known || !Fits(cell, style)) {
      TermCell to = StyleFor(cell, known ? &style : nullptr);
      p += FormatSgr(known ? &style : nullptr, to, colors, p);
      style = to;
      known = true;
    }
    p += EncodeUtf8(cell.glyph, p);
  }
  std::memcpy(p, "\x1b[0m\r\n", 6);
  p += 6;
  return size_t(p - out);
}

}  // namespace host
