"""Plain 24-bit PNG writing for the tools, with nothing but the standard library."""

import struct
import zlib


def write_png(path, width, height, rgb):
    """Writes `rgb` (width * height * 3 bytes, rows top to bottom) as an 8-bit RGB PNG."""
    stride = width * 3
    raw = b"".join(b"\0" + rgb[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6))
                  + chunk(b"IEND", b""))
