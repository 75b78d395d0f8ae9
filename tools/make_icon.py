#!/usr/bin/env python3
"""Draws the program's icon and writes it as a Windows .ico file.

Two images, as the display window's icon has them: 16 x 16 with 16 colours
and 32 x 32 with 256 colours (palette bitmaps; the mask makes what lies
around the drawing transparent). The
drawing is a screen on its stand, a new picture sliding down over the
previous one. The output is deterministic; rerun after changing the drawing
and commit both this file and the icon:

    tools/make_icon.py            # writes src/platform/windows/ruvuzavizer.ico
"""

import pathlib
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "src" / "platform" / "windows" / "ruvuzavizer.ico"

BEZEL = (32, 32, 40)
STAND = (96, 96, 104)
OLD_PICTURE = (40, 96, 200)   # the previous picture, still below
NEW_PICTURE = (250, 160, 30)  # the new one, coming down from the top
SUN = (255, 240, 120)
EDGE = (255, 255, 255)        # the new picture's bottom edge
BACKGROUND = (0, 0, 0)        # outside the drawing: transparent through the mask


def draw(side):
    """The drawing at `side` x `side` pixels, rows top to bottom, as RGB tuples."""
    scale = side / 32.0
    pixels = [[BACKGROUND] * side for _ in range(side)]

    def box(left, top, right, bottom, colour):
        for y in range(int(top * scale), int(bottom * scale)):
            for x in range(int(left * scale), int(right * scale)):
                pixels[y][x] = colour

    box(1, 3, 31, 25, BEZEL)            # the screen's frame
    box(3, 5, 29, 23, OLD_PICTURE)      # the picture on show
    box(3, 5, 29, 15, NEW_PICTURE)      # the new picture, two thirds in
    box(3, 15, 29, 16, EDGE)
    box(21, 7, 26, 12, SUN)
    box(14, 25, 18, 28, STAND)
    box(9, 28, 23, 30, STAND)
    return pixels


def palette_bitmap(pixels, bits):
    """A DIB for an icon entry: header, palette, colour indices and the AND mask."""
    side = len(pixels)
    colours = sorted({colour for row in pixels for colour in row})
    size = 1 << bits
    if len(colours) > size:
        raise SystemExit(f"{len(colours)} colours do not fit {bits} bits")
    palette = colours + [(0, 0, 0)] * (size - len(colours))
    index = {colour: i for i, colour in enumerate(colours)}

    # Height doubled: the colour rows, then the mask rows; both bottom-up and
    # padded to 32 bits.
    header = struct.pack("<IiiHHIIiiII", 40, side, side * 2, 1, bits, 0, 0, 0, 0, size, 0)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    row_bytes = ((side * bits + 31) // 32) * 4
    colour_rows = b""
    for row in reversed(pixels):
        value = 0
        for colour in row:
            value = (value << bits) | index[colour]
        packed = value.to_bytes(side * bits // 8, "big")
        colour_rows += packed + b"\0" * (row_bytes - len(packed))
    mask_row_bytes = ((side + 31) // 32) * 4
    mask = b""
    for row in reversed(pixels):
        value = 0
        for colour in row:
            value = (value << 1) | (colour == BACKGROUND)
        packed = value.to_bytes(side // 8, "big")
        mask += packed + b"\0" * (mask_row_bytes - len(packed))
    return header + table + colour_rows + mask


def icon_file(entries):
    """An .ico holding `entries`: (side, bits, bitmap) each."""
    directory = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    data = b""
    for side, bits, bitmap in entries:
        colours = 0 if bits >= 8 else 1 << bits
        directory += struct.pack("<BBBBHHII", side, side, colours, 0, 1, bits, len(bitmap), offset + len(data))
        data += bitmap
    return directory + data


def main():
    entries = [(16, 4, palette_bitmap(draw(16), 4)), (32, 8, palette_bitmap(draw(32), 8))]
    OUTPUT.write_bytes(icon_file(entries))


if __name__ == "__main__":
    main()
