#!/usr/bin/env python3
"""Draws the program's mark and writes every icon made from it.

    scripts/make-icons.py            rewrites the files below
    scripts/make-icons.py --check    exits 1 when a committed file differs from what it would write

The mark is a rounded square in the page's teal with a white "V", drawn from distances so each
size is sharp and edges are smoothed the same way at every size. Written (standard library only,
so the output depends on nothing but this script and zlib):

    app/icons/32x32.png, 128x128.png, 128x128@2x.png (256 px)
    app/icons/icon.ico     32, 16, 24, 48, 64 and 256 px, in that order, 32-bit (the executable's
                           icon group on Windows; 256 px stored as PNG, the others as bitmaps)
    app/icons/icon.icns    16 to 512 px as PNG, for macOS packages
    app/window_icon_rgba.inc   the 32 x 32 RGBA pixels of the window icon, as C++ initialiser
"""

import math
import struct
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ICONS = ROOT / "app" / "icons"
WINDOW_ICON_INC = ROOT / "app" / "window_icon_rgba.inc"

TEAL = (0x0D, 0x94, 0x88)  # teal-600, the page's accent
WHITE = (0xFF, 0xFF, 0xFF)

# The mark in a unit square (x to the right, y down).
SQUARE_INSET = 0.03
SQUARE_RADIUS = 0.22
V_POINTS = ((0.29, 0.29), (0.5, 0.71), (0.71, 0.29))
V_HALF_WIDTH = 0.07


def rounded_square_distance(x, y):
    """Signed distance (unit square) to the rounded square; negative inside."""
    half = 0.5 - SQUARE_INSET
    qx = abs(x - 0.5) - (half - SQUARE_RADIUS)
    qy = abs(y - 0.5) - (half - SQUARE_RADIUS)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - SQUARE_RADIUS


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def v_distance(x, y):
    """Signed distance (unit square) to the V: two strokes with round ends."""
    d = min(segment_distance(x, y, V_POINTS[0], V_POINTS[1]),
            segment_distance(x, y, V_POINTS[1], V_POINTS[2]))
    return d - V_HALF_WIDTH


def coverage(distance_px):
    """Share of a pixel covered by a shape whose edge is `distance_px` pixels from its centre."""
    return min(max(0.5 - distance_px, 0.0), 1.0)


def to_byte(value):
    return int(value * 255 + 0.5)


def draw(size):
    """The mark at `size` x `size` pixels: RGBA bytes, row by row from the top, not premultiplied."""
    out = bytearray(size * size * 4)
    for py in range(size):
        y = (py + 0.5) / size
        for px in range((size + 1) // 2):  # the mark is symmetric: the right half is mirrored
            x = (px + 0.5) / size
            alpha = coverage(rounded_square_distance(x, y) * size)
            if alpha == 0.0:
                continue
            white = coverage(v_distance(x, y) * size)
            pixel = bytes([to_byte((TEAL[c] + (WHITE[c] - TEAL[c]) * white) / 255) for c in range(3)] +
                          [to_byte(alpha)])
            for col in (px, size - 1 - px):
                i = (py * size + col) * 4
                out[i:i + 4] = pixel
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def ico_bitmap(size, rgba):
    """A 32-bit icon bitmap: header, BGRA rows from the bottom, then the 1-bit transparency mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(range(size)):
        mask_row = bytearray(mask_stride)
        for col in range(size):
            r, g, b, a = rgba[(row * size + col) * 4:(row * size + col) * 4 + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                mask_row[col // 8] |= 0x80 >> (col % 8)
        mask += mask_row
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    """An .ico file of (size, image bytes) in the given order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, data in images)


def icns(entries):
    """An .icns file of (four-letter type, PNG bytes)."""
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def window_icon_inc(rgba):
    lines = ["// The 32 x 32 RGBA window icon, written by scripts/make-icons.py (do not edit)."]
    for row in range(32):
        chunk = rgba[row * 128:(row + 1) * 128]
        for part in range(0, 128, 16):
            lines.append(" ".join(f"0x{b:02x}," for b in chunk[part:part + 16]))
    return ("\n".join(lines) + "\n").encode()


def outputs():
    sizes = (16, 24, 32, 48, 64, 128, 256, 512)
    rgba = {size: draw(size) for size in sizes}
    pngs = {size: png(size, rgba[size]) for size in sizes}
    ico_images = [(size, pngs[size] if size >= 256 else ico_bitmap(size, rgba[size]))
                  for size in (32, 16, 24, 48, 64, 256)]
    icns_entries = [(b"icp4", pngs[16]), (b"ic11", pngs[32]), (b"icp5", pngs[32]),
                    (b"ic12", pngs[64]), (b"ic07", pngs[128]), (b"ic13", pngs[256]),
                    (b"ic08", pngs[256]), (b"ic14", pngs[512]), (b"ic09", pngs[512])]
    return {
        ICONS / "32x32.png": pngs[32],
        ICONS / "128x128.png": pngs[128],
        ICONS / "128x128@2x.png": pngs[256],
        ICONS / "icon.icns": icns(icns_entries),
        ICONS / "icon.ico": ico(ico_images),
        WINDOW_ICON_INC: window_icon_inc(rgba[32]),
    }


def main(argv):
    check = argv[1:] == ["--check"]
    if argv[1:] and not check:
        print("usage: scripts/make-icons.py [--check]", file=sys.stderr)
        return 2
    stale = []
    for path, data in outputs().items():
        if check:
            if not path.is_file() or path.read_bytes() != data:
                stale.append(path.relative_to(ROOT))
        else:
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    for path in stale:
        print(f"{path} is not what scripts/make-icons.py writes; run it and commit the result",
              file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
