#!/usr/bin/env python3
"""Writes the sample ANSI art files of this folder (CP437 bytes, 80 columns).

Run from anywhere: python3 examples/make_examples.py
"""
import os
import random

ESC = b"\x1b"
HERE = os.path.dirname(os.path.abspath(__file__))

FULL, UPPER, LOWER = 0xDB, 0xDF, 0xDC
LIGHT, MEDIUM, DARK = 0xB0, 0xB1, 0xB2

# The PC colour numbers 0-7 (8-15 are their bright forms).
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, WHITE = range(8)
# The ANSI colour number (30 + n, 40 + n) of each PC colour.
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


def sgr(*values):
    return ESC + b"[" + b";".join(str(v).encode() for v in values) + b"m"


def at(row, col):
    return ESC + b"[%d;%dH" % (row, col)


class Canvas:
    """A 24 x 80 grid of (byte, fg 0-15, bg 0-7) cells, written out with as few
    colour changes as the rows allow."""

    def __init__(self, rows=24, cols=80):
        self.rows, self.cols = rows, cols
        self.cells = [[(0x20, 7, 0) for _ in range(cols)] for _ in range(rows)]

    def put(self, r, c, ch, fg, bg):
        ch = ch if isinstance(ch, int) else ord(ch)
        # Control bytes 7-13, 27, 28-31 and 127 are acted on, not drawn.
        assert ch not in (7, 8, 9, 10, 11, 12, 13, 27, 28, 29, 30, 31, 127), hex(ch)
        if 0 <= r < self.rows and 0 <= c < self.cols:
            self.cells[r][c] = (ch, fg, bg)

    def text(self, r, c, s, fg, bg):
        for i, ch in enumerate(s):
            self.put(r, c + i, ch, fg, bg)

    def encode(self, last_col_of_last_row=False):
        out = bytearray(sgr(0) + ESC + b"[2J")
        cur = None
        for r in range(self.rows):
            out += at(r + 1, 1)
            width = self.cols
            if r == self.rows - 1 and not last_col_of_last_row:
                width -= 1  # a glyph in the last cell of row 24 would scroll the screen
            for c in range(width):
                ch, fg, bg = self.cells[r][c]
                if (fg, bg) != cur:
                    out += colour(fg, bg, cur)
                    cur = (fg, bg)
                out.append(ch)
        out += sgr(0)
        return bytes(out)


def colour(fg, bg, prev):
    """The shortest m sequence that gives PC colour fg (0-15) on bg (0-7) after `prev`."""
    bright = fg >= 8
    prev_bright = prev is not None and prev[0] >= 8
    if prev is None or (prev_bright and not bright):
        values = [0] + ([1] if bright else []) + [30 + PC_TO_ANSI[fg % 8], 40 + PC_TO_ANSI[bg]]
    else:
        values = ([1] if bright and not prev_bright else [])
        if fg % 8 != prev[0] % 8:
            values.append(30 + PC_TO_ANSI[fg % 8])
        if bg != prev[1]:
            values.append(40 + PC_TO_ANSI[bg])
    return sgr(*values) if values else b""


# --- harbor.ans: a night harbour under the moon -------------------------------

