#!/usr/bin/env python3
"""The colours of a picture's places, read from its PNG rendering.

  picture_pixels.py SVG PNG CYLINDERS SECTORS_PER_TRACK PLACE...

PLACE is C:H:S, the middle of that sector's segment (the discs' geometry
of fat/picture.h: disc of head h centred at (430 + 830 h, 460), rim 400,
hole 100, cylinder 0 at the rim, sector 1 from twelve o'clock clockwise),
or legend:NAME, the middle of the legend's swatch beside the text NAME.
Prints one "#rrggbb" a place; the PNG is decoded here (zlib alone), as
rsvg-convert and Chromium write it: 8 bits a channel, RGB or RGBA.
"""
import math
import re
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat = 8, b""
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), "PNG of 8-bit RGB or RGBA only"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, channels, rows


def main():
    svg_path, png_path, cylinders, spt = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    svg = open(svg_path, encoding="utf-8").read()
    width, height, channels, rows = read_png(png_path)
    (doc_width,) = re.search(r'<svg [^>]*width="([0-9.]+)"', svg).groups()
    scale = width / float(doc_width)
    for place in sys.argv[5:]:
        if place.startswith("legend:"):
            name = place[len("legend:"):]
            m = re.search(r'<rect class="[a-z0-9]+" x="([0-9.]+)" y="([0-9.]+)" width="14" height="14"/>(?:<rect [^>]*/>)?\n'
                          r'<text class="t" x="[0-9.]+" y="[0-9.]+">' + re.escape(name) + "</text>", svg)
            assert m, "no legend entry " + name
            x, y = float(m.group(1)) + 7, float(m.group(2)) + 7
        else:
            c, h, s = (int(v) for v in place.split(":"))
            ring = 300.0 / cylinders
            r = 400 - (c + 0.5) * ring
            a = (s - 0.5) * 2 * math.pi / spt
            x, y = 430 + 830 * h + r * math.sin(a), 460 - r * math.cos(a)
        px, py = int(x * scale), int(y * scale)
        pixel = rows[py][px * channels:px * channels + 3]
        print("#%02x%02x%02x" % tuple(pixel))


main()
