#!/usr/bin/env python3
"""Writes apps/start_order.txt: the functions of the programs that a short run
calls, in the order the linker is to lay them out (first those of a headless
run of a small file, then those a snapshot adds), so that such a run maps a few
pages of code and not most of them.

  bench/start_order.py [--build DIR]

The functions are those valgrind's callgrind saw run, by their symbol names;
a function renamed since is left where the linker puts it, so an old list only
costs some pages. Run it again after large changes to what a run's start calls.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def called_functions(argv, cwd, program):
    """The symbols of `program`'s own functions that argv ran, in the order
    callgrind first lists them."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no",
                        f"--callgrind-out-file={out}", *argv], cwd=cwd, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        objects, names, seen, order = {}, {}, set(), []
        current = None
        # Callgrind names each object and function once, as "(id) name", and
        # by its id after that.
        name_line = re.compile(r"^(c?ob|c?fn)=\((\d+)\)(?: (.*))?$")
        with open(out, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = name_line.match(line.rstrip("\n"))
                if not m:
                    continue
                kind, key, name = m.groups()
                table = objects if kind.endswith("ob") else names
                if name:
                    table[key] = name
                if kind == "ob":
                    current = objects.get(key)
                elif kind == "fn" and current and os.path.basename(current) == program:
                    fn = names[key]
                    if fn not in seen:
                        seen.add(fn)
                        order.append(fn)
        return order


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(TOP, "build-rel"))
    args = ap.parse_args()
    fenwax = os.path.join(os.path.abspath(args.build), "apps", "fenwax")
    if not os.access(fenwax, os.X_OK):
        raise SystemExit(f"no {fenwax}: build it first")
    examples = os.path.join(TOP, "examples")
    headless = [fenwax, "--display=none", "--clock=fast", "--audio=none"]
    order = []
    with tempfile.TemporaryDirectory() as tmp:
        for argv in (headless + ["HARBOR.ANS"],
                     headless + [f"--snapshot={tmp}/a.png", "HARBOR.ANS"]):
            order += [fn for fn in called_functions(argv, examples, "fenwax") if fn not in order]
    path = os.path.join(TOP, "apps", "start_order.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(order) + "\n")
    print(f"{path}: {len(order)} functions")


if __name__ == "__main__":
    sys.exit(main())
