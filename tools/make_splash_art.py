#!/usr/bin/env python3
"""Draws the two splash pictures and writes them as C++ run-length data.

The pictures are flat-coloured on purpose (posterised gradients, hard-edged
shapes): they stay small as runs of equal pixels, so the program carries them
without a picture decoder. The output is deterministic; rerun after changing
the drawing and commit both this file and the generated source:

    tools/make_splash_art.py            # writes src/startup/splash_art_data.cpp
    tools/make_splash_art.py --preview DIR   # also writes PNG previews
"""

import argparse
import math
import pathlib
import sys

sys.dont_write_bytecode = True  # leaves no __pycache__ in the source tree
from png import write_png  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "src" / "startup" / "splash_art_data.cpp"


class Canvas:
    def __init__(self, width, height, colour):
        self.width = width
        self.height = height
        self.pixels = [colour] * (width * height)

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = colour

    def fill(self, inside, colour_at):
        """Paints every pixel for which inside(x, y) holds with colour_at(x, y)."""
        for y in range(self.height):
            for x in range(self.width):
                if inside(x, y):
                    self.pixels[y * self.width + x] = colour_at(x, y)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.pixels[y * self.width + x] = colour


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def banded(a, b, position, extent, bands):
    """A gradient from a to b cut into `bands` flat steps."""
    step = min(bands - 1, int(position * bands / extent))
    return mix(a, b, step / (bands - 1))


