#!/usr/bin/env python3
"""Runs the real program on a virtual display with a 350-frame slide every
second and measures, over the same stretch of time, the CPU it and the X
server take together, the time between picture changes and its resident
memory; then shows the same pictures with feh, an ordinary picture viewer, and
measures its resident memory beside the program's.

    bench/rotation_load.py [--build DIR] [--baseline DIR] [--seconds N] [--window WxH ...]

--baseline DIR measures the program built in DIR as well, right after this
one at each window size, so that two builds stand side by side in one run.

A picture change opens the picture file, so the opens seen in the pictures'
folder mark the changes: with slides shorter than a second they come once a
second, a slower slide shows as a longer gap.
"""

import argparse
import ctypes
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICKS = os.sysconf("SC_CLK_TCK")
IN_OPEN = 0x20
IN_NONBLOCK = 0o4000
# Gradients of their own colours, so that every picture differs from the next.
COLOURS = [("#803c1e", "#f0b46e"), ("#1e5080", "#a0d2f0"), ("#2e7a2e", "#d2f0a0"), ("#7a2e6e", "#f0a0e0")]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class FolderOpens:
    """Times at which files in a folder are opened (inotify)."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(IN_NONBLOCK)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, folder.encode(), IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.times = []

    def collect(self, timeout):
        if not select.select([self.fd], [], [], timeout)[0]:
            return
        now = time.monotonic()
        data = os.read(self.fd, 65536)
        offset = 0
        while offset < len(data):
            _, _, _, length = struct.unpack_from("iIII", data, offset)
            offset += 16 + length
            # A load may open its file more than once; the folder's own
            # listing has no name and is not a picture change.
            if length and (not self.times or now - self.times[-1] > 0.05):
                self.times.append(now)

    def close(self):
        os.close(self.fd)


def start_xvfb(width, height):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        return xvfb, ":" + numbers.readline().strip()


def make_pictures(folder, width, height):
    os.mkdir(folder)
    for number, (top, bottom) in enumerate(COLOURS):
        subprocess.run(["convert", "-size", f"{width}x{height}", f"gradient:{top}-{bottom}", "-quality", "90",
                        os.path.join(folder, f"{number:02d}.jpg")], check=True)


def watch(pid, seconds, opens, also=()):
    """CPU of pid and of `also` over `seconds`, and pid's resident memory."""
    started = time.monotonic()
    cpu_start = [cpu_seconds(p) for p in (pid, *also)]
    resident = []
    while time.monotonic() - started < seconds:
        resident.append(resident_kib(pid))
        if opens:
            opens.collect(0.25)
        else:
            time.sleep(0.25)
    elapsed = time.monotonic() - started
    cpu = [(cpu_seconds(p) - s) / elapsed for p, s in zip((pid, *also), cpu_start)]
    return cpu, resident


def run_program(build, args, width, height, folder):
    xvfb, display = start_xvfb(width * 2, height * 2)
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, 0o700, exist_ok=True)
    program = os.path.join(folder, "ruvuzavizer")
    shutil.copy2(os.path.join(build, "ruvuzavizer"), program)
    shutil.copy2(os.path.join(build, "ruvuzavizer-message-box"), folder)
    opens = FolderOpens(os.path.join(folder, "images"))
    # Speed 0 is a 350-frame slide; 1 second per picture changes on every tick.
    server = subprocess.Popen([sys.executable, os.path.join(ROOT, "tools", "demo_feed_server.py"),
                               "--speed", "0", "--seconds", "1"], stdout=subprocess.PIPE, text=True)
    base = f"http://127.0.0.1:{int(server.stdout.readline())}"
    env = dict(os.environ, DISPLAY=display, XDG_RUNTIME_DIR=runtime)
    run = subprocess.Popen([program, "1", "0", base], env=env, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while len(opens.times) < 3 and time.monotonic() < deadline:
            opens.collect(0.5)
        first = len(opens.times)
        (program_cpu, server_cpu), resident = watch(run.pid, args.seconds, opens, also=(xvfb.pid,))
        gaps = [b - a for a, b in zip(opens.times[first - 1:], opens.times[first:])]
    finally:
        for process in (run, server, xvfb):
            process.terminate()
            process.wait()
        opens.close()
    return program_cpu, server_cpu, resident, gaps


def run_feh(args, width, height, folder):
    xvfb, display = start_xvfb(width * 2, height * 2)
    feh = subprocess.Popen(["feh", "--geometry", f"{width}x{height}+0+0", "--borderless", "--slideshow-delay",
                            "1", "--hide-pointer", os.path.join(folder, "images")],
                           env=dict(os.environ, DISPLAY=display), stderr=subprocess.DEVNULL)
    try:
        time.sleep(3)
        _, resident = watch(feh.pid, args.seconds, None)
    finally:
        for process in (feh, xvfb):
            process.terminate()
            process.wait()
    return resident


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--baseline", help="another build folder to measure beside this one")
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--window", action="append", default=[],
                        help="window size WxH (default: 960x540, 1920x1080 and 3840x2160)")
    args = parser.parse_args()
    windows = [tuple(int(v) for v in w.split("x")) for w in args.window] or [(960, 540), (1920, 1080),
                                                                             (3840, 2160)]
    builds = [("this", args.build)] + ([("baseline", args.baseline)] if args.baseline else [])
    print(f"a 350-frame slide every second for {args.seconds} s (CPU in % of one core; RSS in MiB, "
          "the median and the highest sample)")
    print(f"{'window':>10} {'build':>8} {'program':>8} {'X server':>9} {'together':>9} {'gap mean':>9} "
          f"{'gap max':>8} {'RSS med':>8} {'RSS max':>8} {'feh med':>8} {'vs feh':>7}")
    for width, height in windows:
        folder = tempfile.mkdtemp(prefix="ruvuzavizer-load-")
        try:
            make_pictures(os.path.join(folder, "images"), width, height)
            feh_resident = run_feh(args, width, height, folder) if shutil.which("feh") else []
            feh_rss = statistics.median(feh_resident) / 1024 if feh_resident else float("nan")
            for name, build in builds:
                program_cpu, server_cpu, resident, gaps = run_program(build, args, width, height, folder)
                rss = statistics.median(resident) / 1024
                gap_mean = statistics.mean(gaps) if gaps else float("nan")
                gap_max = max(gaps) if gaps else float("nan")
                print(f"{width:>5}x{height:<4} {name:>8} {program_cpu * 100:7.1f}% {server_cpu * 100:8.1f}% "
                      f"{(program_cpu + server_cpu) * 100:8.1f}% {gap_mean:8.2f}s {gap_max:7.2f}s {rss:8.1f} "
                      f"{max(resident) / 1024:8.1f} {feh_rss:8.1f} {rss / feh_rss:6.2f}x", flush=True)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
