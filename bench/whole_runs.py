#!/usr/bin/env python3
"""Whole-process runs of fenwax, measured side by side in one sitting.

Each case is run in interleaved rounds (every case once per round, in turn), so
that a noisy machine slows all of them alike; the report gives medians and the
ratios between cases, not absolute times alone.

  bench/whole_runs.py [--build DIR] [--baseline DIR] [--rounds N] [--art DIR]

Cases:
  true            /bin/true, the floor of a process start
  headless        fenwax --display=none --clock=fast on a small sample
  snapshot        the same with --snapshot (one PNG)
  bigdir-e        /E.ANS over a folder of 1,000 small pieces (long names: aliases)
  named-1         one piece named on the command line, in a folder of 10,000
  named-5         five pieces named there: (named-5 - named-1) / 4 is the cost
                  of each further name
  baseline:*      the same cases with the baseline build's fenwax, when given
  movie, record   the art folder's rad-piranha played at /S1 into a GIF movie,
                  or an asciicast recording; zii-acid's movie (for its memory);
                  with the baseline's too, when given
  gallery         one fenwax run over the art folder writing a canvas per file
                  (%n in the path), when this fenwax has --canvas
  snapshots       the same writing a snapshot per file
  each-gallery    the canvases with --each (each piece on a PC of its own), when
                  this fenwax has --each; baseline:gallery and
                  baseline:snapshots the same runs of the baseline build
  ansilove        Debian's ansilove run once per file of the art folder, when
                  installed

Times are wall-clock, and the CPU time of the child (user + system, from
wait4), which a machine busy with other work disturbs far less. Peak memory is
the largest resident set of the child, through GNU time.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def run_once(argv, cwd):
    """Runs argv in cwd with its output thrown away; returns the seconds it
    took and the CPU seconds it used."""
    quiet = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_WRONLY, 0) for fd in (1, 2)]
    old = os.getcwd()
    os.chdir(cwd or old)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=quiet)
        _, status, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter() - start
    finally:
        os.chdir(old)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"failed ({status}): {' '.join(argv)}")
    return elapsed, usage.ru_utime + usage.ru_stime


def run_many(argvs, cwd):
    """Runs several commands one after another as one sample (a gallery)."""
    runs = [run_once(argv, cwd) for argv in argvs]
    return sum(r[0] for r in runs), sum(r[1] for r in runs)


def peak_kib(argvs, cwd):
    """The largest resident set of any of the commands, through GNU time (the
    kernel's count for a child spawned from this process would include the
    parent's own pages)."""
    if not os.access("/usr/bin/time", os.X_OK):
        return float("nan")
    peak = 0
    with tempfile.NamedTemporaryFile("r") as f:
        for argv in argvs:
            run_once(["/usr/bin/time", "-f", "%M", "-o", f.name, *argv], cwd)
            f.seek(0)
            peak = max(peak, int(f.read().split()[-1]))
    return peak


def has_option(fenwax, name):
    out = subprocess.run([fenwax, "--help"], capture_output=True, text=True)
    return name in out.stdout + out.stderr


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(TOP, "build-rel"))
    ap.add_argument("--baseline", help="another build folder to compare with")
    ap.add_argument("--rounds", type=int, default=21)
    ap.add_argument("--art", default=os.path.join(os.path.dirname(TOP), "shared", "art"))
    args = ap.parse_args()

    fenwax = os.path.join(os.path.abspath(args.build), "apps", "fenwax")
    if not os.access(fenwax, os.X_OK):
        raise SystemExit(f"no {fenwax}: build it first (Release)")
    examples = os.path.join(TOP, "examples")
    out = tempfile.mkdtemp(prefix="fenwax-runs-")
    headless = ["--display=none", "--clock=fast", "--audio=none"]

    cases = {"true": ([["/bin/true"]], None)}

    # Big folders of small pieces, each name no 8.3 name (so each has an alias).
    piece = b"\x1b[0;1;33mA piece\x1b[0m\r\n"
    folders = {"bigdir": 1000, "hugedir": 10000}
    for name, count in folders.items():
        os.makedirs(f"{out}/{name}")
        for i in range(count):
            with open(f"{out}/{name}/piece-{i:05d}.ans", "wb") as f:
                f.write(piece)
    named = [f"piece-{i:05d}.ans" for i in (4321, 17, 9999, 5000, 123)]

    def add_builds(label, exe):
        cases[label + "headless"] = ([[exe, *headless, "HARBOR.ANS"]], examples)
        cases[label + "snapshot"] = (
            [[exe, *headless, f"--snapshot={out}/{label or 'new'}.png", "HARBOR.ANS"]], examples)
        cases[label + "bigdir-e"] = ([[exe, *headless, "/E.ANS"]], f"{out}/bigdir")
        cases[label + "named-1"] = ([[exe, *headless, named[0]]], f"{out}/hugedir")
        cases[label + "named-5"] = ([[exe, *headless, *named]], f"{out}/hugedir")

    add_builds("", fenwax)
    if args.baseline:
        add_builds("baseline:", os.path.join(os.path.abspath(args.baseline), "apps", "fenwax"))

    art = [f for f in sorted(os.listdir(args.art)) if f.lower().endswith(".ans")] \
        if os.path.isdir(args.art) else []
    def add_galleries(label, exe):
        if not has_option(exe, "--canvas"):
            return
        os.makedirs(f"{out}/{label}gallery", exist_ok=True)
        cases[label + "gallery"] = (
            [[exe, *headless, f"--canvas={out}/{label}gallery/%n.png", "/E.ANS"]], args.art)
        cases[label + "snapshots"] = (
            [[exe, *headless, f"--snapshot={out}/{label}gallery/s-%n.png", "/E.ANS"]], args.art)
        if has_option(exe, "--each"):
            cases[label + "each-gallery"] = (
                [[exe, *headless, "--each", f"--canvas={out}/{label}gallery/e-%n.png", "/E.ANS"]],
                args.art)

    if art:
        add_galleries("", fenwax)
        if args.baseline:
            add_galleries("baseline:",
                          os.path.join(os.path.abspath(args.baseline), "apps", "fenwax"))

    def add_movies(label, exe):
        piece = "blocktronics-rad-piranha.ans"
        if piece in art:
            cases[label + "movie"] = (
                [[exe, *headless, f"--movie={out}/{label or 'new'}.gif", "/S1", piece]], args.art)
            cases[label + "record"] = (
                [[exe, *headless, f"--record={out}/{label or 'new'}.cast", "/S1", piece]], args.art)
        if "blocktronics-zii-acid.ans" in art:
            cases[label + "movie-zii"] = (
                [[exe, *headless, f"--movie={out}/{label or 'new'}-zii.gif",
                  "blocktronics-zii-acid.ans"]], args.art)

    add_movies("", fenwax)
    if args.baseline:
        add_movies("baseline:", os.path.join(os.path.abspath(args.baseline), "apps", "fenwax"))
    if art and shutil.which("ansilove"):
        os.makedirs(f"{out}/ansilove", exist_ok=True)
        cases["ansilove"] = ([[shutil.which("ansilove"), "-q", "-o", f"{out}/ansilove/{f}.png", f]
                              for f in art], args.art)

    times = {name: [] for name in cases}
    cpus = {name: [] for name in cases}
    for _ in range(args.rounds):
        for name, (argvs, cwd) in cases.items():
            wall, cpu = run_many(argvs, cwd)
            times[name].append(wall)
            cpus[name].append(cpu)
    peaks = {name: [peak_kib(argvs, cwd) for _ in range(3)] for name, (argvs, cwd) in cases.items()}

    med = {name: statistics.median(v) for name, v in times.items()}
    cpu = {name: statistics.median(v) for name, v in cpus.items()}
    print(f"{'case':<20} {'median ms':>10} {'x /bin/true':>12} {'cpu ms':>8} {'x /bin/true':>12}"
          f" {'peak KiB':>9}")
    for name in cases:
        print(f"{name:<20} {med[name] * 1e3:>10.2f} {med[name] / med['true']:>12.2f} "
              f"{cpu[name] * 1e3:>8.2f} {cpu[name] / cpu['true']:>12.2f} "
              f"{statistics.median(peaks[name]):>9.0f}")
    print()
    print(f"picture cost (snapshot - headless): {(med['snapshot'] - med['headless']) * 1e3:.2f} ms")
    further = (med["named-5"] - med["named-1"]) / 4
    print(f"each further named file in a folder of 10,000: {further * 1e3:.2f} ms")
    if args.baseline:
        old = (med["baseline:named-5"] - med["baseline:named-1"]) / 4
        print(f"  baseline: {old * 1e3:.2f} ms")
        for case in ("headless", "snapshot", "bigdir-e", "named-1", "named-5", "movie", "record",
                     "movie-zii"):
            if "baseline:" + case not in med:
                continue
            print(f"{case} new/baseline: wall {med[case] / med['baseline:' + case]:.2f}, "
                  f"cpu {cpu[case] / cpu['baseline:' + case]:.2f}, peak "
                  f"{statistics.median(peaks[case]) / statistics.median(peaks['baseline:' + case]):.2f}")
    for case in ("gallery", "snapshots", "each-gallery"):
        if case in med and "ansilove" in med:
            print(f"{case} of {len(art)} files: ansilove per file / one fenwax run: "
                  f"wall {med['ansilove'] / med[case]:.1f}x, cpu {cpu['ansilove'] / cpu[case]:.1f}x")
        if case in med and "baseline:" + case in med:
            print(f"{case} new/baseline: wall {med[case] / med['baseline:' + case]:.2f}, "
                  f"cpu {cpu[case] / cpu['baseline:' + case]:.2f}")
    shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
