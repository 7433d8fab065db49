#!/usr/bin/env python3
"""The bytes the terminal gets for whole shows, against the file itself.

For each piece, fenwax records the show on the fast clock (--record; the
recording holds exactly what the terminal display writes) in each colour
depth, and the bytes of its output events are set against those of
`iconv -f cp437 -t utf-8 FILE | cat`, the file shown as a terminal would
show it with no player at all.

  bench/terminal_bytes.py [--build DIR] [--baseline DIR] [--art DIR] [PIECE...]
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def show_bytes(fenwax, piece, colors, cwd):
    with tempfile.NamedTemporaryFile(suffix=".cast") as cast:
        subprocess.run([fenwax, "--display=none", "--clock=fast", "--audio=none",
                        f"--colors={colors}", f"--record={cast.name}", piece],
                       cwd=cwd, check=True)
        total = 0
        with open(cast.name, encoding="utf-8") as f:
            next(f)  # the header
            for line in f:
                event = json.loads(line)
                if event[1] == "o":
                    total += len(event[2].encode("utf-8"))
        return total


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(TOP, "build-rel"))
    ap.add_argument("--baseline", help="another build folder to compare with")
    ap.add_argument("--art", default=os.path.join(os.path.dirname(TOP), "shared", "art"))
    ap.add_argument("pieces", nargs="*",
                    default=["x84-wfc.ans", "blocktronics-soap-md-honey.ans"])
    args = ap.parse_args()
    builds = [("new", args.build)] + ([("baseline", args.baseline)] if args.baseline else [])
    print(f"{'piece':<34} {'iconv':>7} {'build':>9} {'colors':>10} {'bytes':>8} {'x iconv':>8}")
    for piece in args.pieces:
        path = os.path.join(args.art, piece)
        if not os.path.exists(path):
            print(f"{piece}: not in {args.art}", file=sys.stderr)
            continue
        plain = len(subprocess.run(f"iconv -f cp437 -t utf-8 '{path}' | cat", shell=True,
                                   capture_output=True, check=True).stdout)
        for label, build in builds:
            fenwax = os.path.join(os.path.abspath(build), "apps", "fenwax")
            for colors in ("truecolor", "256", "16"):
                n = show_bytes(fenwax, piece, colors, args.art)
                print(f"{piece:<34} {plain:>7} {label:>9} {colors:>10} {n:>8} {n / plain:>8.2f}")


if __name__ == "__main__":
    sys.exit(main())
