#!/usr/bin/env python3
"""Draws the logo printed in generated PDFs (assets/images/tarnwick_logo_pdf.png).

A seal: a gold ring around a green disc bearing a white "T" whose stem ends
in a small notch. Plain Python (no imaging library): every pixel is sampled
4 x 4 times against the shapes below, then written as an RGBA PNG.

    python3 tools/logo/make_pdf_logo.py [output.png]
"""
import math
import struct
import sys
import zlib

SIZE = 384
SAMPLES = 4
GOLD = (0xD4, 0xAF, 0x37)
GREEN = (0x55, 0x7A, 0x61)
WHITE = (0xFF, 0xFF, 0xFF)


def colour_at(x, y):
    """Colour of the point (x, y) in a 1 x 1 square, or None outside the seal."""
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)
    if r > 0.49:
        return None
    if r > 0.44:
        return GOLD
    if r > 0.405:
        return WHITE
    if r > 0.395:
        return GOLD
    # The "T": a bar and a stem, the stem's foot cut in a shallow V.
    if 0.27 <= x <= 0.73 and 0.27 <= y <= 0.37:
        return WHITE
    if 0.445 <= x <= 0.555 and 0.37 <= y <= 0.74 - 0.6 * abs(x - 0.5):
        return WHITE
    return GREEN


def render(size):
    rows = []
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        row = bytearray([0])  # filter: none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px * SAMPLES + sx + 0.5) * step, (py * SAMPLES + sy + 0.5) * step)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 1
            n = acc[3]
            if n == 0:
                row += bytes(4)
            else:
                row += bytes([acc[0] // n, acc[1] // n, acc[2] // n, 255 * n // (SAMPLES * SAMPLES)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, raw):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/images/tarnwick_logo_pdf.png"
    with open(out, "wb") as f:
        f.write(png(SIZE, render(SIZE)))


if __name__ == "__main__":
    main()
