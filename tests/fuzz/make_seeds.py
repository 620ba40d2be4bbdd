#!/usr/bin/env python3
"""Makes the seed inputs of the fuzz targets under tests/fuzz/<target>/seeds/.

Tiny pictures drawn here in every header kind and pixel format the image library and
the drawing library know (a few pixels each, so that mutations reach the headers
fast), a small selection of files copied from the BMP corpus beside the project when
it is present, and texts for the formula, String and Format targets. Run it again
after changing it; it rewrites the seeds it makes and leaves regressions/ alone.
"""
import shutil
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
# Beside the project: <repo>/../shared/corpus (a worktree one level deeper looks one level up).
CORPUS = next((p for p in (HERE.parents[1].parent / "shared" / "corpus" / "bmpsuite",
                           HERE.parents[1].parent.parent / "shared" / "corpus" / "bmpsuite") if p.is_dir()),
              HERE.parents[1].parent / "shared" / "corpus" / "bmpsuite")
CORPUS_PICKS = [
    "good/pal1.bmp", "good/pal4rle.bmp", "good/pal8os2.bmp", "good/pal8rle.bmp", "questionable/pal2.bmp",
    "questionable/pal8os2v2-16.bmp", "questionable/rgb24png.bmp", "questionable/rgb24jpeg.bmp",
    "questionable/pal4rlecut.bmp", "bad/badrle4.bmp", "bad/rletopdown.bmp", "bad/shortfile.bmp",
    "bad/badheadersize.bmp",
]


def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def pixels(width, height, bits, seed=1):
    row = stride(width, bits)
    out = bytearray()
    v = seed
    for _ in range(height):
        for _ in range(row):
            v = (v * 1103515245 + 12345) & 0x7FFFFFFF
            out.append((v >> 16) & 0xFF)
    return bytes(out)


def info_header(size, width, height, bits, compression=0, image_size=0, used=0, masks=None):
    header = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, image_size, 2835, 2835, used, 0)
    if size == 108:
        m = masks or (0, 0, 0)
        header += struct.pack("<IIII", m[0], m[1], m[2], 0) + b"\0" * (108 - 56)
    elif size > 40:
        header += b"\0" * (size - 40)
    return header


def palette(count, entry=4):
    return b"".join(bytes([i * 37 & 255, i * 91 & 255, i * 53 & 255] + ([0] if entry == 4 else [])) for i in range(count))


def packed(kind, width, height, bits, compression=0, used=0, masks=None, data=None, image_size=0):
    """A packed DIB: header, masks or colour table, pixels."""
    rows = abs(height)
    if kind == 12:
        header = struct.pack("<IHHHH", 12, width, rows, 1, bits)
        table = palette(1 << bits, 3) if bits <= 8 else b""
    else:
        header = info_header(kind, width, height, bits, compression, image_size, used, masks)
        table = b""
        if compression == 3 and kind == 40:
            table += struct.pack("<III", *masks)
        if bits <= 8:
            table += palette(used or (1 << bits))
        elif used:
            table += palette(used)
    body = data if data is not None else pixels(width, rows, bits)
    return header + table + body


def bmp_file(dib, header_bytes):
    return b"BM" + struct.pack("<IHHI", 14 + len(dib), 0, 0, 14 + header_bytes) + dib


def header_block_bytes(dib):
    size = struct.unpack_from("<I", dib)[0]
    if size == 12:
        bits = struct.unpack_from("<H", dib, 10)[0]
        return 12 + (3 << bits if bits <= 8 else 0)
    bits, compression = struct.unpack_from("<HI", dib, 14)
    used = struct.unpack_from("<I", dib, 32)[0]
    n = size + (12 if compression == 3 and size == 40 else 0)
    return n + 4 * (used or (1 << bits) if bits <= 8 else used)


RLE8 = bytes([3, 1, 2, 7, 0, 3, 9, 8, 7, 0, 0, 0, 2, 1, 1, 4, 5, 0, 0, 0, 1])
RLE4 = bytes([4, 0x12, 0, 4, 0x34, 0x56, 0, 0, 0, 2, 1, 0, 3, 0x77, 0, 1])

