#!/usr/bin/env python3
"""Draws Dornavik's program icon: a white "D" on a blue rounded square.

Writes icons/icon-<size>.png (8-bit RGBA) for every size the executable carries. The shapes are
measured on a unit square and sampled 4 x 4 times a pixel, so every size is drawn from the same
geometry rather than scaled from another image. Needs only Python's standard library, so the
images come out byte for byte the same wherever the script runs.

    python3 resources/draw_icon.py        # rewrites resources/icons/*.png
"""

import pathlib
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
SAMPLES = 4  # a side: 16 samples a pixel

BACKGROUND = (21, 101, 192)
MARK = (255, 255, 255)


def in_rounded_square(x, y, lo=0.03, hi=0.97, radius=0.22):
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_d(x, y, left, top, bottom, radius):
    """A "D": the stem from `left` to the bowl's centre, then a half disc of `radius`."""
    centre_x, centre_y = 0.5, (top + bottom) / 2
    if top <= y <= bottom and left <= x <= centre_x:
        return True
    return x >= centre_x and (x - centre_x) ** 2 + (y - centre_y) ** 2 <= radius * radius


def in_mark(x, y):
    outer = in_d(x, y, left=0.29, top=0.23, bottom=0.77, radius=0.27)
    inner = in_d(x, y, left=0.42, top=0.36, bottom=0.64, radius=0.14)
    return outer and not inner


def pixel(size, px, py):
    background = mark = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            if in_rounded_square(x, y):
                if in_mark(x, y):
                    mark += 1
                else:
                    background += 1
    covered = background + mark
    if covered == 0:
        return (0, 0, 0, 0)
    # Colour is the mix of what covers the pixel; alpha is how much of it is covered at all.
    colour = tuple(round((b * background + m * mark) / covered) for b, m in zip(BACKGROUND, MARK))
    return colour + (round(255 * covered / SAMPLES**2),)


def png(size, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(b"\x00" + bytes(v for p in pixels[y * size:(y + 1) * size] for v in p)
                    for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def main():
    out = pathlib.Path(__file__).resolve().parent / "icons"
    out.mkdir(exist_ok=True)
    for size in SIZES:
        pixels = [pixel(size, x, y) for y in range(size) for x in range(size)]
        (out / f"icon-{size}.png").write_bytes(png(size, pixels))


if __name__ == "__main__":
    main()
