#!/usr/bin/env python3
"""Whole-process runs of fenwax over art packs, this build against a baseline.

The packs are made here, in a temporary folder, with Python's own zip and tar
writers: many small files read by /E in the order of the pack, reversed and
shuffled (the time to read a pack should follow its size, whatever the order),
and hostile listings (a path under tens of thousands of folders, a zip of
thousands of levels, hundreds of thousands of empty entries), whose time and
memory should stay small and whose status says what happened.

  bench/pack_runs.py [--build DIR] [--baseline DIR] [--rounds N] [--files N]
                     [--skip-slow]

For each case and program: the median wall-clock seconds, the largest peak
memory (resident set, through GNU time) and the exit status; then the ratio of
the baseline's time to this build's. --files sets the file count of the order
cases (2000 by default: a quadratic reader takes minutes at 10,000);
--skip-slow leaves the baseline out of the order cases.
"""

import argparse
import io
import os
import random
import statistics
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
FILE_BYTES = 8192


def piece(i):
    """An 8 KB piece of its own: a screen clear, its number, then text."""
    head = "\x1b[2J%06d " % i
    body = ("piece %06d line\r\n" % i) * (FILE_BYTES // 18 + 1)
    return (head + body)[:FILE_BYTES].encode()


def names(n):
    return ["P%06d.ANS" % i for i in range(n)]


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)


def write_tar(path, entries, mode):
    with tarfile.open(path, mode, format=tarfile.PAX_FORMAT) as t:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mtime = 1614834368
            t.addfile(info, io.BytesIO(data))


def empty_entries_tar_gz(path, n):
    """n empty files in a ustar tar.gz, written header by header (tarfile
    takes minutes for a million)."""
    template = bytearray(tarfile.TarInfo("x").tobuf(tarfile.USTAR_FORMAT))
    out = zlib.compressobj(1, zlib.DEFLATED, 31)
    with open(path, "wb") as f:
        chunk = bytearray()
        for i in range(n):
            h = bytearray(template)
            name = b"%08d" % i
            h[0:100] = name + bytes(100 - len(name))
            h[148:156] = b" " * 8
            h[148:156] = b"%06o\0 " % sum(h)
            chunk += h
            if len(chunk) >= 1 << 20:
                f.write(out.compress(bytes(chunk)))
                chunk = bytearray()
        chunk += bytes(1024)
        f.write(out.compress(bytes(chunk)))
        f.write(out.flush())


def make_packs(folder, files):
    """The packs and the command tail each is played with."""
    cases = []
    ordered = [(n, piece(i)) for i, n in enumerate(names(files))]
    shuffled = list(ordered)
    random.Random(5).shuffle(shuffled)
    for label, entries, kind in (
        ("tar.gz in order", ordered, "tgz"),
        ("tar.gz reversed", ordered[::-1], "tgz"),
        ("zip reversed", ordered[::-1], "zip"),
        ("zip shuffled", shuffled, "zip"),
    ):
        path = os.path.join(folder, label.replace(" ", "-") + (".zip" if kind == "zip" else ".tar.gz"))
        if kind == "zip":
            write_zip(path, entries)
        else:
            write_tar(path, entries, "w:gz")
        cases.append(("%s, %d x 8 KB" % (label, files), path, "/E.ANS", True))
    deep = os.path.join(folder, "deep-40000.tar.xz")
    write_tar(deep, [("a/" * 40000 + "x.ans", b"deep")], "w:xz")
    cases.append(("one entry under 40,000 folders, tar.xz", deep, "/E.ANS", False))
    deeper = os.path.join(folder, "deep-60000.tar.xz")
    write_tar(deeper, [("a/" * 60000 + "x.ans", b"deep")], "w:xz")
    cases.append(("one entry under 60,000 folders, tar.xz", deeper, "/E.ANS", False))
    levels = os.path.join(folder, "levels-30000.zip")
    write_zip(levels, [("z/" * 30000 + "x.ans", b"deep")])
    cases.append(("a zip of 30,000 levels", levels, "/E.ANS", False))
    wide = os.path.join(folder, "wide-65000.zip")
    with zipfile.ZipFile(wide, "w") as z:
        for i in range(65000):
            z.writestr("folder%03d/some-longer-name-%06d.ans" % (i % 500, i), "")
    cases.append(("65,000 entries in 500 folders (5.4 MB listed)", wide,
                  "FOLDER000\\SOME-L~1.ANS", False))
    many = os.path.join(folder, "empty-500000.tar.gz")
    empty_entries_tar_gz(many, 500000)
    cases.append(("500,000 empty entries, one file played", many, "00000001", False))
    return cases


def run(binary, pack, tail, cwd):
    """Seconds, peak KB and status of one run."""
    argv = ["/usr/bin/time", "-f", "%e %M %x", binary, "--display=none", "--clock=fast",
            "--dir=" + pack, tail]
    p = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    last = [l for l in p.stderr.splitlines() if l.strip()][-1].split()
    seconds, kb = float(last[0]), int(last[1])
    status = int(last[2]) if len(last) > 2 and last[2].lstrip("-").isdigit() else p.returncode
    if "signal" in p.stderr:
        status = p.returncode
    return seconds, kb, status


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("--baseline", default="")
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--skip-slow", action="store_true")
    args = ap.parse_args()
    programs = [("this", os.path.abspath(os.path.join(args.build, "apps", "fenwax")))]
    if args.baseline:
        programs.append(("baseline", os.path.abspath(os.path.join(args.baseline, "apps", "fenwax"))))
    with tempfile.TemporaryDirectory() as folder:
        cases = make_packs(folder, args.files)
        print("%-44s %-9s %9s %10s %6s" % ("case", "program", "seconds", "peak MB", "status"))
        for label, pack, tail, slow in cases:
            times = {}
            for name, binary in programs:
                if name == "baseline" and slow and args.skip_slow:
                    continue
                results = [run(binary, pack, tail, folder) for _ in range(args.rounds)]
                seconds = statistics.median(r[0] for r in results)
                times[name] = seconds
                print("%-44s %-9s %9.2f %10.1f %6s" % (label, name, seconds,
                                                       max(r[1] for r in results) / 1024,
                                                       ",".join(sorted({str(r[2]) for r in results}))))
                sys.stdout.flush()
            if "baseline" in times and times["this"] > 0:
                print("%-44s baseline/this time ratio %.1f" % ("", times["baseline"] / max(times["this"], 0.01)))


if __name__ == "__main__":
    main()
