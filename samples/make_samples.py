#!/usr/bin/env python3
"""Makes the bundled sample pictures (all drawn by this script, free of any licence condition).

  landscape.png  160 x 120, 24-bit: a sky gradient, a sun, hills and a little texture
  badge.png      96 x 96, 32-bit with alpha: a ring that fades out towards the corners
  tiles.bmp      64 x 48, 8-bit palette BMP: a grid of coloured tiles
"""
import math
import random
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent


def png(path, width, height, rows, channels):
    colour_type = {3: 2, 4: 6}[channels]
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.write_bytes(data)


def landscape():
    rng = random.Random(7)
    width, height = 160, 120
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            r, g, b = 90 + y, 150 + y // 2, 235 - y // 3
            if (x - 118) ** 2 + (y - 28) ** 2 < 14 ** 2:
                r, g, b = 255, 214, 90
            hill = 78 + 12 * math.sin(x / 17.0) + 6 * math.sin(x / 5.3)
            if y > hill:
                shade = int(30 * math.sin((x + y) / 9.0))
                r, g, b = 40 + shade // 2, 120 + shade, 50
            n = rng.randint(-6, 6)
            row += [max(0, min(255, c + n)) for c in (r, g, b)]
        rows.append(row)
    png(HERE / "landscape.png", width, height, rows, 3)


def badge():
    width = height = 96
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            d = math.hypot(x - 47.5, y - 47.5)
            ring = 28 < d < 40
            r, g, b = (200, 40, 60) if ring else (250, 240, 200)
            alpha = max(0, min(255, int(255 * (1.2 - d / 48.0))))
            row += [r, g, b, alpha]
        rows.append(row)
    png(HERE / "badge.png", width, height, rows, 4)


def tiles():
    width, height = 64, 48
    palette = [(i * 37 % 256, i * 91 % 256, i * 53 % 256) for i in range(16)]
    stride = (width + 3) & ~3
    pixels = bytearray()
    for y in reversed(range(height)):  # bottom-up
        row = bytearray((x // 8 + (y // 8) * 8) % 16 for x in range(width))
        pixels += row + bytes(stride - width)
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 2835, 2835, len(palette), 0)
    offset = 14 + len(info) + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    (HERE / "tiles.bmp").write_bytes(header + info + colours + pixels)


if __name__ == "__main__":
    landscape()
    badge()
    tiles()
