#!/usr/bin/env python3
"""Writes the demo site's pictures, movie and font stand-in from code, so
every byte of the site is this project's own. Run it from anywhere; it
rewrites the files beside it (img/, css/components/, media/, fonts/)."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(relative, data):
    path = os.path.join(HERE, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def png(width, height, pixel):
    """An 8-bit RGB PNG; pixel(x, y) gives (r, g, b)."""
    rows = b"".join(
        b"\x00" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def gif(width, height, palette, index):
    """A GIF89a with up to 256 colours; index(x, y) gives the palette entry.
    The pixel codes are written as 9-bit literals with a clear code often
    enough that the code width never grows: larger than real compression,
    valid for every decoder."""
    colours = list(palette) + [(0, 0, 0)] * (256 - len(palette))
    table = b"".join(bytes(c) for c in colours)
    codes, run = [256], 0
    for y in range(height):
        for x in range(width):
            codes.append(index(x, y))
            run += 1
            if run == 200:
                codes.append(256)
                run = 0
    codes.append(257)
    bits, count, packed = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += 9
        while count >= 8:
            packed.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        packed.append(bits & 0xFF)
    blocks = b"".join(bytes([len(packed[i:i + 255])]) + packed[i:i + 255]
                      for i in range(0, len(packed), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + table +
            b"\x2C" + struct.pack("<HHHHB", 0, 0, width, height, 0) +
            b"\x08" + blocks + b"\x00" + b"\x3B")


def swf(width, height, background):
    """An uncompressed one-frame movie that only paints its background."""
    nbits = 16
    fields = [0, width * 20, 0, height * 20]
    value, length = nbits, 5
    for field in fields:
        value = (value << nbits) | field
        length += nbits
    pad = (8 - length % 8) % 8
    rect = (value << pad).to_bytes((length + pad) // 8, "big")

    def tag(code, body=b""):
        return struct.pack("<H", (code << 6) | len(body)) + body

    body = rect + struct.pack("<HH", 12 << 8, 1) + tag(9, bytes(background)) + tag(1) + tag(0)
    return b"FWS" + bytes([6]) + struct.pack("<I", 8 + len(body)) + body


PAPER = (246, 241, 231)
INK = (38, 49, 74)
MAPLE = (178, 58, 38)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def logo(x, y, size=64):
    r = math.hypot(x - size / 2 + 0.5, y - size / 2 + 0.5)
    if r < size * 0.22:
        return MAPLE
    if r < size * 0.42:
        return INK
    return PAPER


def banner(x, y):
    t = x / 639
    colour = mix(INK, MAPLE, t)
    if (x + y) % 48 < 3:
        colour = mix(colour, PAPER, 0.25)
    return colour


def hero(x, y):
    colour = mix((233, 222, 200), PAPER, y / 199)
    for cx, cy, radius in ((120, 110, 70), (330, 60, 45), (520, 130, 90)):
        if math.hypot(x - cx, y - cy) < radius:
            colour = mix(colour, MAPLE if cx == 330 else INK, 0.18)
    return colour


def landscape(x, y):
    hill = 80 + 14 * math.sin(x / 17.0) + 6 * math.sin(x / 5.0)
    if y > hill:
        return mix((92, 120, 70), (48, 70, 40), (y - hill) / 40)
    return mix((150, 190, 225), (240, 230, 210), y / 100)


def rings(x, y):
    r = math.hypot(x - 90, y - 60)
    return MAPLE if int(r) // 8 % 2 else PAPER


def film(x, y):
    if y < 12 or y > 107:
        return (30, 30, 30) if (x // 10) % 2 else (200, 200, 190)
    frame = x % 100
    return mix(INK, PAPER, 0.15) if frame < 6 else mix(INK, MAPLE, frame / 200)


def paper(x, y):
    noise = ((x * 73856093) ^ (y * 19349663)) % 7
    return tuple(c - noise for c in PAPER)


def close(x, y):
    return INK if abs(x - y) < 2 or abs(x + y - 15) < 2 else PAPER


write("img/logo.png", png(64, 64, logo))
write("img/favicon.png", png(16, 16, lambda x, y: logo(x, y, 16)))
write("img/banner.png", png(640, 160, banner))
write("img/hero.png", png(640, 200, hero))
write("img/photo-1.png", png(180, 120, landscape))
write("img/photo-2.png", png(180, 120, rings))
write("img/reel-still.png", png(400, 120, film))
write("img/paper.png", png(32, 32, paper))
write("img/card-bg.png", png(8, 8, lambda x, y: mix(PAPER, INK, 0.06 if (x + y) % 8 == 0 else 0)))
write("img/close.png", png(16, 16, close))

palette = [PAPER, INK, MAPLE, mix(PAPER, INK, 0.08), (214, 170, 60)]
write("img/cell-bg.gif", gif(8, 8, palette, lambda x, y: 3 if (x // 4 + y // 4) % 2 else 0))
write("img/award.gif", gif(48, 48, palette, lambda x, y: (
    4 if math.hypot(x - 23.5, y - 20) < 14 else 2 if (y > 28 and abs(x - 23.5) < 9) else 0)))
write("css/components/badge-corner.gif", gif(12, 12, palette,
                                             lambda x, y: 2 if x >= y else 0))

write("media/reel.swf", swf(400, 120, INK))
# Not a real font: a stand-in whose bytes are ours. Browsers reject it and
# use the next family of the font stack; the tool only has to save it.
write("fonts/studio-sans.woff", b"wOFF-stand-in: Maple & Ink Studio Sans (demo, no glyphs)\n")