PICTURES = {
    "info-1bpp.dib": packed(40, 9, 3, 1),
    "info-2bpp.dib": packed(40, 5, 3, 2),
    "info-4bpp.dib": packed(40, 5, 4, 4, used=6),
    "info-8bpp.dib": packed(40, 4, 4, 8, used=16),
    "info-8bpp-topdown.dib": packed(40, 4, -4, 8, used=3),
    "info-8rle.dib": packed(40, 6, 3, 8, 1, used=10, data=RLE8, image_size=len(RLE8)),
    "info-4rle.dib": packed(40, 6, 3, 4, 2, used=8, data=RLE4, image_size=len(RLE4)),
    "info-16-555.dib": packed(40, 4, 4, 16),
    "info-16-565.dib": packed(40, 4, 4, 16, 3, masks=(0xF800, 0x7E0, 0x1F)),
    "info-16-444.dib": packed(40, 3, 4, 16, 3, masks=(0xF00, 0xF0, 0xF)),
    "info-24.dib": packed(40, 5, 4, 24),
    "info-24-topdown.dib": packed(40, 3, -5, 24),
    "info-24-sizefield.dib": packed(40, 3, 3, 24, image_size=48, data=pixels(3, 4, 24)),
    "info-32.dib": packed(40, 4, 4, 32),
    "info-32-888.dib": packed(40, 3, 4, 32, 3, masks=(0xFF0000, 0xFF00, 0xFF)),
    "info-32-bgr.dib": packed(40, 3, 3, 32, 3, masks=(0xFF, 0xFF00, 0xFF0000)),
    "v4-8bpp.dib": packed(108, 4, 3, 8, used=4),
    "v4-16-565.dib": packed(108, 4, 4, 16, 3, masks=(0xF800, 0x7E0, 0x1F)),
    "v4-32.dib": packed(108, 3, -3, 32),
    "core-1bpp.dib": packed(12, 9, 2, 1),
    "core-4bpp.dib": packed(12, 3, 3, 4),
    "core-8bpp.dib": packed(12, 3, 3, 8),
    "core-24.dib": packed(12, 4, 4, 24),
}


