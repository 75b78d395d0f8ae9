#!/usr/bin/env python3
"""The Windows build's picture decoding under Wine next to the Linux
build's, on the same files in one run, each pinned to the same core:

    bench/decode_side_by_side.py --linux LINUX_BENCH --windows WINDOWS_BENCH

- a 1920 x 1080 photograph-like JPEG, the part a 960 x 540 window keeps,
  median of many decodes: Windows at most 1.3 times Linux;
- a 16384 x 16384 PNG, the largest picture allowed: Windows' peak memory
  within 50 MB of Linux's.

Each row says whether its figure holds its target."""

import argparse
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
WINE_RUN = HERE.parent / "tools" / "wine-run"


def write_png_at_the_limit(path: pathlib.Path, side: int = 16384) -> None:
    """An RGB PNG of side x side in a soft gradient, row by row: the file
    is small, the picture is not."""

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    packer = zlib.compressobj(6)
    data = bytearray()
    for y in range(side):
        shade = y * 255 // (side - 1)
        row = bytes([0]) + bytes([shade, 255 - shade, 128]) * side
        data += packer.compress(row)
    data += packer.flush()
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", bytes(data))
                     + chunk(b"IEND", b""))


def write_photo_jpeg(path: pathlib.Path) -> None:
    """Something like a photograph: ImageMagick's plasma, seeded, at the
    quality cameras use."""
    subprocess.run(["convert", "-seed", "42", "-size", "1920x1080", "plasma:fractal", "-quality", "90",
                    str(path)], check=True)


def measure(command: list[str]) -> dict[str, float]:
    pin = ["taskset", "-c", str(sorted(os.sched_getaffinity(0))[-1])] if shutil.which("taskset") else []
    result = subprocess.run(pin + command, check=True, capture_output=True, text=True)
    figures = {}
    for line in result.stdout.splitlines():
        words = line.split()
        for name, value in zip(words[0::2], words[1::2]):
            figures[name] = float(value)
    return figures


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--linux", required=True, type=pathlib.Path)
    parser.add_argument("--windows", required=True, type=pathlib.Path)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        jpeg = pathlib.Path(folder) / "photo_1080p.jpg"
        png = pathlib.Path(folder) / "limit_16384.png"
        write_photo_jpeg(jpeg)
        write_png_at_the_limit(png)
        linux = measure([str(args.linux), str(jpeg), str(png)])
        # Under Wine the Unix root is drive Z:.
        windows = measure([str(WINE_RUN), str(args.windows.resolve()), f"Z:{jpeg}", f"Z:{png}"])

    jpeg_ratio = windows["jpeg_ms"] / linux["jpeg_ms"]
    png_difference = windows["png_peak_mib"] - linux["png_peak_mib"]
    rows = [
        ("1080p JPEG decode, median (ms)", linux["jpeg_ms"], windows["jpeg_ms"],
         f"{jpeg_ratio:.2f}x", jpeg_ratio <= 1.3),
        ("16384^2 PNG decode (ms)", linux["png_ms"], windows["png_ms"],
         f"{windows['png_ms'] / linux['png_ms']:.2f}x", None),  # no target: shown for the record
        ("16384^2 PNG peak growth (MiB)", linux["png_peak_mib"], windows["png_peak_mib"],
         f"{png_difference:+.1f} MiB", png_difference <= 50 * 1000 * 1000 / (1024 * 1024)),
    ]
    print(f"{'picture decoding':34} {'Linux':>10} {'Windows/Wine':>13} {'Windows vs Linux':>17}")
    for name, on_linux, on_windows, compared, holds in rows:
        print(f"{name:34} {on_linux:10.2f} {on_windows:13.2f} {compared:>17} {'' if holds is None else 'holds' if holds else 'misses'}")
    print("targets: JPEG at most 1.3x; PNG peak within 50 MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
