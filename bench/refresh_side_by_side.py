#!/usr/bin/env python3
"""One refresh's request of the Windows build under Wine next to the Linux
build's, against the same local feed server (tests/feed_server.py) in one
run, each pinned to the same core:

    bench/refresh_side_by_side.py --linux LINUX_BENCH --windows WINDOWS_BENCH

Prints, for each home, the median of many requests on one transfer and the
first request (which also sets up curl)."""

import argparse
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
WINE_RUN = HERE.parent / "tools" / "wine-run"
FEED_SERVER = HERE.parent / "tests" / "feed_server.py"
FEED_PATH = "/tabs/ruvuzavizer_display.php?SubAction=Display&PointID=1"


def measure(command):
    core = min(os.sched_getaffinity(0))
    out = subprocess.run(["taskset", "-c", str(core)] + command, check=True, capture_output=True,
                         text=True).stdout
    words = out.split()
    return {words[i]: float(words[i + 1]) for i in range(0, len(words), 2)}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True)
    parser.add_argument("--windows", required=True)
    args = parser.parse_args()
    server = subprocess.Popen([sys.executable, str(FEED_SERVER)], stdout=subprocess.PIPE, text=True)
    try:
        url = f"http://127.0.0.1:{int(server.stdout.readline())}{FEED_PATH}"
        rows = [("Linux", measure([os.path.abspath(args.linux), url])),
                ("Windows under Wine", measure([str(WINE_RUN), os.path.abspath(args.windows), url]))]
    finally:
        server.kill()
        server.wait()
    print("one refresh's request against tests/feed_server.py on 127.0.0.1")
    for name, figures in rows:
        print(f"  {name:<20} median {figures['refresh_ms']:8.3f} ms   first {figures['first_ms']:8.3f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
