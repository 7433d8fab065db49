/* The floor of a headless play: a plain C loop that reads a file byte by byte
 * and does, at its simplest, the work the PC does for it: a small ANSI
 * interpreter (ESC [ parameters final: colours m, cursor H f A B C D, erase J
 * K, save and restore s u; CR, LF, BS, TAB) and every other byte poked as
 * character and attribute into an 80x25 text buffer, with wrap and scroll.
 * Prints a sum of the buffer at the end so that none of the work is left out.
 *
 *   plain_loop FILE
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

enum { kCols = 80, kRows = 25, kMaxParams = 16 };

static uint16_t screen[kRows * kCols];
static int row, col, saved_row, saved_col;
static uint8_t attr = 0x07;

static void fill(int from, int to) { /* cells [from, to) blank in the colour */
  const uint16_t blank = (uint16_t)(attr << 8 | ' ');
  for (int i = from; i < to; ++i) screen[i] = blank;
}

static void new_line(void) {
  if (++row == kRows) {
    memmove(screen, screen + kCols, sizeof screen - kCols * sizeof screen[0]);
    fill((kRows - 1) * kCols, kRows * kCols);
    row = kRows - 1;
  }
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static void colours(const int* p, int n) {
  static const uint8_t pc[8] = {0, 4, 2, 6, 1, 5, 3, 7}; /* ANSI order to the PC's */
  if (n == 0) attr = 0x07;
  for (int i = 0; i < n; ++i) {
    const int v = p[i];
    if (v == 0) attr = 0x07;
    else if (v == 1) attr |= 0x08;
    else if (v == 5) attr |= 0x80;
    else if (v >= 30 && v <= 37) attr = (uint8_t)((attr & 0xF8) | pc[v - 30]);
    else if (v >= 40 && v <= 47) attr = (uint8_t)((attr & 0x8F) | pc[v - 40] << 4);
  }
}

static void command(uint8_t final, const int* p, int n) {
  const int a = n > 0 && p[0] > 0 ? p[0] : 1;
  switch (final) {
    case 'm': colours(p, n); break;
    case 'H': case 'f':
      row = clamp(a, 1, kRows) - 1;
      col = clamp(n > 1 && p[1] > 0 ? p[1] : 1, 1, kCols) - 1;
      break;
    case 'A': row = clamp(row - a, 0, kRows - 1); break;
    case 'B': row = clamp(row + a, 0, kRows - 1); break;
    case 'C': col = clamp(col + a, 0, kCols - 1); break;
    case 'D': col = clamp(col - a, 0, kCols - 1); break;
    case 'J': fill(0, kRows * kCols); row = col = 0; break;
    case 'K': fill(row * kCols + col, (row + 1) * kCols); break;
    case 's': saved_row = row; saved_col = col; break;
    case 'u': row = saved_row; col = saved_col; break;
    default: break;
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: plain_loop FILE\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    perror(argv[1]);
    return 1;
  }
  fill(0, kRows * kCols);
  enum { kText, kEsc, kCsi } state = kText;
  int params[kMaxParams], count = 0;
  static uint8_t buf[1 << 16];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) {
    for (size_t i = 0; i < got; ++i) {
      const uint8_t b = buf[i];
      if (state == kEsc) {
        if (b == '[') {
          state = kCsi;
          count = 0;
          params[0] = 0;
          continue;
        }
        state = kText; /* not a sequence: the byte is shown */
      } else if (state == kCsi) {
        if (b >= '0' && b <= '9') {
          if (count == 0) count = 1;
          if (params[count - 1] < 10000) params[count - 1] = params[count - 1] * 10 + (b - '0');
        } else if (b == ';') {
          if (count == 0) count = 1;
          if (count < kMaxParams) params[count++] = 0;
        } else if (b >= 0x40 && b <= 0x7E) {
          command(b, params, count);
          state = kText;
        } else if (b < 0x20 || b > 0x3F) {
          state = kText; /* a broken sequence is dropped */
        }
        continue;
      }
      switch (b) {
        case 0x1B: state = kEsc; break;
        case '\r': col = 0; break;
        case '\n': new_line(); break;
        case '\b': if (col > 0) --col; break;
        case '\t': col = clamp((col | 7) + 1, 0, kCols - 1); break;
        case 0x07: break;
        default:
          screen[row * kCols + col] = (uint16_t)(attr << 8 | b);
          if (++col == kCols) {
            col = 0;
            new_line();
          }
      }
    }
  }
  fclose(f);
  uint32_t sum = 0;
  for (int i = 0; i < kRows * kCols; ++i) sum = sum * 31 + screen[i];
  printf("%08x\n", (unsigned)sum);
  return 0;
}