def harbor():
    rnd = random.Random(1987)
    cv = Canvas()
    # Sky: black overhead, a blue glow towards the horizon, stars.
    for r in range(0, 14):
        for c in range(80):
            if r < 6:
                cv.put(r, c, ' ', 7, BLACK)
            elif r < 9:
                cv.put(r, c, LIGHT, 1, BLACK)
            elif r < 12:
                cv.put(r, c, MEDIUM, 1, BLACK)
            else:
                cv.put(r, c, DARK, 1, BLACK)
    for _ in range(60):
        r, c = rnd.randrange(0, 9), rnd.randrange(80)
        ch, fg = rnd.choice([('.', 7), ('.', 8), ('*', 15), ('+', 14), (0xFA, 15), (0xF9, 7)])
        cv.put(r, c, ch, fg, BLACK)
    # The moon, with a crater or two.
    moon = ["  \xdc\xdb\xdb\xdb\xdc",
            " \xdb\xdb\xdb\xdb\xdb\xdb\xdb",
            " \xdb\xdb\xdb\xdb\xdb\xdb\xdb",
            "  \xdf\xdb\xdb\xdb\xdf"]
    for i, line in enumerate(moon):
        for j, ch in enumerate(line):
            if ch != ' ':
                cv.put(1 + i, 60 + j, ord(ch), 14, BLACK)
    cv.put(2, 63, DARK, 14, BROWN)
    cv.put(3, 65, MEDIUM, 14, BROWN)
    # The skyline: dark grey towers with lit windows.
    x = 0
    while x < 80:
        w = rnd.randrange(4, 9)
        top = rnd.randrange(6, 11)
        for c in range(x, min(80, x + w)):
            for r in range(top, 14):
                cv.put(r, c, FULL, 8, BLACK)
        for r in range(top + 1, 14):
            for c in range(x + 1, min(80, x + w - 1)):
                if rnd.random() < 0.35:
                    cv.put(r, c, 0xFE, rnd.choice([14, 14, 6, 15]), BLACK)
                else:
                    cv.put(r, c, ' ', 7, BLACK)
        if rnd.random() < 0.3 and x + w // 2 < 80:
            cv.put(top - 1, x + w // 2, 0xB3, 8, BLACK)  # an antenna
            cv.put(top - 2, x + w // 2, 0xF9, 12, BLACK)  # with its red light
        x += w + rnd.randrange(0, 3)
    # The quay.
    for c in range(80):
        cv.put(14, c, UPPER, 7, BLUE)
    # Water: blue with ripples, the moon's reflection and the town's lights.
    for r in range(15, 24):
        for c in range(80):
            ch = rnd.choice([0xF7, 0x7E, 0xC4]) if rnd.random() < 0.18 else ' '
            cv.put(r, c, ch, 9 if r < 19 else 1, BLUE)
    for r in range(15, 24):
        spread = 1 + (r - 15) // 2
        for c in range(63 - spread, 64 + spread):
            if rnd.random() < 0.65:
                cv.put(r, c, rnd.choice([0xC4, 0xCD, 0xF7]), 14 if rnd.random() < 0.6 else 15, BLUE)
    for c in range(1, 80, 3):
        if rnd.random() < 0.5:
            cv.put(15 + rnd.randrange(0, 3), c, 0xC4, 14, BLUE)
    # A little sail boat.
    cv.put(15, 18, LOWER, 15, BLUE)
    cv.put(16, 18, 0xDB, 15, BLUE)
    cv.put(16, 17, 0xDC, 15, BLUE)
    cv.text(17, 14, "\xdf\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdf", 4, BLUE)
    cv.text(23, 58, " night harbour ", 15, BLUE)
    return cv.encode()


# --- title.ans: the block-letter title -----------------------------------------

FONT = {
    'F': ["#####", "#....", "####.", "#....", "#....", "#....", "#...."],
    'E': ["#####", "#....", "####.", "#....", "#....", "#....", "#####"],
    'N': ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    'W': ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    'A': [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'X': ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
}


def title():
    cv = Canvas()
    for r in range(24):
        for c in range(80):
            cv.put(r, c, ' ', 7, BLACK)
    # A double frame.
    top, left, bottom, right = 2, 6, 21, 73
    for c in range(left + 1, right):
        cv.put(top, c, 0xCD, 9, BLACK)
        cv.put(bottom, c, 0xCD, 9, BLACK)
    for r in range(top + 1, bottom):
        cv.put(r, left, 0xBA, 9, BLACK)
        cv.put(r, right, 0xBA, 9, BLACK)
    cv.put(top, left, 0xC9, 9, BLACK)
    cv.put(top, right, 0xBB, 9, BLACK)
    cv.put(bottom, left, 0xC8, 9, BLACK)
    cv.put(bottom, right, 0xBC, 9, BLACK)
    # Shading inside the frame, darkest at the edges.
    for r in range(top + 1, bottom):
        for c in range(left + 1, right):
            d = min(c - left, right - c, (r - top) * 3, (bottom - r) * 3)
            if d < 3:
                cv.put(r, c, LIGHT, 1, BLACK)
    # The letters: 7 pixel rows drawn as 4 text rows of half blocks, with a
    # shadow one pixel down and one column right, in a gradient from yellow to red.
    word = "FENWAX"
    pix_w = len(word) * 6 - 1
    x0 = (80 - pix_w) // 2
    y0 = 6
    ink = [15, 15, 14, 14, 12, 12, 12, 0]  # one colour per text row
    shadow = RED
    pix = [[0] * (pix_w + 1) for _ in range(8)]
    for i, ch in enumerate(word):
        for py, line in enumerate(FONT[ch]):
            for px, b in enumerate(line):
                if b == '#':
                    x = i * 6 + px
                    if py + 1 < 8 and pix[py + 1][x + 1] == 0:
                        pix[py + 1][x + 1] = shadow
    for i, ch in enumerate(word):
        for py, line in enumerate(FONT[ch]):
            for px, b in enumerate(line):
                if b == '#':
                    pix[py][i * 6 + px] = ink[py]
    for tr in range(4):
        for px in range(pix_w + 1):
            up, lo = pix[2 * tr][px], pix[2 * tr + 1][px]
            if up == lo:
                if up:
                    cv.put(y0 + tr, x0 + px, FULL, up, BLACK)
            elif lo < 8:
                cv.put(y0 + tr, x0 + px, UPPER, up, lo)
            else:
                assert up < 8, "a background is one of the colours 0-7"
                cv.put(y0 + tr, x0 + px, LOWER, lo, up)
    # A rule and the subtitle.
    for c in range(x0, x0 + pix_w):
        cv.put(y0 + 6, c, 0xC4, 3, BLACK)
    sub = "an ANSI-art player for the PC text screen"
    cv.text(y0 + 8, (80 - len(sub)) // 2, sub, 11, BLACK)
    keys = "\x11  slower   \x10  faster   any other key  ends the show"
    cv.text(y0 + 10, (80 - len(keys)) // 2, keys, 7, BLACK)
    for i, ch in enumerate(keys):
        if ch in "\x11\x10":
            cv.put(y0 + 10, (80 - len(keys)) // 2 + i, ch, 15, BLACK)
    body = cv.encode()
    # A line below the frame, written with a saved and restored cursor and an
    # erase to the end of the line in a coloured background.
    tail = (at(23, 1) + sgr(0, 37, 44) + ESC + b"[K" + ESC + b"[s" + ESC + b"[23;30H" +
            sgr(1, 33, 44) + b"the show runs by itself" + ESC + b"[u" + ESC + b"[2C" + sgr(0, 36, 44) +
            b"\xfe" + ESC + b"[23;77H" + b"\xfe" + sgr(0))
    return body + tail


# --- rocket.ans: a little ansimation --------------------------------------------

# The rocket, top to bottom, 5 columns; the last rows are its flame and a blank
# row that wipes the flame of the frame before.
ROCKET = [b"  \xdc  ", b" \xdb\xdb\xdb ", b" \xdb\xb2\xdb ", b"\xdc\xdb\xdb\xdb\xdc"]
FLAMES = [[b" \xb1\xb0\xb1 ", b"  \xb0  "], [b" \xb0\xb1\xb0 ", b"  \xb1  "]]
BLANK = b"     "


def rocket():
    rnd = random.Random(42)
    out = bytearray(sgr(0) + ESC + b"[2J")
    # Night sky: a row of stars at a time, each row in one colour.
    for r in range(1, 19):
        row = bytearray()
        for c in range(80):
            row += rnd.choice([b".", b"*", b"\xfa", b"+"]) if rnd.random() < 0.07 else b" "
        out += at(r, 1) + sgr(0, *rnd.choice([(37,), (1, 37), (1, 33), (36,)])) + row.rstrip()
    # The ground and the launch tower.
    out += at(22, 1) + sgr(0, 32, 42) + b"\xb1" * 80
    out += at(23, 1) + sgr(0, 33, 42) + b"\xb0" * 80
    out += at(21, 1) + sgr(0, 30, 40) + ESC + b"[K"
    for r in range(12, 22):
        out += at(r, 44) + sgr(0, 31, 40) + (b"\xc5" if r % 2 else b"\xb3")
    out += at(21, 34) + sgr(0, 1, 30, 40) + b"\xdf" * 12
    def frame(top, col, flame):
        """The rocket with its top at row `top` (rows above 1 are cut off): the
        rows are drawn downwards with line feeds, which keep the column, and
        five backspaces, so a frame costs only three escapes."""
        rows = ROCKET + (FLAMES[flame] + [BLANK] if flame is not None else [])
        skip = max(0, 1 - top)
        rows = rows[skip:22 - top]  # nothing below row 21, the ground
        b = bytearray(at(top + skip, col) + sgr(0, 1, 37, 40))
        for i, line in enumerate(rows):
            if i == len(ROCKET) - skip and flame is not None:
                b += sgr(0, 1, 33, 40)
            b += line
            if i + 1 < len(rows):
                b += b"\n" + b"\x08" * 5
        return b

    col = 37
    out += frame(17, col, None)  # on the pad
    # The countdown: the cursor is saved after "T minus " and each digit is put
    # back there; the k commands do nothing but give a slow show its pause.
    out += at(2, 3) + sgr(0, 1, 36, 40) + b"T minus "
    out += ESC + b"[s"
    for n in b"54321":
        out += ESC + b"[u" + sgr(1, 33) + bytes([n]) + (ESC + b"[k") * 6
    out += ESC + b"[u" + ESC + b"[8D" + sgr(1, 31) + b"  LIFTOFF!"

    # Lift-off: each frame draws the rocket one row higher.
    for n, top in enumerate(range(17, -7, -1)):
        out += frame(top, col, n % 2)
    # The tower stays, the rocket is gone: a closing line.
    out += at(10, 28) + sgr(0, 1, 33, 40) + b"\xfe  bon voyage  \xfe"
    out += at(24, 1) + sgr(0)
    return bytes(out)


def main():
    for name, data in (("harbor.ans", harbor()), ("title.ans", title()),
                       ("rocket.ans", rocket())):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        print(name, len(data), "bytes")


if __name__ == "__main__":
    main()
