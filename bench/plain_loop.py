#!/usr/bin/env python3
"""A headless play of 50 MB of art against a plain C loop that does the same work.

The played file is the art folder's pieces (each up to its end-of-file mark, so
that the whole file is played) laid end to end, again and again, to 50 MB, in a
temporary folder. Both programs read it whole, in interleaved rounds (each
once per round, in turn):

  fenwax      fenwax --display=none --clock=fast --audio=none /S0 BIG.ANS
  plain_loop  bench/plain_loop BIG.ANS (plain_loop.c: a minimal ANSI
              interpreter poking the bytes into an 80x25 text buffer)

  bench/plain_loop.py [--build DIR] [--baseline DIR] [--rounds N] [--mb N] [--art DIR]

Reports the medians of the child's CPU time (user + system) and of the wall
time, and fenwax's ratio to the loop; --baseline adds another build's fenwax to
the same rounds. Before the rounds it checks that both end on the same screen
(fenwax's --dump against the loop's sum of its cells).
"""

import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

from whole_runs import run_once

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def make_file(art, path, size):
    pieces = []
    for name in sorted(os.listdir(art)):
        if not name.lower().endswith(".ans"):
            continue
        with open(os.path.join(art, name), "rb") as f:
            data = f.read()
        pieces.append(data.split(b"\x1a", 1)[0])
    whole = b"".join(pieces)
    if not whole:
        raise SystemExit(f"no .ans art in {art}")
    with open(path, "wb") as f:
        left = size
        while left > 0:
            f.write(whole[:left])
            left -= min(left, len(whole))


def same_screen(fenwax, loop, folder):
    """Whether fenwax ends on the screen the loop ends on: the loop prints a sum
    of its 80x25 cells, made here of fenwax's dump of text video memory."""
    dump = os.path.join(folder, "end.bin")
    subprocess.run([fenwax, "--display=none", "--clock=fast", "--audio=none", f"--dump={dump}",
                    "/S0", "BIG.ANS"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    with open(dump, "rb") as f:
        cells = f.read()[:2 * 80 * 25]
    total = 0
    for (cell,) in struct.iter_unpack("<H", cells):
        total = (total * 31 + cell) & 0xFFFFFFFF
    said = subprocess.run([loop, "BIG.ANS"], cwd=folder, check=True, capture_output=True,
                          text=True).stdout.strip()
    return said == f"{total:08x}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(TOP, "build-bench"))
    ap.add_argument("--baseline", help="another build folder whose fenwax runs too")
    ap.add_argument("--rounds", type=int, default=11)
    ap.add_argument("--mb", type=int, default=50)
    ap.add_argument("--art", default=os.path.join(os.path.dirname(TOP), "shared", "art"))
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    fenwax = os.path.join(build, "apps", "fenwax")
    loop = os.path.join(build, "bench", "plain_loop")
    for exe in (fenwax, loop):
        if not os.access(exe, os.X_OK):
            raise SystemExit(f"no {exe}: build fenwax and plain_loop first (Release)")
    if not os.path.isdir(args.art):
        raise SystemExit(f"no art folder {args.art}")
    out = tempfile.mkdtemp(prefix="fenwax-plain-")
    try:
        make_file(args.art, os.path.join(out, "BIG.ANS"), args.mb << 20)
        play = ["--display=none", "--clock=fast", "--audio=none", "/S0", "BIG.ANS"]
        cases = {"plain_loop": [loop, "BIG.ANS"], "fenwax": [fenwax, *play]}
        if args.baseline:
            cases["baseline:fenwax"] = [
                os.path.join(os.path.abspath(args.baseline), "apps", "fenwax"), *play]
        same = same_screen(fenwax, loop, out)
        walls = {name: [] for name in cases}
        cpus = {name: [] for name in cases}
        for _ in range(args.rounds):
            for name, argv in cases.items():
                wall, cpu = run_once(argv, out)
                walls[name].append(wall)
                cpus[name].append(cpu)
    finally:
        shutil.rmtree(out, ignore_errors=True)

    cpu = {name: statistics.median(v) for name, v in cpus.items()}
    wall = {name: statistics.median(v) for name, v in walls.items()}
    print(f"{args.mb} MB, {args.rounds} rounds, medians; the same last screen: "
          f"{'yes' if same else 'NO'}")
    print(f"{'case':<18} {'cpu ms':>9} {'x loop':>7} {'wall ms':>9} {'x loop':>7}")
    for name in cases:
        print(f"{name:<18} {cpu[name] * 1e3:>9.1f} {cpu[name] / cpu['plain_loop']:>7.2f} "
              f"{wall[name] * 1e3:>9.1f} {wall[name] / wall['plain_loop']:>7.2f}")


if __name__ == "__main__":
    sys.exit(main())
