#!/usr/bin/env python3
"""The share of a core a program takes while the PC waits for a key.

fenwax plays a small file with /P (then waits for a key) for some seconds of
real time, in a window on an X server of this script's own (Xvfb) and in a
terminal (a tmux pane), and is then ended by SIGTERM; its CPU time (user +
system, from wait4) over the time it ran is the figure. Startup is included:
the longer the run, the closer the figure comes to the idle cost alone.

  bench/idle_cpu.py [--build DIR] [--baseline DIR] [--seconds S]

Needs Xvfb and tmux; a case whose tool is missing is skipped, said so.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def start_xvfb():
    read, write = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
        pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = os.read(read, 16).decode().strip()
    os.close(read)
    return proc, ":" + number


def cpu_share(argv, seconds, env, cwd):
    """Runs argv for `seconds`, then SIGTERM; its CPU seconds per second."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env,
                         file_actions=[(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_RDWR, 0)
                                       for fd in (0, 1, 2)])
    time.sleep(seconds)
    done, _, _ = os.wait4(pid, os.WNOHANG)
    if done:
        raise SystemExit(f"ended before it was stopped (no window?): {' '.join(argv)}")
    os.kill(pid, signal.SIGTERM)
    _, _, usage = os.wait4(pid, 0)
    return (usage.ru_utime + usage.ru_stime) / (time.perf_counter() - start)


def window_case(fenwax, seconds, sample):
    proc, display = start_xvfb()
    try:
        env = dict(os.environ, DISPLAY=display, SDL_VIDEODRIVER="x11")
        return cpu_share([fenwax, "--display=window", "/P", sample], seconds, env,
                         os.path.dirname(sample))
    finally:
        proc.terminate()
        proc.wait()


def terminal_case(fenwax, seconds, sample):
    sock = f"idle-cpu-{os.getpid()}"
    tmp = tempfile.mkdtemp()
    out = os.path.join(tmp, "cpu")
    # A pane whose program reports its own child's CPU time through wait4.
    script = os.path.join(tmp, "run.py")
    with open(script, "w") as f:
        f.write(f"""import os, signal, time
start = time.perf_counter()
pid = os.fork()
if pid == 0:
    os.execv({fenwax!r}, [{fenwax!r}, "/P", {sample!r}])
time.sleep({seconds})
os.kill(pid, signal.SIGTERM)
_, _, u = os.wait4(pid, 0)
open({out!r}, "w").write(str((u.ru_utime + u.ru_stime) / (time.perf_counter() - start)))
""")
    subprocess.run(["tmux", "-L", sock, "-f", "/dev/null", "new-session", "-d", "-x", "90",
                    "-y", "30", f"{sys.executable} {script}"], check=True)
    try:
        while not os.path.exists(out) or not open(out).read():
            time.sleep(0.2)
        return float(open(out).read())
    finally:
        subprocess.run(["tmux", "-L", sock, "kill-server"], stderr=subprocess.DEVNULL)
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(TOP, "build"))
    ap.add_argument("--baseline")
    ap.add_argument("--seconds", type=float, default=20)
    args = ap.parse_args()
    sample = os.path.join(TOP, "examples", "harbor.ans")
    builds = [("this", args.build)] + ([("baseline", args.baseline)] if args.baseline else [])
    cases = []
    if shutil.which("Xvfb"):
        cases.append(("window", window_case))
    else:
        print("window: skipped, no Xvfb")
    if shutil.which("tmux"):
        cases.append(("terminal", terminal_case))
    else:
        print("terminal: skipped, no tmux")
    for case, run in cases:
        for name, build in builds:
            share = run(os.path.join(build, "apps", "fenwax"), args.seconds, sample)
            print(f"{case:9} {name:9} {100 * share:6.2f} % of a core")


if __name__ == "__main__":
    main()
