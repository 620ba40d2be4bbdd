#!/usr/bin/env python3
"""Small picture files that state much more than they hold, for the limit tests.

usage: hostile_pictures.py KIND FILE
  wide-png      a 32768 x 1 RGB PNG (a turn by 45 degrees makes it 537 megapixels)
  inflate-png   a 100 x 100 RGB PNG whose data inflates to 1 GiB
  junk-jpeg     the header of a 9000 x 9000 JPEG with two junk bytes after APP0
  deep-png      the header of an 8000 x 8000 RGBA PNG with 16 bits a sample
  screen-gif    a 35-byte GIF with an 8000 x 8000 screen and a 1 x 1 frame
"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, depth, colour, idat):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def inflating(size):
    # One deflate stream of `size` zero bytes, compressed piece by piece.
    stream = zlib.compressobj(9)
    piece = bytes(1 << 20)
    out = [stream.compress(piece) for _ in range(size >> 20)]
    out.append(stream.flush())
    return b"".join(out)


def write(kind, path):
    if kind == "wide-png":
        data = png(32768, 1, 8, 2, zlib.compress(b"\0" + b"\x80" * (32768 * 3), 9))
    elif kind == "inflate-png":
        data = png(100, 100, 8, 2, inflating(1 << 30))
    elif kind == "junk-jpeg":
        app0 = b"\xff\xe0" + struct.pack(">H", 16) + b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0"
        frame = b"\xff\xc0" + struct.pack(">HBHHB", 17, 8, 9000, 9000, 3) + b"\x01\x11\0\x02\x11\0\x03\x11\0"
        data = b"\xff\xd8" + app0 + b"\x00\x00" + frame + b"\xff\xd9"
    elif kind == "deep-png":
        data = png(8000, 8000, 16, 6, zlib.compress(b"", 9))
    elif kind == "screen-gif":
        data = (b"GIF89a" + struct.pack("<HHBBB", 8000, 8000, 0x80, 0, 0) + b"\0\0\0\xff\xff\xff"
                + b"," + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + b"\x02\x02\x44\x01\x00;")
    else:
        raise ValueError("unknown kind " + kind)
    with open(path, "wb") as f:
        f.write(data)


def main():
    write(sys.argv[1], sys.argv[2])


if __name__ == "__main__":
    main()
