#!/usr/bin/python3
"""fenwax's canvas of each .ans file against Debian's ansilove's picture of it.

  tools/compare_ansilove.py [--fenwax build/apps/fenwax] [--art DIR] [--keep DIR]

For each file: `fenwax --display=none --clock=fast --canvas=OURS.png FILE` and
`ansilove -q -b 8 -f 80x25 -o THEIRS.png FILE` (8-pixel cells, the 80x25 PC
font). Prints a table: both sizes in pixels and, where the sizes are equal,
the share of equal pixels; where they differ, the share of equal pixels over
the rows both have (from the top) and hints at why: the rows each has, a
SAUCE record, an end-of-file mark (1Ah) and where it stands, 1Eh/1Fh bytes.

Needs Debian's python3-pil (run with /usr/bin/python3).
"""

import argparse
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def equal_share(a, b):
    """The share of pixels of two pictures of one size that are equal."""
    diff = ImageChops.difference(a.convert("RGB"), b.convert("RGB")).convert("L")
    hist = diff.histogram()
    return hist[0] / (a.width * a.height)


def hints(data):
    out = []
    eof = data.find(b"\x1a")
    if data[-128:][:5] == b"SAUCE" if len(data) >= 128 else False:
        out.append("SAUCE")
    if eof >= 0:
        out.append(f"1Ah at {eof} of {len(data)}")
    n = data[: eof if eof >= 0 else len(data)].count(b"\x1e") + \
        data[: eof if eof >= 0 else len(data)].count(b"\x1f")
    if n:
        out.append(f"{n} x 1Eh/1Fh")
    return ", ".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--fenwax", default=os.path.join(TOP, "build", "apps", "fenwax"))
    ap.add_argument("--art", default=os.path.join(os.path.dirname(TOP), "shared", "art"))
    ap.add_argument("--keep", help="a folder to keep both pictures of each file in")
    args = ap.parse_args()
    out = args.keep or tempfile.mkdtemp(prefix="fenwax-vs-ansilove-")
    os.makedirs(out, exist_ok=True)
    files = sorted(f for f in os.listdir(args.art) if f.lower().endswith(".ans"))
    print(f"{'file':<40} {'fenwax':>10} {'ansilove':>10} {'equal':>7}  notes")
    same = []
    for f in files:
        ours = os.path.join(out, f + ".fenwax.png")
        theirs = os.path.join(out, f + ".ansilove.png")
        subprocess.run([args.fenwax, "--display=none", "--clock=fast", "--audio=none",
                        f"--canvas={ours}", f], cwd=args.art, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["ansilove", "-q", "-b", "8", "-f", "80x25", "-o", theirs, f],
                       cwd=args.art, check=True, stdout=subprocess.DEVNULL)
        a, b = Image.open(ours), Image.open(theirs)
        with open(os.path.join(args.art, f), "rb") as fh:
            data = fh.read()
        size = lambda im: f"{im.width}x{im.height}"
        if a.size == b.size:
            share = equal_share(a, b)
            same.append(share)
            print(f"{f:<40} {size(a):>10} {size(b):>10} {share:>7.2%}  {hints(data)}")
        else:
            w, h = min(a.width, b.width), min(a.height, b.height)
            share = equal_share(a.crop((0, 0, w, h)), b.crop((0, 0, w, h)))
            rows = f"rows {a.height // 16} vs {b.height // 16}"
            print(f"{f:<40} {size(a):>10} {size(b):>10} {'-':>7}  top {share:.2%}; {rows}; "
                  f"{hints(data)}")
    if same:
        print(f"\n{len(same)} of {len(files)} files the same size; equal pixels there: "
              f"median {sorted(same)[len(same) // 2]:.2%}, lowest {min(same):.2%}")


if __name__ == "__main__":
    sys.exit(main())
