#!/usr/bin/env python3
"""Runs the real program on a virtual display with a picture change on every
tick and samples the whole process: resident memory, open descriptors and
threads. The first sample, taken once the rotation runs, is the baseline
that every later one stands beside.

    bench/soak.py [--build DIR] [--seconds N] [--every N]
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from demo_pictures import make_pictures  # noqa: E402


def sample(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            fields[name] = value.split()[0] if value.split() else ""

    return int(fields["VmRSS"]), len(os.listdir(f"/proc/{pid}/fd")), int(fields["Threads"])


def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        return xvfb, ":" + numbers.readline().strip()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--seconds", type=int, default=120)
    parser.add_argument("--every", type=int, default=10)
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="ruvuzavizer-soak-")
    program = os.path.join(folder, "ruvuzavizer")
    shutil.copy2(os.path.join(args.build, "ruvuzavizer"), program)
    shutil.copy2(os.path.join(args.build, "ruvuzavizer-message-box"), folder)
    runtime = os.path.join(folder, "runtime")
    os.mkdir(runtime, 0o700)
    make_pictures(os.path.join(folder, "images"))
    xvfb, display = start_xvfb()
    # Speed 11 is a 20-frame slide; 0 seconds per picture changes on every tick.
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "demo_feed_server.py"),
                               "--speed", "11", "--seconds", "0"], stdout=subprocess.PIPE, text=True)
    base = f"http://127.0.0.1:{int(server.stdout.readline())}"
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime)
    run = subprocess.Popen([program, "1", "0", base], env=env)
    try:
        time.sleep(5)  # the splash pause and the first refresh
        print(f"{'seconds':>8} {'RSS KiB':>9} {'vs first':>9} {'fds':>4} {'threads':>7}")
        first = None
        started = time.monotonic()
        while True:
            elapsed = time.monotonic() - started
            rss, fds, threads = sample(run.pid)
            first = first or rss
            print(f"{elapsed:8.0f} {rss:9d} {rss - first:+9d} {fds:4d} {threads:7d}", flush=True)
            if elapsed >= args.seconds or run.poll() is not None:
                break
            time.sleep(args.every)
    finally:
        for process in (run, server, xvfb):
            process.terminate()
            process.wait()
        shutil.rmtree(folder, ignore_errors=True)
    return 0 if run.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