def in_rounded_rect(x, y, x0, y0, x1, y1, radius):
    if not (x0 <= x < x1 and y0 <= y < y1):
        return False
    cx = min(max(x, x0 + radius), x1 - 1 - radius)
    cy = min(max(y, y0 + radius), y1 - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_ring_arc(x, y, cx, cy, outer, inner, start_deg, end_deg):
    dx, dy = x - cx, y - cy
    d2 = dx * dx + dy * dy
    if not (inner * inner <= d2 <= outer * outer):
        return False
    angle = math.degrees(math.atan2(dy, dx)) % 360
    return start_deg <= angle <= end_deg


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (x - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (y - q[1])

    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    has_neg = s1 < 0 or s2 < 0 or s3 < 0
    has_pos = s1 > 0 or s2 > 0 or s3 > 0
    return not (has_neg and has_pos)


NAVY = (18, 28, 86)
TEAL = (0, 150, 160)
WHITE = (255, 255, 255)
CORAL = (255, 112, 84)
AMBER = (255, 190, 40)
MAGENTA = (206, 48, 140)
CHARCOAL = (44, 48, 60)


def draw_image3():
    """The tall strip on the left: slides falling into a column of screens."""
    w, h = 159, 326
    c = Canvas(w, h, NAVY)
    c.fill(lambda x, y: True, lambda x, y: banded(NAVY, TEAL, y, h, 24))
    # Light diagonal bands sweeping down to the right.
    for offset in (-120, 20, 160):
        c.fill(lambda x, y, o=offset: 0 <= (y - x * 0.6 - o) < 26,
               lambda x, y: mix(banded(NAVY, TEAL, y, h, 24), WHITE, 0.18))
    # Three screens, each showing one picture, with the next one sliding in.
    screens = [(24, 34, CORAL, AMBER), (24, 134, MAGENTA, CORAL), (24, 234, AMBER, TEAL)]
    for x0, y0, top, bottom in screens:
        x1, y1 = x0 + 110, y0 + 66
        c.fill(lambda x, y, a=(x0, y0, x1, y1): in_rounded_rect(x, y, *a, 7), lambda x, y: CHARCOAL)
        ix0, iy0, ix1, iy1 = x0 + 6, y0 + 6, x1 - 6, y1 - 6
        c.fill(lambda x, y, a=(ix0, iy0, ix1, iy1): a[0] <= x < a[2] and a[1] <= y < a[3],
               lambda x, y, t=top, b=bottom, a=iy0: banded(t, b, y - a, iy1 - iy0, 6))
        # The incoming picture covers the top third of the screen.
        c.rect(ix0, iy0, ix1, iy0 + 18, WHITE)
        c.rect(ix0 + 8, iy0 + 6, ix0 + 40, iy0 + 12, top)
    # Arrows between the screens: one picture follows the other.
    for y0 in (106, 206):
        c.fill(lambda x, y, a=y0: in_triangle(x, y, (66, a), (92, a), (79, a + 20)), lambda x, y: WHITE)
    return c


def draw_image1():
    """A display on its stand with the rotation arrow around it."""
    w, h = 142, 119
    c = Canvas(w, h, WHITE)
    cx, cy = 71, 52
    # The rotation arrow: most of a ring, with a head at its open end.
    c.fill(lambda x, y: in_ring_arc(x, y, cx, cy, 50, 43, 20, 340), lambda x, y: TEAL)
    c.fill(lambda x, y: in_triangle(x, y, (112, 30), (128, 48), (108, 50)), lambda x, y: TEAL)
    # Bezel and screen.
    c.fill(lambda x, y: in_rounded_rect(x, y, 31, 24, 111, 80, 6), lambda x, y: CHARCOAL)
    c.fill(lambda x, y: 36 <= x < 106 and 29 <= y < 75,
           lambda x, y: banded(AMBER, MAGENTA, y - 29, 46, 8))
    # The picture on the screen: a sun over hills.
    c.fill(lambda x, y: 36 <= x < 106 and 29 <= y < 75 and (x - 84) ** 2 + (y - 44) ** 2 <= 64,
           lambda x, y: WHITE)
    c.fill(lambda x, y: 36 <= x < 106 and y < 75 and y >= 64 + 6 * math.sin((x - 36) / 9.0),
           lambda x, y: NAVY)
    # Stand and foot.
    c.fill(lambda x, y: in_triangle(x, y, (64, 80), (78, 80), (71, 96)) or 62 <= x < 80 and 80 <= y < 98,
           lambda x, y: CHARCOAL)
    c.fill(lambda x, y: in_rounded_rect(x, y, 46, 98, 96, 106, 3), lambda x, y: CHARCOAL)
    # A row of dots: the pictures of the playlist, the current one lit.
    for i, x0 in enumerate(range(47, 97, 12)):
        colour = CORAL if i == 1 else TEAL
        c.fill(lambda x, y, a=x0: (x - a - 3) ** 2 + (y - 113) ** 2 <= 9, lambda x, y, k=colour: k)
    return c


def runs(canvas):
    """Runs of equal pixels as count (1 to 255), red, green, blue."""
    out = bytearray()
    pixels = canvas.pixels
    i = 0
    while i < len(pixels):
        j = i
        while j < len(pixels) and j - i < 255 and pixels[j] == pixels[i]:
            j += 1
        out += bytes((j - i,) + pixels[i])
        i = j
    return bytes(out)


def cxx_array(name, data):
    lines = [f"constexpr std::uint8_t {name}[] = {{"]
    for i in range(0, len(data), 24):
        lines.append("    " + ", ".join(str(b) for b in data[i:i + 24]) + ",")
    lines.append("};")
    return "\n".join(lines)


def write_source(pictures):
    parts = [
        "// Generated by tools/make_splash_art.py; edit the drawing there and rerun it.",
        "// clang-format off",
        '#include "startup/splash_art.h"',
        "",
        "namespace rvz {",
        "namespace {",
        "",
    ]
    for name, canvas in pictures:
        parts.append(cxx_array(f"k{name}Runs", runs(canvas)))
        parts.append("")
    parts.append("}  // namespace")
    parts.append("")
    for name, canvas in pictures:
        parts.append(f"const RunLengthPicture k{name}Picture{{{canvas.width}, {canvas.height}, k{name}Runs}};")
    parts.append("")
    parts.append("}  // namespace rvz")
    OUTPUT.write_text("\n".join(parts) + "\n")


def write_preview(path, canvas):
    write_png(path, canvas.width, canvas.height, b"".join(bytes(p) for p in canvas.pixels))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preview", type=pathlib.Path, help="folder for PNG previews of both pictures")
    args = parser.parse_args()
    pictures = [("Image1", draw_image1()), ("Image3", draw_image3())]
    write_source(pictures)
    if args.preview:
        args.preview.mkdir(parents=True, exist_ok=True)
        for name, canvas in pictures:
            write_preview(args.preview / f"{name}.png", canvas)


if __name__ == "__main__":
    main()