def png_file(width, height, colour_type, channels):
    raw = b"".join(b"\0" + pixels(width, 1, 8 * channels, y + 3)[: width * channels] for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


FORMULAS = {
    "rotate.txt": b'BMPRotate("in.bmp", 30)',
    "nested.txt": b'BMPRotate(BMPMapToGray("in.png"), -45.5e1)',
    "mask.txt": b'BMPMask("tiles.bmp", "RoundRect", 12, 8)',
    "quotes.txt": b'BMPSmoothe("a ""quoted"" name", "gauss")',
    "blanks.txt": b' BMPEmboss ( "x" ,\t+.5 )\n',
    "empty-call.txt": b"f()",
    "bad-tail.txt": b'BMPRotate("in.bmp", 30) x',
    "bad-exponent.txt": b"f(1e+)",
    "open-string.txt": b'f("abc',
}


def program(*steps):
    return bytes(b for step in steps for b in step)


def text(s):
    b = s.encode("latin-1")
    return bytes([len(b)]) + b


# String programs: slot a, slot b, inChars, operation, then the operation's arguments.
STRINGS = {
    "assign-find.bin": program([0, 1, 0, 0], text("hello world"), [0, 0, 0, 21], text("lo"), [1, 0, 1, 1],
                               text("abcdef"), [2, 3, 5]),
    "handle-text.bin": program([0, 0, 0, 28, 7, 0, 0, 0x20, 0x78, 0x56, 0x34, 0x12, 1, 0]),
    "replace.bin": program([0, 0, 0, 5], text("a|b|c"), [0, 0, 0, 17], text("|"), text("\t"), [1, 0xFF, 0xFF, 0xFF, 0x7F, 1, 1]),
    "token.bin": program([0, 0, 0, 5], text("<0x1:0x2>"), [1, 0, 0, 20], text(":"), [1, 1, 1, 1]),
    "own-text.bin": program([0, 0, 0, 5], text("0123456789abcdefghijklmnopqrstuvwxyz"), [0, 0, 0, 6, 3, 0, 0, 0],
                            [0, 0, 0, 9, 5, 0, 0, 0], [0, 0, 0, 8]),
    "range.bin": program([0, 0, 0, 5], text("abcdefgh"), [0, 0, 0, 16, 2, 4, 3, 5], text("XY"), [1]),
    "dbcs.bin": program([0, 0, 1, 5], bytes([6, 0x82, 0xA0, 0x41, 0x82, 0xA2, 0x42]), [0, 0, 1, 18, 3, 1],
                        [0, 0, 1, 19, 3, 1, 0, 5]),
}


def format_seed(kind, fmt, rest=b""):
    b = fmt.encode("latin-1")
    return bytes([kind, len(b)]) + b + rest


FORMATS = {
    "handle.bin": format_seed(0, "<0x%08x:0x%08x>", bytes([0, 6, 0x20, 0, 0, 7])),
    "ints.bin": format_seed(0, "%d %+5i %-4o|%#x %X %u %c%%", bytes(range(1, 60))),
    "stars.bin": format_seed(1, "%*d %-*.*x %.*u", bytes(range(1, 60))),
    "texts.bin": format_seed(2, "%s|%10.3s|%-6s|%ls|%ws|%hs|%S", b"\x05hello\x04ab\x00c" + bytes(range(12))),
    "null-text.bin": format_seed(2, "%s", b"\0" * 8 + bytes([10])),
    "doubles.bin": format_seed(3, "%f %e %g %.3G %10.2E", bytes([3, 1, 0, 9, 7, 11])),
    "sixty-four.bin": format_seed(0, "%I64d %lld %Lx %Nu %Fd", bytes(range(200, 256))),
}


def function_seed(choices, dib):
    return bytes([len(choices)]) + bytes(choices) + dib


# Choices: first function, second function (below 200: nested), result tag, bitmap
# (0: as a GDI bitmap), then per function three records (tag, value) and a count.
# Double values: a byte below 12 picks NaN, infinities, the largest, ... (9 and up: a
# small number from four more bytes).
def number(value_byte, *more):
    return [value_byte, *more]


FUNCTION_DIBS = {
    "24": PICTURES["info-24.dib"],
    "8": PICTURES["info-8bpp.dib"],
    "32": PICTURES["info-32.dib"],
    "565": PICTURES["info-16-565.dib"],
    "1": PICTURES["info-1bpp.dib"],
    "rle8": PICTURES["info-8rle.dib"],
    "core": PICTURES["core-8bpp.dib"],
    "topdown": PICTURES["info-24-topdown.dib"],
}
FUNCTION_CHOICES = {
    "rotate-30": [0, 1, 4, 1, 3, 9, 0x80, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
    "rotate-nan": [0, 3, 0, 1, 3, 0, 0, 0],
    "rotate-inf-bitmap": [0, 250, 0, 0, 3, 1, 0, 0],
    "gray-then-rotate": [1, 0, 4, 1, 0, 0, 0, 0, 3, 10, 1, 2, 3, 4],
    "mask-roundrect": [2, 250, 0, 1, 4, 3, 0, 3, 9, 12, 0, 0, 0, 3, 9, 8, 0, 0, 0, 2],
    "mask-polygon-huge": [2, 4, 0, 1, 4, 4, 0, 3, 3, 3, 6, 200, 2],
    "emboss-135": [3, 4, 4, 1, 3, 9, 135, 0, 0, 0],
    "smoothe-laplace": [4, 3, 0, 1, 4, 9, 0, 4, 10, 0],
    "smoothe-null-name": [4, 250, 0, 0, 4, 0, 0, 0],
}


def handle_seed(*steps):
    return bytes(b for step in steps for b in step)


# Handle texts: per call a function, a kind (0 mod 16: drawing reference, 1: no ":"),
# a type (index into the module's list), the address choice, the notation of both
# numbers, the tail.
HANDLE_TEXTS = {
    "host-dib.bin": handle_seed([1, 2, 0, 0, 8, 0, 0, 0, 0, 0]),
    "host-bitmap.bin": handle_seed([4, 2, 1, 0, 9, 0, 0, 0, 0, 0]),
    "result-octal.bin": handle_seed([0, 2, 0, 0, 10, 0xC0, 0, 0xC0, 0, 0]),
    "decimal-negative.bin": handle_seed([3, 2, 0, 0, 8, 0x80, 0, 0x80, 0, 0]),
    "no-colon.bin": handle_seed([1, 1, 0, 0, 0, 0]),
    "no-access.bin": handle_seed([2, 2, 0, 0, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0]),
    "fake-object.bin": handle_seed([1, 2, 0, 0, 7, 0, 0, 0, 0, 0]),
    "reference.bin": handle_seed([1, 0, 5, 0x61, 0x62, 0x63, 0x2F, 0x3C]),
    "other-types.bin": handle_seed([1, 2, 2, 0, 8, 0, 0, 0, 0, 0], [1, 2, 9, 0, 10, 0, 0, 0, 0, 0],
                                   [1, 2, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0]),
}


def write(folder, name, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)


def main():
    for target in ("packed_dib", "bmp_file", "formula", "string", "format", "functions", "handle_text"):
        seeds = HERE / target / "seeds"
        if seeds.exists():
            shutil.rmtree(seeds)
    for name, dib in PICTURES.items():
        write(HERE / "packed_dib" / "seeds", name, dib)
        write(HERE / "bmp_file" / "seeds", name.replace(".dib", ".bmp"), bmp_file(dib, header_block_bytes(dib)))
    write(HERE / "bmp_file" / "seeds", "rgb.png", png_file(3, 2, 2, 3))
    write(HERE / "bmp_file" / "seeds", "rgba.png", png_file(2, 3, 6, 4))
    if CORPUS.is_dir():
        for pick in CORPUS_PICKS:
            source = CORPUS / pick
            if not source.is_file():
                continue
            data = source.read_bytes()
            name = "corpus-" + pick.replace("/", "-")
            write(HERE / "bmp_file" / "seeds", name, data)
            write(HERE / "packed_dib" / "seeds", name.replace(".bmp", ".dib"), data[14:])
    for name, data in FORMULAS.items():
        write(HERE / "formula" / "seeds", name, data)
    for name, data in STRINGS.items():
        write(HERE / "string" / "seeds", name, data)
    for name, data in FORMATS.items():
        write(HERE / "format" / "seeds", name, data)
    for choice, choices in FUNCTION_CHOICES.items():
        for kind, dib in FUNCTION_DIBS.items():
            write(HERE / "functions" / "seeds", f"{choice}-{kind}.bin", function_seed(choices, dib))
    for name, data in HANDLE_TEXTS.items():
        write(HERE / "handle_text" / "seeds", name, data)


if __name__ == "__main__":
    main()
