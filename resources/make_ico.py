#!/usr/bin/env python3
"""Packs PNG images into one .ico file, in the order given, for the resource compiler.

The resource compiler splits an .ico into icon images numbered from 1 and a group directory in
file order, so the order here is the order of the group's entries. PNG images are stored as they
are (the compressed form Windows reads since Vista); a directory entry gives 0 for a side of 256.

    make_ico.py OUT.ico IMAGE.png...
"""

import struct
import sys


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise SystemExit("not a PNG image")
    width, height, depth, colour_type = struct.unpack(">IIBB", data[16:26])
    if depth != 8 or colour_type != 6:
        raise SystemExit("icon images must be 8-bit RGBA")
    if not (0 < width <= 256 and 0 < height <= 256):
        raise SystemExit("icon images are at most 256 pixels a side")
    return width, height


def main(out, images):
    blobs = [open(path, "rb").read() for path in images]
    header = struct.pack("<HHH", 0, 1, len(blobs))
    offset = len(header) + 16 * len(blobs)
    entries = b""
    for blob in blobs:
        width, height = png_size(blob)
        # colour count 0, reserved 0, one plane, 32 bits a pixel
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(blob),
                               offset)
        offset += len(blob)
    with open(out, "wb") as f:
        f.write(header + entries + b"".join(blobs))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2:])
