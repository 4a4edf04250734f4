#!/usr/bin/env python3
"""Draws the application icon and writes every bundle icon file from that one drawing.

    icongen.py [--out DIR]     write 32x32.png, 128x128.png, 128x128@2x.png, icon.png, icon.ico
    icongen.py --check DIR     exit 1 unless the files in DIR hold exactly what this draws

The icon: a pale pink rounded square (its corner pixels fully transparent), a dark red stroke
rising from the lower left that ends in a cyan tip near the upper right, and a dark disc with a
cyan centre in the lower right quarter. Shapes are signed distance fields, so every size is
drawn directly at its own resolution with one-pixel anti-aliasing. Standard library only.
"""
import argparse
import math
import os
import struct
import sys
import zlib

PINK = (252, 221, 229)
DARK_RED = (139, 20, 36)
CYAN = (34, 211, 238)
DARK = (38, 27, 46)

CORNER_RADIUS = 0.22
STROKE_START, STROKE_END, TIP_END = (0.22, 0.78), (0.64, 0.36), (0.80, 0.20)
STROKE_HALF_WIDTH, TIP_HALF_WIDTH = 0.075, 0.022
DISC_CENTRE, DISC_RADIUS, DISC_CORE_RADIUS = (0.73, 0.73), 0.15, 0.06

PNG_FILES = {"32x32.png": 32, "128x128.png": 128, "128x128@2x.png": 256, "icon.png": 512}
ICO_FILE = "icon.ico"
ICO_BITMAP_SIZES = (16, 24, 32, 48, 64, 128)
ICO_PNG_SIZE = 256


def rounded_square(u, v):
    inner = 0.5 - CORNER_RADIUS
    qx, qy = abs(u - 0.5) - inner, abs(v - 0.5) - inner
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - CORNER_RADIUS


def tapered_segment(u, v, a, b, ra, rb):
    """Distance to the hull of a disc of radius ra at a and one of radius rb at b."""
    px, py = u - a[0], v - a[1]
    bx, by = b[0] - a[0], b[1] - a[1]
    h = bx * bx + by * by
    qx, qy = abs(px * by - py * bx) / h, (px * bx + py * by) / h
    d = ra - rb
    cx, cy = math.sqrt(h - d * d), d
    k = cx * qy - cy * qx
    n = qx * qx + qy * qy
    if k < 0.0:
        return math.sqrt(h * n) - ra
    if k > cx:
        return math.sqrt(max(h * (n + 1.0 - 2.0 * qy), 0.0)) - rb
    return cx * qx + cy * qy - ra


def disc(u, v, centre, radius):
    return math.hypot(u - centre[0], v - centre[1]) - radius


LAYERS = (
    (PINK, rounded_square),
    (DARK_RED, lambda u, v: tapered_segment(u, v, STROKE_START, STROKE_END, STROKE_HALF_WIDTH, STROKE_HALF_WIDTH)),
    (CYAN, lambda u, v: tapered_segment(u, v, STROKE_END, TIP_END, STROKE_HALF_WIDTH, TIP_HALF_WIDTH)),
    (DARK, lambda u, v: disc(u, v, DISC_CENTRE, DISC_RADIUS)),
    (CYAN, lambda u, v: disc(u, v, DISC_CENTRE, DISC_CORE_RADIUS)),
)


def render(size):
    """Top-down RGBA bytes, straight alpha."""
    out = bytearray()
    for y in range(size):
        v = (y + 0.5) / size
        for x in range(size):
            u = (x + 0.5) / size
            r = g = b = a = 0.0
            for colour, shape in LAYERS:
                cover = min(max(0.5 - shape(u, v) * size, 0.0), 1.0)
                if cover == 0.0:
                    continue
                na = cover + a * (1.0 - cover)
                keep = a * (1.0 - cover)
                r = (colour[0] * cover + r * keep) / na
                g = (colour[1] * cover + g * keep) / na
                b = (colour[2] * cover + b * keep) / na
                a = na
            out += bytes((round(r), round(g), round(b), round(a * 255)))
    return bytes(out)


def png_bytes(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    stride = size * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def bmp_bytes(size, rgba):
    """An icon image: BITMAPINFOHEADER (double height), bottom-up BGRA rows, then the AND mask."""
    stride = size * 4
    rows = []
    for y in reversed(range(size)):
        row = rgba[y * stride:(y + 1) * stride]
        rows.append(b"".join(bytes((row[i + 2], row[i + 1], row[i], row[i + 3])) for i in range(0, stride, 4)))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(size)):
        bits = bytearray(mask_stride)
        for x in range(size):
            if rgba[(y * size + x) * 4 + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    pixels = b"".join(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + bytes(mask)


def ico_bytes(images):
    """images: (size, encoded image) in directory order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def build_files():
    cache = {}

    def pixels(size):
        if size not in cache:
            cache[size] = render(size)
        return cache[size]

    files = {name: png_bytes(size, pixels(size)) for name, size in PNG_FILES.items()}
    images = [(s, bmp_bytes(s, pixels(s))) for s in ICO_BITMAP_SIZES]
    images.append((ICO_PNG_SIZE, png_bytes(ICO_PNG_SIZE, pixels(ICO_PNG_SIZE))))
    files[ICO_FILE] = ico_bytes(images)
    return files, pixels


# --- reading back, for --check ---------------------------------------------------------------

def read_png(data):
    """(size, rgba) of a PNG as this tool writes it: 8-bit RGBA, square, unfiltered rows."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if (depth, colour) != (8, 6) or width != height:
                raise ValueError("not a square 8-bit RGBA PNG")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * 4
    rows = []
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        if line[0] != 0:
            raise ValueError("filtered PNG rows")
        rows.append(line[1:])
    return width, b"".join(rows)


def check(directory):
    files, pixels = build_files()
    problems = []
    for name, size in PNG_FILES.items():
        try:
            with open(os.path.join(directory, name), "rb") as f:
                got = read_png(f.read())
            if got != (size, pixels(size)):
                problems.append(f"{name}: pixels differ from the drawing")
        except (OSError, ValueError) as e:
            problems.append(f"{name}: {e}")
    try:
        with open(os.path.join(directory, ICO_FILE), "rb") as f:
            ico = f.read()
        want = files[ICO_FILE]
        count = struct.unpack("<HHH", ico[:6])[2]
        sizes = list(ICO_BITMAP_SIZES) + [ICO_PNG_SIZE]
        if count != len(sizes):
            problems.append(f"{ICO_FILE}: {count} images, want {len(sizes)}")
        else:
            for i, size in enumerate(sizes):
                _, _, _, _, _, _, length, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
                image = ico[offset:offset + length]
                if size == ICO_PNG_SIZE:
                    if read_png(image) != (size, pixels(size)):
                        problems.append(f"{ICO_FILE}: {size}px PNG differs from the drawing")
                elif image != bmp_bytes(size, pixels(size)):
                    problems.append(f"{ICO_FILE}: {size}px bitmap differs from the drawing")
        if ico[:6 + 16 * count][:6] != want[:6]:
            problems.append(f"{ICO_FILE}: header differs")
    except (OSError, ValueError, struct.error) as e:
        problems.append(f"{ICO_FILE}: {e}")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "icons"))
    group.add_argument("--check", metavar="DIR")
    args = parser.parse_args()
    if args.check:
        return check(args.check)
    files, _ = build_files()
    os.makedirs(args.out, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
